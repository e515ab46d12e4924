// dpx-report: the survey report of a snow-course distribution.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "report/report.h"

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    return dpx::run_report(std::filesystem::current_path(), std::cout, std::move(args));
}
