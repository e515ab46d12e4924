// Files in a memory folder: how a file name finds its entry there.
#include <string>
#include <vector>

#include "connection.h"
#include "host_files.h"

namespace dpx {

namespace detail {

entry memory_entry(const memory_folder& m, std::string_view key)
{
    auto it = m.files.lower_bound(key);
    if (it != m.files.end() && it->first == key) return entry::file;
    // A folder when a name starts with key + '/'. Such names sort after the
    // ones that go on from key with a character below '/', and before the
    // ones that go on with a character above it.
    for (; it != m.files.end() && it->first.starts_with(key); ++it) {
        const char next = it->first.size() > key.size() ? it->first[key.size()] : '\0';
        if (next == '/') return entry::folder;
        if (next > '/') break;
    }
    return entry::none;
}

// Where a file named `key` could be made: at the top, or in a folder.
bool memory_parent_exists(const memory_folder& m, std::string_view key)
{
    const std::size_t cut = key.rfind('/');
    return cut == std::string_view::npos || memory_entry(m, key.substr(0, cut)) == entry::folder;
}

}  // namespace detail

using namespace detail;

namespace {

// The entries of the memory folder's folder `folder` ("" for the top) whose
// names fit `part` when case is ignored, in order.
std::vector<std::string> memory_fits(const memory_folder& m, const std::string& folder, std::string_view part)
{
    std::vector<std::string> fits;
    const std::string inside = folder.empty() ? std::string() : folder + '/';
    for (auto it = m.files.lower_bound(inside); it != m.files.end() && it->first.starts_with(inside); ++it) {
        const std::string_view rest = std::string_view(it->first).substr(inside.size());
        const std::string_view name = rest.substr(0, rest.find('/'));
        if (same_ignoring_case(name, part) && (fits.empty() || fits.back() != name)) fits.emplace_back(name);
    }
    return fits;
}

}  // namespace

// The name of `file_name` within the memory folder: "." and ".." parts and
// repeated separators resolved, and, as on disk, a part missing as written
// looked up without regard to case. False when the name leads outside the
// folder.
bool io_system::in_memory_folder(std::string_view file_name, std::string& key) const
{
    // The name as clean_name() gives it, with either slash between parts.
    const std::string_view name = name_text(file_name);
    key.clear();
    if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
    key.reserve(name.size());
    // The parts, resolved into the key as they come: a ".." takes back the
    // part before it.
    std::size_t p = 0;
    while (p <= name.size()) {
        std::size_t e = name.find_first_of("/\\", p);
        if (e == std::string_view::npos) e = name.size();
        const std::string_view part = name.substr(p, e - p);
#ifdef _WIN32
        if (part.find(':') != std::string_view::npos) return false;  // a drive
#endif
        if (part == "..") {
            if (key.empty()) return false;
            const std::size_t cut = key.rfind('/');
            key.resize(cut == std::string::npos ? 0 : cut);
        } else if (!part.empty() && part != ".") {
            if (!key.empty()) key += '/';
            key += part;
        }
        p = e + 1;
    }
    if (key.empty()) return false;
    if (memory_entry(*memory_, key) != entry::none) return true;

    // A part missing as written: looked up part by part. The first part
    // that nothing fits, and all after it, stay as written.
    std::string found;
    found.reserve(key.size());
    for (std::size_t q = 0; q <= key.size();) {
        std::size_t e = key.find('/', q);
        if (e == std::string::npos) e = key.size();
        const std::string_view part(key.data() + q, e - q);
        const std::size_t folder_end = found.size();
        if (!found.empty()) found += '/';
        found += part;
        if (memory_entry(*memory_, found) != entry::none) {
            q = e + 1;
            continue;
        }
        found.resize(folder_end);
        const std::vector<std::string> fits = memory_fits(*memory_, found, part);
        if (!found.empty()) found += '/';
        if (fits.empty()) {
            found.append(key, q);
            break;
        }
        if (fits.size() > 1) stop_many_fits(file_name, found, fits);
        found += fits.front();
        q = e + 1;
    }
    key = std::move(found);
    return true;
}

}  // namespace dpx
