// The console window of the Windows build.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>

#include "console.h"

namespace dpx::windows {

utf8_console::utf8_console()
{
    DWORD mode = 0;
    if (!::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return;
    const UINT current = ::GetConsoleOutputCP();
    // saved_ is set only once the switch has succeeded, so the destructor restores a code page
    // only where this object changed it.
    if (current != 0 && current != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) saved_ = current;
}

utf8_console::~utf8_console()
{
    if (saved_ != 0) ::SetConsoleOutputCP(saved_);
}

bool alone_in_console()
{
    // Two slots are enough: the call returns the full process count even when it exceeds the
    // array, and 0 when it fails.
    DWORD processes[2];
    return ::GetConsoleProcessList(processes, 2) == 1;
}

void wait_for_enter(std::ostream& out, std::istream& in)
{
    out << "\nPress Enter to close this window." << std::endl;
    std::string line;
    std::getline(in, line);
}

}  // namespace dpx::windows
