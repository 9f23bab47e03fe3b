#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "FileName.h"

// The words of a command line as the framework reads them, the program's own name first.
// Words are separated by any run of characters up to the blank (code 32 and below); a
// double quote switches quoting on and off, so blanks inside quotes belong to the word and
// the quotes themselves are dropped (a doubled quote gives no literal quote); a backslash
// is an ordinary character. A "" that stands where a word would begin is skipped, so it is
// no word: the framework never gives an empty argument.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// The arguments that count, from those that the system gave (the program's own name not
// included): an empty one is skipped, as the split above skips a "". On Linux, where the
// shell has split the line, `Project1 "" settings.ini` thus has one argument, as on Windows.
std::vector<FileName> CountedArguments(std::vector<FileName> given);
