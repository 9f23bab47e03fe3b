#pragma once

// The stand-in's record: one JSON object per line, appended to the file that
// ZELVO_STANDIN_RECORD names, each line flushed at once so that a test can follow it while
// the program runs. Every control of the process writes to the same file.

#include <string>
#include <string_view>
#include <vector>

class Entry {
public:
    // `browser` is the control that records (1 for the first created in the process).
    Entry(int browser, std::string_view event);
    ~Entry(); // writes the line
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    Entry& Text(std::string_view key, std::wstring_view value);
    Entry& Utf8(std::string_view key, std::string_view value);
    Entry& Number(std::string_view key, long long value);
    Entry& Flag(std::string_view key, bool value);
    Entry& Status(std::string_view key, long status); // an HRESULT, as a signed 32-bit number
    Entry& Numbers(std::string_view key, const std::vector<long long>& values);
    Entry& Rect(std::string_view key, long left, long top, long right, long bottom);

private:
    void Key(std::string_view key);
    std::string line_;
};

std::string Utf8Of(std::wstring_view text);
std::wstring WideOf(std::string_view utf8);
