// dpx-report: the survey report of a snow-course distribution.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "report/report.h"
#ifdef _WIN32
#include "driver/windows/console.h"
#endif

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
#ifdef _WIN32
    const dpx::windows::utf8_console utf8;
    // Started by a double-click, dpx-report has a window of its own that
    // would close with the summary unread.
    const bool hold_window = dpx::windows::alone_in_console();
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    const int status = dpx::run_report(std::filesystem::current_path(), std::cout, std::move(args));
#ifdef _WIN32
    if (hold_window) dpx::windows::wait_for_enter(std::cout, std::cin);
#endif
    return status;
}
