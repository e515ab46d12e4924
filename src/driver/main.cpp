// dpx: distributes snow-course station values over the watershed grid.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "driver.h"

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    return dpx::run_program(std::filesystem::current_path(), std::cout, std::move(args));
}
