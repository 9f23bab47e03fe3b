#pragma once

// The process as the Windows layer sees it: its module, its name, and
// COM and OLE for its main thread.

#include <windows.h>

#include <string>
#include <vector>

#include "AnsiString.h"

namespace native {

// The program's own module, whose resources the windows use.
HINSTANCE ModuleInstance();

// Raises a std::runtime_error naming `what` and the thread's last error code.
[[noreturn]] void RaiseLastError(const char* what);

// The program's file name without folder and extension: the default caption of its boxes.
UnicodeString ProgramName();

// Starts and stops COM and OLE for the main thread (the thread of the event loop).
class OleSession {
public:
    OleSession();
    ~OleSession();
    OleSession(const OleSession&) = delete;
    OleSession& operator=(const OleSession&) = delete;
};

} // namespace native
