// The console window of the Windows build.
#pragma once

#include <iostream>

namespace dpx::windows {

/// While it lives, text written to the console is taken as UTF-8 (the
/// process code page the manifest asks for), so that a file name with
/// accents shows as it is written in the project files; the console's own
/// code page comes back when it ends. Nothing changes when the output is
/// not a console.
class utf8_console {
public:
    utf8_console();
    ~utf8_console();
    utf8_console(const utf8_console&) = delete;
    utf8_console& operator=(const utf8_console&) = delete;

private:
    unsigned int saved_ = 0;  // the code page to restore; 0: none
};

/// Whether dpx is the only process in its console: it was started from
/// Explorer (a double-click) in a window of its own, which closes as soon as
/// it ends. Started from a command prompt or a script, the shell shares the
/// console; with no console at all, nothing is shown either.
bool alone_in_console();

/// Asks for Enter on `out` and waits for it on `in` (or for its end).
void wait_for_enter(std::ostream& out, std::istream& in);

}  // namespace dpx::windows
