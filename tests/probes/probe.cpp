// The tests' eyes and hands on the Windows program: finds its window and its message
// boxes through the Win32 API, reads them, answers them, and reads the resources of a
// program file. Prints one JSON object per command.
//
//   probe window CAPTION TIMEOUT_MS      the window's caption, styles, sizes and child
//   probe box TIMEOUT_MS                 the open message box: caption, text, icon, owner
//   probe press-ok                       presses the open box's OK button
//   probe press-cancel                   presses the open box's Cancel button
//   probe close CAPTION                  closes the window as its close button does
//   probe maximize CAPTION               asks the window to maximise; tells if it did
//   probe resize CAPTION WIDTH HEIGHT    resizes the window; then as "window"
//   probe resources PROGRAM.exe          manifest, version and main icon images
//   probe system                         the ANSI and OEM code pages and the screen's DPI
//   probe windows                        every visible top-level window: caption, class,
//                                        client size, owner's caption
//   probe focus CAPTION                  the window that has the keyboard focus in the
//                                        window's thread, and the active window
//   probe key CAPTION CLASS VK [MOD]     posts a key press and release (with "shift" or
//                                        "ctrl" held, when asked) to the window of class
//                                        CLASS inside
//   probe post CAPTION CLASS MESSAGE     posts the registered message MESSAGE to it (in a
//                                        window that may be hidden)
//   probe child CAPTION CLASS [MS]       the first window of class CLASS inside: visible or
//                                        not, its place in its parent's client area, its
//                                        parent's class and size, its text, and for a
//                                        progress bar its position and range; with MS, once
//                                        it is visible, or after MS milliseconds
//   probe click CAPTION CLASS            posts a click of the left button to it
//   probe activate CAPTION               makes the window the foreground window
//   probe quit CAPTION                   posts WM_QUIT to the window's thread, as another
//                                        program may
//   probe answers CAPTION MS             whether the window's thread answers a message
//                                        within MS milliseconds
//   probe pipe-reader NAME RELEASE OUT   makes the byte pipe NAME and says so, says when a
//                                        writer has opened it, takes nothing until the file
//                                        RELEASE exists (at most a minute), then reads to
//                                        the end into the file OUT

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "JsonString.h"
#include "Utf16.h"

namespace {

std::string Utf8(const std::wstring& text)
{
    const std::u8string u = Utf8FromWide(text);
    return std::string(u.begin(), u.end());
}

std::string Json(const std::string& text)
{
    std::string out;
    AppendJsonString(out, text);
    return out;
}

std::wstring TextOf(HWND hwnd)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring ClassOf(HWND hwnd)
{
    wchar_t name[256] = {};
    GetClassNameW(hwnd, name, 256);
    return name;
}

struct Search {
    std::wstring caption;
    bool dialog = false;
    HWND found = nullptr;
    bool hiddenToo = false;
};

BOOL CALLBACK Visit(HWND hwnd, LPARAM data)
{
    auto& search = *reinterpret_cast<Search*>(data);
    if (!search.hiddenToo && !IsWindowVisible(hwnd))
        return TRUE;
    const bool match = search.dialog ? ClassOf(hwnd) == L"#32770" : TextOf(hwnd) == search.caption;
    if (match) {
        search.found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND Find(const std::wstring& caption, bool dialog, int timeoutMs, bool hiddenToo = false)
{
    const DWORD start = GetTickCount();
    for (;;) {
        Search search{caption, dialog, nullptr, hiddenToo};
        EnumWindows(&Visit, reinterpret_cast<LPARAM>(&search));
        if (search.found || static_cast<int>(GetTickCount() - start) >= timeoutMs)
            return search.found;
        Sleep(50);
    }
}

int Fail(const char* what)
{
    std::printf("{\"error\": %s}\n", Json(what).c_str());
    return 1;
}

int DescribeWindow(HWND hwnd)
{
    RECT window, client, child{};
    GetWindowRect(hwnd, &window);
    GetClientRect(hwnd, &client);
    HWND browser = GetWindow(hwnd, GW_CHILD);
    if (browser)
        GetWindowRect(browser, &child);
    const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    const LONG exStyle = GetWindowLongW(hwnd, GWL_EXSTYLE);
    std::printf("{\"caption\": %s, \"class\": %s, \"style\": %ld, \"exstyle\": %ld, "
                "\"rect\": [%ld, %ld, %ld, %ld], \"client\": [%ld, %ld], \"child\": [%ld, %ld], "
                "\"screen\": [%d, %d], \"zoomed\": %s}\n",
                Json(Utf8(TextOf(hwnd))).c_str(), Json(Utf8(ClassOf(hwnd))).c_str(), static_cast<long>(style),
                static_cast<long>(exStyle), window.left, window.top, window.right, window.bottom, client.right,
                client.bottom, child.right - child.left, child.bottom - child.top, GetSystemMetrics(SM_CXSCREEN),
                GetSystemMetrics(SM_CYSCREEN), IsZoomed(hwnd) ? "true" : "false");
    return 0;
}

BOOL CALLBACK CollectStatic(HWND hwnd, LPARAM data)
{
    auto& texts = *reinterpret_cast<std::vector<std::pair<std::wstring, HWND>>*>(data);
    texts.emplace_back(ClassOf(hwnd), hwnd);
    return TRUE;
}

int DescribeBox(HWND box)
{
    std::vector<std::pair<std::wstring, HWND>> children;
    EnumChildWindows(box, &CollectStatic, reinterpret_cast<LPARAM>(&children));
    std::wstring text;
    bool icon = false;
    std::vector<std::string> buttons;
    for (const auto& [cls, hwnd] : children) {
        if (lstrcmpiW(cls.c_str(), L"Static") == 0) {
            if (GetWindowLongW(hwnd, GWL_STYLE) & SS_ICON)
                icon = icon || SendMessageW(hwnd, STM_GETICON, 0, 0) != 0;
            else if (GetDlgCtrlID(hwnd) == 0xFFFF)
                text = TextOf(hwnd);
        } else if (lstrcmpiW(cls.c_str(), L"Button") == 0) {
            buttons.push_back(Json(Utf8(TextOf(hwnd))));
        }
    }
    HWND owner = GetWindow(box, GW_OWNER);
    std::string list;
    for (const auto& b : buttons)
        list += (list.empty() ? "" : ", ") + b;
    std::printf("{\"caption\": %s, \"text\": %s, \"icon\": %s, \"buttons\": [%s], \"owner\": %s}\n",
                Json(Utf8(TextOf(box))).c_str(), Json(Utf8(text)).c_str(), icon ? "true" : "false", list.c_str(),
                owner ? Json(Utf8(TextOf(owner))).c_str() : "null");
    return 0;
}

struct ClassSearch {
    std::wstring cls;
    HWND found = nullptr;
};

BOOL CALLBACK VisitChild(HWND hwnd, LPARAM data)
{
    auto& search = *reinterpret_cast<ClassSearch*>(data);
    if (ClassOf(hwnd) == search.cls) {
        search.found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The first window of class `cls` among the descendants of `parent`.
HWND FindDescendant(HWND parent, const std::wstring& cls)
{
    ClassSearch search{cls, nullptr};
    EnumChildWindows(parent, &VisitChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string Describe(HWND hwnd)
{
    if (!hwnd)
        return "null";
    RECT client{};
    GetClientRect(hwnd, &client);
    HWND parent = GetAncestor(hwnd, GA_PARENT);
    HWND owner = GetWindow(hwnd, GW_OWNER);
    char sizes[64];
    std::snprintf(sizes, sizeof sizes, "[%ld, %ld]", client.right, client.bottom);
    return "{\"caption\": " + Json(Utf8(TextOf(hwnd))) + ", \"class\": " + Json(Utf8(ClassOf(hwnd))) +
           ", \"client\": " + sizes + ", \"parent_class\": " +
           (parent ? Json(Utf8(ClassOf(parent))) : std::string("null")) + ", \"owner\": " +
           (owner ? Json(Utf8(TextOf(owner))) : std::string("null")) + "}";
}

BOOL CALLBACK CollectTopLevel(HWND hwnd, LPARAM data)
{
    if (IsWindowVisible(hwnd))
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(hwnd);
    return TRUE;
}

int DescribeWindows()
{
    std::vector<HWND> windows;
    EnumWindows(&CollectTopLevel, reinterpret_cast<LPARAM>(&windows));
    std::string list;
    for (HWND hwnd : windows)
        list += (list.empty() ? "" : ", ") + Describe(hwnd);
    std::printf("{\"windows\": [%s]}\n", list.c_str());
    return 0;
}

int DescribeFocus(HWND hwnd)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(hwnd, nullptr), &info))
        return Fail("no thread information");
    std::printf("{\"focus\": %s, \"active\": %s, \"foreground\": %s}\n", Describe(info.hwndFocus).c_str(),
                Describe(info.hwndActive).c_str(), GetForegroundWindow() == hwnd ? "true" : "false");
    return 0;
}

void PostKey(HWND target, UINT key, const std::wstring& modifier)
{
    const bool shift = modifier == L"shift";
    // A posted key does not change the key state that the target reads (GetKeyState): the
    // Control key is held in the target thread's own state, shared for the while.
    const DWORD thread = GetWindowThreadProcessId(target, nullptr);
    // AltGr: Ctrl and the right Alt held together.
    const bool altGr = modifier == L"altgr";
    const bool control = (modifier == L"ctrl" || altGr) && AttachThreadInput(GetCurrentThreadId(), thread, TRUE);
    BYTE state[256] = {};
    if (control) {
        GetKeyboardState(state);
        state[VK_CONTROL] = state[VK_LCONTROL] = 0x80;
        if (altGr)
            state[VK_MENU] = state[VK_RMENU] = 0x80;
        SetKeyboardState(state);
    }
    auto post = [&](UINT message, UINT vk, bool up) {
        const UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
        LPARAM lParam = 1 | (static_cast<LPARAM>(scan) << 16);
        if (up)
            lParam |= (1LL << 30) | (1LL << 31);
        PostMessageW(target, message, vk, lParam);
    };
    if (shift)
        post(WM_KEYDOWN, VK_SHIFT, false);
    post(WM_KEYDOWN, key, false);
    post(WM_KEYUP, key, true);
    if (shift)
        post(WM_KEYUP, VK_SHIFT, true);
    if (control) {
        // Time for the target to handle the keys, then the Control key is let go.
        Sleep(1500);
        state[VK_CONTROL] = state[VK_LCONTROL] = state[VK_MENU] = state[VK_RMENU] = 0;
        SetKeyboardState(state);
        AttachThreadInput(GetCurrentThreadId(), thread, FALSE);
    }
}

unsigned long Word(unsigned value)
{
    return value;
}

int DescribeResources(const std::wstring& program)
{
    HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return Fail("the program cannot be opened");
    std::string manifest;
    if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
        manifest.assign(data, SizeofResource(module, found));
    }
    std::string version = "null";
    if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16))) {
        const DWORD size = SizeofResource(module, found);
        std::vector<char> copy(static_cast<const char*>(LockResource(LoadResource(module, found))),
                               static_cast<const char*>(LockResource(LoadResource(module, found))) + size);
        VS_FIXEDFILEINFO* info = nullptr;
        UINT length = 0;
        if (VerQueryValueW(copy.data(), L"\\", reinterpret_cast<void**>(&info), &length) && info) {
            char text[128];
            std::snprintf(text, sizeof text, "{\"file\": \"%lu.%lu.%lu.%lu\", \"product\": \"%lu.%lu.%lu.%lu\"}",
                          Word(HIWORD(info->dwFileVersionMS)), Word(LOWORD(info->dwFileVersionMS)),
                          Word(HIWORD(info->dwFileVersionLS)), Word(LOWORD(info->dwFileVersionLS)),
                          Word(HIWORD(info->dwProductVersionMS)), Word(LOWORD(info->dwProductVersionMS)),
                          Word(HIWORD(info->dwProductVersionLS)), Word(LOWORD(info->dwProductVersionLS)));
            version = text;
        }
    }
    // The icon group: a header of three words, then one 14-byte entry per image.
    std::string icons;
    if (HRSRC found = FindResourceW(module, L"MAINICON", MAKEINTRESOURCEW(14))) {
        const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
        const unsigned count = data[4] | (data[5] << 8);
        for (unsigned i = 0; i < count; ++i) {
            const unsigned char* entry = data + 6 + 14 * i;
            const unsigned width = entry[0] ? entry[0] : 256, height = entry[1] ? entry[1] : 256;
            const unsigned bits = entry[6] | (entry[7] << 8);
            char text[64];
            std::snprintf(text, sizeof text, "%s[%u, %u, %u]", icons.empty() ? "" : ", ", width, height, bits);
            icons += text;
        }
    }
    // Each size as the window loads it.
    std::string loads;
    for (int size : {16, 32, 48}) {
        HANDLE icon = LoadImageW(module, L"MAINICON", IMAGE_ICON, size, size, 0);
        loads += std::string(loads.empty() ? "" : ", ") + (icon ? "true" : "false");
        if (icon)
            DestroyIcon(static_cast<HICON>(icon));
    }
    std::printf("{\"manifest\": %s, \"version\": %s, \"icons\": [%s], \"icon_loads\": [%s]}\n", Json(manifest).c_str(),
                version.c_str(), icons.c_str(), loads.c_str());
    FreeLibrary(module);
    return 0;
}

// A slow reader of a byte pipe: it takes nothing until it is released, then everything.
int ReadPipeSlowly(const std::wstring& name, const std::wstring& release, const std::wstring& out)
{
    HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                   1, 4096, 4096, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return Fail("no pipe");
    std::printf("{\"listening\": true}\n");
    std::fflush(stdout);
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)
        return Fail("no writer");
    std::printf("{\"connected\": true}\n");
    std::fflush(stdout);
    for (int waited = 0; GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES; waited += 50) {
        if (waited > 60000)
            return Fail("never released");
        Sleep(50);
    }
    std::string taken;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
        taken.append(buffer, got);
    CloseHandle(pipe);
    HANDLE file = CreateFileW(out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    const bool saved = file != INVALID_HANDLE_VALUE &&
                       WriteFile(file, taken.data(), static_cast<DWORD>(taken.size()), &written, nullptr) &&
                       written == taken.size();
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (!saved)
        return Fail("not saved");
    std::printf("{\"read\": %zu}\n", taken.size());
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return Fail("no command");
    const std::wstring command = argv[1];
    auto argument = [&](int i) { return i < argc ? std::wstring(argv[i]) : std::wstring(); };
    if (command == L"window" || command == L"close" || command == L"maximize" || command == L"resize") {
        const int timeout = command == L"window" && argc > 3 ? _wtoi(argv[3]) : 5000;
        HWND hwnd = Find(argument(2), false, timeout);
        if (!hwnd)
            return Fail("no such window");
        if (command == L"close") {
            PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            std::printf("{\"closed\": true}\n");
            return 0;
        }
        if (command == L"maximize")
            SendMessageW(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        if (command == L"resize") {
            SetWindowPos(hwnd, nullptr, 0, 0, _wtoi(argv[3]), _wtoi(argv[4]), SWP_NOMOVE | SWP_NOZORDER);
            Sleep(200);
        }
        return DescribeWindow(hwnd);
    }
    if (command == L"box" || command == L"press-ok" || command == L"press-cancel") {
        HWND box = Find(L"", true, command == L"box" && argc > 2 ? _wtoi(argv[2]) : 5000);
        if (!box)
            return Fail("no message box");
        if (command != L"box") {
            const int button = command == L"press-ok" ? IDOK : IDCANCEL;
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
            std::printf("{\"pressed\": true}\n");
            return 0;
        }
        return DescribeBox(box);
    }
    if (command == L"resources")
        return DescribeResources(argument(2));
    if (command == L"system") {
        HDC screen = GetDC(nullptr);
        const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
        std::printf("{\"acp\": %u, \"oemcp\": %u, \"dpi\": %d}\n", GetACP(), GetOEMCP(), dpi);
        return 0;
    }
    if (command == L"windows")
        return DescribeWindows();
    if (command == L"quit") {
        HWND hwnd = Find(argument(2), false, 5000);
        if (!hwnd)
            return Fail("no such window");
        const BOOL posted = PostThreadMessageW(GetWindowThreadProcessId(hwnd, nullptr), WM_QUIT, 3, 0);
        std::printf("{\"posted\": %s}\n", posted ? "true" : "false");
        return 0;
    }
    if (command == L"answers") {
        HWND hwnd = Find(argument(2), false, 5000);
        if (!hwnd)
            return Fail("no such window");
        DWORD_PTR result = 0;
        const LRESULT answered = SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_BLOCK,
                                                     static_cast<UINT>(_wtoi(argument(3).c_str())), &result);
        std::printf("{\"answered\": %s}\n", answered ? "true" : "false");
        return 0;
    }
    if (command == L"pipe-reader")
        return ReadPipeSlowly(argument(2), argument(3), argument(4));
    if (command == L"child") {
        HWND hwnd = Find(argument(2), false, 5000);
        const DWORD start = GetTickCount();
        const DWORD wait = static_cast<DWORD>(_wtoi(argument(4).c_str()));
        HWND child = hwnd ? FindDescendant(hwnd, argument(3)) : nullptr;
        while (hwnd && (!child || !IsWindowVisible(child)) && GetTickCount() - start < wait) {
            Sleep(50);
            child = FindDescendant(hwnd, argument(3));
        }
        if (!child)
            return Fail("no such child window");
        HWND parent = GetParent(child);
        RECT rect{}, parentClient{};
        GetWindowRect(child, &rect);
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
        GetClientRect(parent, &parentClient);
        const bool progress = ClassOf(child) == L"msctls_progress32";
        const long position = progress ? static_cast<long>(SendMessageW(child, WM_USER + 8, 0, 0)) : 0;  // PBM_GETPOS
        const long high = progress ? static_cast<long>(SendMessageW(child, WM_USER + 7, FALSE, 0)) : 0; // PBM_GETRANGE
        std::printf("{\"visible\": %s, \"rect\": [%ld, %ld, %ld, %ld], \"parent\": %s, \"parent_client\": [%ld, %ld], "
                    "\"text\": %s, \"position\": %ld, \"range\": %ld}\n",
                    IsWindowVisible(child) ? "true" : "false", rect.left, rect.top, rect.right, rect.bottom,
                    Json(Utf8(ClassOf(parent))).c_str(), parentClient.right, parentClient.bottom,
                    Json(Utf8(TextOf(child))).c_str(), position, high);
        return 0;
    }
    if (command == L"focus" || command == L"key" || command == L"post" || command == L"activate" ||
        command == L"click") {
        // A window that the user has closed may still be there, hidden, for its page.
        HWND hwnd = Find(argument(2), false, 5000, command == L"post");
        if (!hwnd)
            return Fail("no such window");
        if (command == L"focus")
            return DescribeFocus(hwnd);
        if (command == L"activate") {
            SetForegroundWindow(hwnd);
            std::printf("{\"foreground\": %s}\n", GetForegroundWindow() == hwnd ? "true" : "false");
            return 0;
        }
        HWND target = FindDescendant(hwnd, argument(3));
        if (!target)
            return Fail("no such child window");
        if (command == L"key")
            PostKey(target, static_cast<UINT>(_wtoi(argv[4])), argument(5));
        else if (command == L"click") {
            // The left button pressed and let go near the window's top left corner.
            PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
            PostMessageW(target, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
        } else
            PostMessageW(target, RegisterWindowMessageW(argument(4).c_str()), 0, 0);
        std::printf("{\"posted\": true}\n");
        return 0;
    }
    return Fail("unknown command");
}
