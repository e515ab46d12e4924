// The small test project (tests/driver/fixtures/small) held in memory.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "recio/memory_folder.h"

namespace dpx {

/// Every file of the small project, by its path in the project.
inline memory_folder small_project()
{
    const std::filesystem::path top = std::filesystem::path(DPX_SOURCE_DIR) / "tests/driver/fixtures/small";
    memory_folder m;
    for (const auto& e : std::filesystem::recursive_directory_iterator(top)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        m.files[std::filesystem::relative(e.path(), top).generic_string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
    }
    return m;
}

}  // namespace dpx
