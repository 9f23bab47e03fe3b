// The program's window classes: what a class holds outlives the window that registered it.

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "Window.h"

namespace {

bool IsIcon(HICON icon)
{
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info))
        return false;
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    return true;
}

// The first window of a class registers it with the program's icons; once that window has
// gone, a later window of the class (a page's new window after the first one closed) still
// shows them.
TEST(Win32WindowClass, ItsIconsOutliveTheFirstWindowOfTheClass)
{
    const TFormDescription description{.Name = u8"Essai", .Caption = u8"Essai", .ClientWidth = 300, .ClientHeight = 200};
    const wchar_t* windowClass = L"ZelvoEssaiIcones";
    auto first = std::make_unique<native::Window>(description, windowClass);
    ASSERT_TRUE(IsIcon(reinterpret_cast<HICON>(GetClassLongPtrW(first->Handle(), GCLP_HICON))));
    first.reset();

    for (int round = 0; round < 2; ++round) {
        native::Window later(description, windowClass);
        EXPECT_TRUE(IsIcon(reinterpret_cast<HICON>(GetClassLongPtrW(later.Handle(), GCLP_HICON))));
        EXPECT_TRUE(IsIcon(reinterpret_cast<HICON>(GetClassLongPtrW(later.Handle(), GCLP_HICONSM))));
        EXPECT_TRUE(IsIcon(reinterpret_cast<HICON>(SendMessageW(later.Handle(), WM_GETICON, ICON_BIG, 0))));
        EXPECT_TRUE(IsIcon(reinterpret_cast<HICON>(SendMessageW(later.Handle(), WM_GETICON, ICON_SMALL, 0))));
    }
}

} // namespace
