#pragma once

#include <cstdint>

#include "browser.h"

// What the program and its web process extension agree on for bringing a long text of a
// page across as bytes: the world's runtime hands the text, encoded in UTF-8, to a
// function that the extension puts in the world's global object; the extension copies
// the bytes into a sealed memory file and sends it to the view in a message; the runtime
// answers the program with the message's number instead of the text.

// The function in the world's global object: takes a Uint8Array, returns the number of
// the message that carries it, or throws.
inline constexpr char kTextChannelFunction[] = "__zelvoSendText";
// The message to the view. Its parameters are "(tt)": the number and the byte count; its
// one file descriptor is a memory file sealed against writing, shrinking and growing.
inline constexpr char kTextChannelMessage[] = "zelvo-text";
inline constexpr char kTextChannelParameters[] = "(tt)";

// The text sent with such a message: exactly the `size` bytes of the regular file behind
// `fd`, sealed against shrinking, taken as UTF-8; false for anything else. The text is lent
// where it lies, mapped, and stays there (also after `fd` is closed) until the last copy of
// `text` goes.
bool ReadSentText(int fd, std::uint64_t size, PageValue::LentText& text);
