#pragma once

// A login or export page as a test scripts it: the test decides what the page holds and
// reads back what was done to it. Its document is a tree of real IDispatch objects
// (ScriptedObjects.h), used by the tests of the late binding and by the stand-in
// for the browser control.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct ScriptedPage {
    std::u8string url;
    bool hasForm = true;
    int elementCount = 20;        // elements in the first form, counted from 0
    int elementWithoutValue = -1; // an element that has no "Value" member
    int failingElement = -1;      // an element whose "Value" refuses to be written
    bool hasBody = true;
    std::u8string bodyText;

    // What was done to the page.
    std::map<int, std::u8string> written;        // element -> value written
    std::vector<std::string> accesses;           // "get Forms", "call item 13", "put Value", ...
    std::vector<unsigned long> locales;          // of every GetIDsOfNames and Invoke
    int unnamedPuts = 0;                         // property writes without DISPID_PROPERTYPUT

    // Told of every GetIDsOfNames ("resolve", the name asked for) and every Invoke
    // ("invoke", the member's name and the Invoke flags), with the locale passed.
    std::function<void(const char* call, const std::wstring& name, unsigned long locale, unsigned flags)> onCall;
    // Told of every value written into an element.
    std::function<void(int element, const std::u8string& value)> onWrite;
};

// The status and description that the failing element gives.
constexpr std::int32_t kRefusedStatus = static_cast<std::int32_t>(0x800A01B6);
inline const std::u8string kRefusedDescription = u8"L'objet refuse cette propriété";
