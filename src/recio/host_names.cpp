// Host names of files: a file name as the program gives it becomes a host
// path; names that differ in case from the file they mean are found.
//
// What differs between Linux and Windows in file names is kept here:
// separators, case, the code page of names, how a name becomes a host path.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "connection.h"
#include "host_files.h"
#include "recio/host_process.h"

namespace dpx {

namespace detail {

// The name without trailing blanks, or anything after a NUL.
std::string_view name_text(std::string_view file_name)
{
    const std::string_view s = trim_right(file_name);
    return trim_right(s.substr(0, s.find('\0')));
}

// name_text(), on Linux with '/' for every back-slash. Windows takes either
// separator as it is.
std::string clean_name(std::string_view file_name)
{
    std::string s(name_text(file_name));
#ifndef _WIN32
    for (char& c : s)
        if (c == '\\') c = '/';
#endif
    return s;
}

#ifdef _WIN32
// Names in project files and on the command line are in the system's code
// page; the host path holds them as wide characters.
std::filesystem::path name_path(const std::string& name)
{
    if (name.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), w.data(), n);
    return std::filesystem::path(w);
}

std::FILE* open_host_file(const std::filesystem::path& p, const char* mode)
{
    const std::wstring m(mode, mode + std::strlen(mode));
    return ::_wfopen(p.c_str(), m.c_str());
}
#else
std::FILE* open_host_file(const std::filesystem::path& p, const char* mode)
{
    return std::fopen(p.c_str(), mode);
}
#endif

// Stops the run: `file_name` fits each of `fits`, entries of the folder
// `shown` (empty, or ending in '/'), when case is ignored.
[[noreturn]] void stop_many_fits(std::string_view file_name, const std::string& shown, std::vector<std::string> fits)
{
    std::sort(fits.begin(), fits.end());
    std::string list;
    for (std::size_t k = 0; k < fits.size(); ++k) {
        if (k > 0) list += k + 1 == fits.size() ? " and " : ", ";
        list += shown + fits[k];
    }
    stop_failure("dpx: more than one file fits " + std::string(trim_right(file_name)) + " when case is ignored: " +
                 list);
}

// Whether two names are the same when the case of ASCII letters is ignored.
bool same_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t k = 0; k < a.size(); ++k)
        if (lower(a[k]) != lower(b[k])) return false;
    return true;
}

bool is_regular(const std::filesystem::path& p)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

// Whether the file can be opened for reading.
bool is_readable(const std::filesystem::path& p)
{
    std::FILE* f = open_host_file(p, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

bool load_file(const std::filesystem::path& p, std::string& data)
{
    std::FILE* f = open_host_file(p, "rb");
    if (!f) return false;
    data.clear();
    char buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

std::filesystem::path temporary_path(const std::filesystem::path& target)
{
    std::filesystem::path p = target.parent_path() / ".";
    p += target.filename();
    p += ".tmp-" + std::to_string(process_id());
    return p;
}

std::string temporary_key(const std::string& target)
{
    const std::size_t cut = target.rfind('/');
    const std::size_t start = cut == std::string::npos ? 0 : cut + 1;
    return target.substr(0, start) + "." + target.substr(start) + ".tmp-" + std::to_string(process_id());
}

// A run killed while it wrote a file "replace" leaves its temporary file:
// the name says which process made it, and one of a process that still runs
// is being written.
void remove_stale_temporaries(const std::filesystem::path& folder)
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), last; !ec && it != last; it.increment(ec)) {
        const std::u8string utf8 = it->path().filename().u8string();
        const std::string name(utf8.begin(), utf8.end());
        const std::size_t cut = name.rfind(".tmp-");
        if (!name.starts_with('.') || cut == std::string::npos || cut < 2) continue;
        const long long pid = process_id_after(name, std::string_view(name).substr(0, cut + 4));
        std::error_code file_ec;
        if (pid > 0 && pid != process_id() && !process_running(pid) && it->is_regular_file(file_ec))
            std::filesystem::remove(it->path(), file_ec);
    }
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to)
{
#ifdef _WIN32
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
    return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
#else
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return ec;
#endif
}

}  // namespace detail

using namespace detail;

namespace {

// A name as text to compare: trailing blanks removed, back-slashes as '/',
// leading blanks and "./" dropped.
std::string relative_text(std::string_view file_name)
{
    std::string s(trim_right(file_name));
    for (char& c : s)
        if (c == '\\') c = '/';
    std::size_t p = 0;
    for (;;) {
        if (p < s.size() && s[p] == ' ')
            ++p;
        else if (s.compare(p, 2, "./") == 0)
            p += 2;
        else
            return s.substr(p);
    }
}

}  // namespace

// Project folders often come from a system that ignores the case of file
// names, so a name written in a project file may differ in case from the file
// it means. A name that exists as written is used as it is. Otherwise each
// part of it that is missing is looked up in its folder without regard to
// case: one entry that fits is used, more than one stops the run. A part that
// fits nothing stays as written, with the rest of the name, so that a file
// about to be created takes the name as given in the folder found.
std::filesystem::path io_system::host_path(std::string_view file_name) const
{
    if (memory_) {
        std::string key;
        return in_memory_folder(file_name, key) ? std::filesystem::path(key) : std::filesystem::path();
    }
    const std::string name = clean_name(file_name);
#ifdef _WIN32
    // The file system ignores case itself.
    return work_dir_ / name_path(name);
#else
    std::filesystem::path found = work_dir_ / name;
    std::error_code ec;
    if (name.empty() || std::filesystem::exists(found, ec)) return found;

    std::size_t p = 0;
    std::string shown;  // the folders found so far, for a message
    if (name.front() == '/') {
        found = "/";
        shown = "/";
        p = 1;
    } else {
        found = work_dir_;
    }
    while (p < name.size()) {
        std::size_t end = name.find('/', p);
        if (end == std::string::npos) end = name.size();
        const std::string_view part = std::string_view(name).substr(p, end - p);
        if (part.empty()) {
            p = end + 1;
            continue;
        }
        if (part == "." || part == ".." || std::filesystem::exists(found / part, ec)) {
            found /= part;
            shown.append(part).append("/");
            p = end + 1;
            continue;
        }
        std::vector<std::string> fits;
        for (std::filesystem::directory_iterator it(found, ec), last; !ec && it != last; it.increment(ec)) {
            const std::string entry = it->path().filename().string();
            if (same_ignoring_case(entry, part)) fits.push_back(entry);
        }
        if (fits.empty()) return found / name.substr(p);
        if (fits.size() > 1) stop_many_fits(file_name, shown, std::move(fits));
        found /= fits.front();
        shown.append(fits.front()).append("/");
        p = end + 1;
    }
    return found;
#endif
}

bool io_system::same_file(std::string_view a, std::string_view b) const
{
    if (relative_text(a) == relative_text(b)) return true;
    if (!exists(a) || !exists(b)) return false;
    const std::filesystem::path pa = host_path(a);
    const std::filesystem::path pb = host_path(b);
    if (memory_) return pa == pb;  // one name per file in the memory folder
    std::error_code ec;
    return std::filesystem::equivalent(pa, pb, ec) && !ec;
}

}  // namespace dpx
