#pragma once

// The program's name: its window's caption, the name the desktop shows for it, and the
// start of what it says on the error output. No page's window may carry it.

#include <string_view>

inline constexpr std::u8string_view kProgramCaption = u8"Configurateur web Zelvo";
