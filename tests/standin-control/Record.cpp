#include "Record.h"

#include <windows.h>

#include "JsonString.h"

namespace {

HANDLE RecordFile()
{
    static HANDLE file = [] {
        wchar_t path[MAX_PATH * 4] = {};
        if (!GetEnvironmentVariableW(L"ZELVO_STANDIN_RECORD", path, static_cast<DWORD>(std::size(path))))
            return INVALID_HANDLE_VALUE;
        return CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }();
    return file;
}

} // namespace

std::string Utf8Of(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), needed, nullptr, nullptr);
    return out;
}

std::wstring WideOf(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    const int size = static_cast<int>(utf8.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), needed);
    return out;
}

Entry::Entry(int browser, std::string_view event)
{
    line_ = "{\"browser\": " + std::to_string(browser) + ", \"event\": ";
    AppendJsonString(line_, event);
}

Entry::~Entry()
{
    line_ += "}\n";
    const HANDLE file = RecordFile();
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line_.data(), static_cast<DWORD>(line_.size()), &written, nullptr);
}

void Entry::Key(std::string_view key)
{
    line_ += ", ";
    AppendJsonString(line_, key);
    line_ += ": ";
}

Entry& Entry::Text(std::string_view key, std::wstring_view value)
{
    return Utf8(key, Utf8Of(value));
}

Entry& Entry::Utf8(std::string_view key, std::string_view value)
{
    Key(key);
    AppendJsonString(line_, value);
    return *this;
}

Entry& Entry::Number(std::string_view key, long long value)
{
    Key(key);
    line_ += std::to_string(value);
    return *this;
}

Entry& Entry::Flag(std::string_view key, bool value)
{
    Key(key);
    line_ += value ? "true" : "false";
    return *this;
}

Entry& Entry::Status(std::string_view key, long status)
{
    return Number(key, static_cast<long long>(static_cast<std::int32_t>(status)));
}

Entry& Entry::Numbers(std::string_view key, const std::vector<long long>& values)
{
    Key(key);
    line_ += "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        line_ += (i ? ", " : "") + std::to_string(values[i]);
    line_ += "]";
    return *this;
}

Entry& Entry::Rect(std::string_view key, long left, long top, long right, long bottom)
{
    Key(key);
    line_ += "[" + std::to_string(left) + ", " + std::to_string(top) + ", " + std::to_string(right) + ", " +
             std::to_string(bottom) + "]";
    return *this;
}
