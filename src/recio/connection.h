// A unit's connection, shared by the sources of io_system.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "recio/units.h"

namespace dpx {

// A connection: a file read whole on the first read, and written through a
// large buffer, on disk or in a memory folder. A full buffer goes to the
// background writer (or to the memory folder), and the connection goes on
// filling a second one meanwhile.
struct io_system::connection {
    int unit = 0;
    std::string name;  // as the program gave it, trailing blanks removed
    std::filesystem::path path;
    bool is_console = false;
    bool discarded = false;  // its records go nowhere (io_system::discard_file_writes)
    memory_folder* memory = nullptr;  // the file is memory->files[key]
    std::string key;
    // opened "replace": the file above is a temporary one that takes the
    // place of this one when the connection ends well
    bool replace = false;
    std::filesystem::path target;
    std::string target_key;

    // reading
    bool loaded = false;
    std::string data;
    std::size_t pos = 0;     // start of the next record
    long long record = 0;    // number of the last record read

    // writing
    bool writing = false;
    std::FILE* file = nullptr;
    std::string wbuf;
    int in_flight = 0;               // buffers handed to the background writer; guarded by its lock
    std::vector<std::string> spare;  // written buffers, for reuse; guarded by the writer's lock
    // errno of the first write that failed, 0 while none did; guarded by the
    // writer's lock while buffers are in flight
    int write_error = 0;

    std::string describe() const
    {
        if (is_console) return "the console";
        return "unit " + std::to_string(unit) + ", file " + name;
    }
};

namespace detail {

/// Takes the next record of a loaded connection; false at end of file. A CR
/// before the line end is dropped.
bool take_record(io_system::connection& c, std::string_view& rec);

}  // namespace detail

}  // namespace dpx
