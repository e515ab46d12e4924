// Host files and file names, and the entries of a memory folder: what the
// sources of io_system share about them.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "recio/memory_folder.h"

namespace dpx::detail {

/// The name without trailing blanks, or anything after a NUL.
std::string_view name_text(std::string_view file_name);

/// name_text(), on Linux with '/' for every back-slash. Windows takes either
/// separator as it is.
std::string clean_name(std::string_view file_name);

/// fopen() of a host path (a wide-character name on Windows).
std::FILE* open_host_file(const std::filesystem::path& p, const char* mode);

bool is_regular(const std::filesystem::path& p);

/// Whether the file can be opened for reading.
bool is_readable(const std::filesystem::path& p);

/// Reads the whole file into `data`; false when it cannot be read.
bool load_file(const std::filesystem::path& p, std::string& data);

/// Whether two names are the same when the case of ASCII letters is ignored.
bool same_ignoring_case(std::string_view a, std::string_view b);

/// Stops the run: `file_name` fits each of `fits`, entries of the folder
/// `shown` (empty, or ending in '/'), when case is ignored.
[[noreturn]] void stop_many_fits(std::string_view file_name, const std::string& shown, std::vector<std::string> fits);

/// The temporary file beside `target` that a file opened "replace" is
/// written to: ".NAME.tmp-PID" in the same folder.
std::filesystem::path temporary_path(const std::filesystem::path& target);
/// The same for a name in a memory folder.
std::string temporary_key(const std::string& target);

/// Removes the temporary files of files opened "replace" (".NAME.tmp-PID")
/// that processes no longer running left in `folder`.
void remove_stale_temporaries(const std::filesystem::path& folder);

/// Puts the file `from` in the place of `to`, replacing it when it exists.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

enum class entry { none, file, folder };

/// What the name `key` is in the memory folder.
entry memory_entry(const memory_folder& m, std::string_view key);

/// Where a file named `key` could be made: at the top, or in a folder.
bool memory_parent_exists(const memory_folder& m, std::string_view key);

}  // namespace dpx::detail
