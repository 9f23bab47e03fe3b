// Maximises a top-level window from outside, by ShowWindow as another program or the
// system may, then reports whether it stays maximised.
//   maximise CAPTION
// Prints JSON: {"zoomed": true|false} once the window has settled, or {"error": ...}.

#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::printf("{\"error\": \"usage\"}\n");
        return 2;
    }
    const HWND hwnd = FindWindowW(nullptr, argv[1]);
    if (!hwnd) {
        std::printf("{\"error\": \"no such window\"}\n");
        return 1;
    }
    ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    // A window that refuses the state restores itself from its own loop: wait for it to
    // have handled everything sent or posted so far, twice over.
    DWORD_PTR result = 0;
    for (int i = 0; i < 2; ++i)
        SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &result);
    Sleep(0);
    SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &result);
    std::printf("{\"zoomed\": %s}\n", IsZoomed(hwnd) ? "true" : "false");
    return 0;
}
