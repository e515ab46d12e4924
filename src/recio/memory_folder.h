// A folder held in memory, read and written by an `io_system` in place of a
// folder on disk.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace dpx {

/// A folder held in memory: each file's name within the folder ('/' between
/// folder names, no "." or ".." parts) and its bytes. A folder exists when
/// some file lies in it. An `io_system` made over a memory folder reads its
/// files from here and writes them here, and touches nothing on disk; a file
/// name that leads outside the folder (absolute, or up past its top) names
/// no file there.
struct memory_folder {
    std::map<std::string, std::string, std::less<>> files;
};

}  // namespace dpx
