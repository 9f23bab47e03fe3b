#pragma once

#include <cstdint>

#include "browser.h"

// What the program and its web process extension agree on for bringing a long text of a
// page across as bytes: the world's runtime hands the text to a function that the
// extension puts in the world's global object; the extension writes it into a sealed memory
// file, in the program's ANSI code page where that holds every character of the text exactly
// and in UTF-8 otherwise, and sends the file to the view in a message; the runtime answers
// the program with the message's number instead of the text.

// What the extension is told when it starts: "(ss)", the name of the world it serves and
// the ANSI code page as iconv names it, or "" where the texts go across in UTF-8 alone (a
// code page that is not one of the single-byte code pages converted by table).
inline constexpr char kTextChannelStartParameters[] = "(ss)";

// The function in the world's global object: takes a Uint8Array, returns the number of
// the message that carries it, or throws.
inline constexpr char kTextChannelFunction[] = "__zelvoSendText";
// The message to the view. Its parameters are "(ttb)": the number, the byte count and
// whether the bytes are in the ANSI code page; its one file descriptor is a memory file
// sealed against writing, shrinking and growing.
inline constexpr char kTextChannelMessage[] = "zelvo-text";
inline constexpr char kTextChannelParameters[] = "(ttb)";

// The text sent with such a message: exactly the `size` bytes of the regular file behind
// `fd`, sealed against shrinking, taken as UTF-8; false for anything else. The text is lent
// where it lies, mapped, and stays there (also after `fd` is closed) until the last copy of
// `text` goes.
bool ReadSentText(int fd, std::uint64_t size, PageValue::LentText& text);
// The same for a text sent in the ANSI code page: its bytes, lent where they lie as well.
bool ReadSentAnsiText(int fd, std::uint64_t size, HeldAnsiText& text);
