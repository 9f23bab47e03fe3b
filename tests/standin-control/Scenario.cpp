#include "Scenario.h"

#include <windows.h>

#include <fstream>
#include <sstream>

#include "Record.h"

namespace {

std::string Unescape(const std::string& text)
{
    // Through UTF-16, so that an escaped surrogate pair makes one character.
    std::wstring out;
    std::string run;
    auto flush = [&] {
        out += WideOf(run);
        run.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            run += text[i];
            continue;
        }
        flush();
        const char c = text[++i];
        if (c == 'r')
            out += L'\r';
        else if (c == 'n')
            out += L'\n';
        else if (c == 't')
            out += L'\t';
        else if (c == 'u' && i + 4 < text.size()) {
            out += static_cast<wchar_t>(std::stoul(text.substr(i + 1, 4), nullptr, 16));
            i += 4;
        } else
            out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    flush();
    return Utf8Of(out);
}

When WhenOf(const std::string& word, When fallback)
{
    if (word == "load")
        return When::Load;
    if (word == "fill")
        return When::Fill;
    if (word == "request")
        return When::Request;
    if (word == "timer")
        return When::Timer;
    if (word == "click")
        return When::Click;
    return fallback;
}

Scenario Read()
{
    Scenario scenario;
    wchar_t path[MAX_PATH * 4] = {};
    if (!GetEnvironmentVariableW(L"ZELVO_STANDIN_SCENARIO", path, static_cast<DWORD>(std::size(path))))
        return scenario;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return scenario;
    std::string content;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        content.append(buffer, got);
    CloseHandle(file);
    scenario.loaded = true;

    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        line = line.substr(start);
        const std::size_t space = line.find(' ');
        const std::string directive = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        std::istringstream words(rest);
        std::string first, second;
        words >> first >> second;
        if (directive == "page") {
            scenario.pages.emplace_back();
            scenario.pages.back().address = WideOf(rest);
            continue;
        }
        if (scenario.pages.empty())
            continue;
        PageScript& page = scenario.pages.back();
        if (directive == "title")
            page.title = WideOf(Unescape(rest));
        else if (directive == "form")
            page.formElements = std::stoi(first);
        else if (directive == "text") {
            const std::string text = Unescape(rest);
            page.text.assign(text.begin(), text.end());
        } else if (directive == "frame")
            page.frames.push_back(WideOf(rest));
        else if (directive == "substitute")
            page.substitute = WideOf(first);
        else if (directive == "holds")
            page.holds = true;
        else if (directive == "download")
            page.download = true;
        else if (directive == "active-document")
            page.activeDocument = true;
        else if (directive == "popup-2-then-3" || directive == "popup-3-then-2")
            page.actions.push_back({directive == "popup-2-then-3" ? Action::Popup2Then3 : Action::Popup3Then2,
                                    WideOf(first), WhenOf(second, When::Load)});
        else if (directive == "error") {
            page.fails = true;
            // Statuses such as 0x800C0005 are HRESULTs: read wide, kept as their 32 bits.
            page.errorStatus = static_cast<LONG>(static_cast<unsigned long>(std::stoll(first, nullptr, 0)));
            page.errorPage = WideOf(second);
        } else if (directive == "popup" || directive == "popup2")
            page.actions.push_back({directive == "popup" ? Action::Popup : Action::Popup2, WideOf(first),
                                    WhenOf(second, When::Load)});
        else if (directive == "closes")
            page.actions.push_back({Action::Closes, L"", WhenOf(first, When::Load)});
        else if (directive == "script-error")
            page.actions.push_back({Action::ScriptError, L"", WhenOf(first, When::Load)});
        else if (directive == "alert" || directive == "confirm")
            page.actions.push_back({directive == "alert" ? Action::Alert : Action::Confirm, WideOf(Unescape(rest)),
                                    When::Timer});
        else if (directive == "modal-dialog")
            page.actions.push_back({Action::HtmlDialog, WideOf(Unescape(rest)), When::Timer});
        else if (directive == "menu-refresh")
            page.actions.push_back({Action::MenuRefresh, L"", WhenOf(first, When::Load)});
        else if (directive == "context-menu")
            page.actions.push_back({Action::ContextMenu, WideOf(second), WhenOf(first, When::Load)});
        else if (directive == "changes-folder")
            page.actions.push_back({Action::ChangesFolder, WideOf(rest), When::Load});
        else if (directive == "unload-popup")
            page.actions.push_back({Action::Popup, WideOf(first), When::Unload});
        else if (directive == "next" || directive == "submit")
            page.actions.push_back({directive == "next" ? Action::Next : Action::Submit, WideOf(first),
                                    WhenOf(second, When::Fill)});
    }
    return scenario;
}

} // namespace

const PageScript* Scenario::Find(const std::wstring& address, int load) const
{
    const PageScript* found = nullptr;
    for (const PageScript& page : pages) {
        if (page.address != address)
            continue;
        found = &page;
        if (load-- == 0)
            break;
    }
    return found;
}

const Scenario& TheScenario()
{
    static const Scenario scenario = Read();
    return scenario;
}
