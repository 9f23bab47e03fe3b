#pragma once

// The wait that a configurator which answered 503 asks for. The control's NavigateError
// gives the status alone, not the answer's headers: the program asks the same address once
// more itself, through WinINet on a thread of its own, and reads the answer's Retry-After.
// Only for a plain GET (a form's request is never sent again unasked), only for http and
// https, with short timeouts so that the thread always ends.

#include <windows.h>

#include <string>

namespace native {

// Starts the request for `url`. When it is over, `message` is posted to `reply` with `tag`
// as wParam and, as lParam, a std::u8string* holding the answer's Retry-After (the receiver
// deletes it), or null when the answer was no 503 with one, or when there was no answer
// (each of connecting, sending and receiving gives up after 10 s). False, and nothing is
// posted, when `url` is not http or https or no thread could start.
bool AskRetryAfter(const std::wstring& url, HWND reply, UINT message, WPARAM tag);

} // namespace native
