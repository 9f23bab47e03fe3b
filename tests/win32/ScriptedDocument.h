#pragma once

// A login or export page behind real IDispatch objects, for the tests of the late-binding
// adapter: the test decides what the page holds and reads back what was done to it.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Native.h"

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
};

// The scripted page's document object; the page outlives it through the shared pointer.
native::ObjectPtr MakeScriptedDocument(std::shared_ptr<ScriptedPage> page);

// The status and description that the failing element gives.
constexpr std::int32_t kRefusedStatus = static_cast<std::int32_t>(0x800A01B6);
inline const std::u8string kRefusedDescription = u8"L'objet refuse cette propriété";
