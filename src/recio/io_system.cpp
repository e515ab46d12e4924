// Numbered units over files and the console.
//
// What differs between Linux and Windows is kept here: line ends of the
// files written, separators and case of file names, how a name becomes a
// host path.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "format_engine.h"
#include "recio.h"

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
    bool write_failed = false;       // guarded by the writer's lock while buffers are in flight

    std::string describe() const
    {
        if (is_console) return "the console";
        return "unit " + std::to_string(unit) + ", file " + name;
    }
};

namespace {

// A file's buffer goes to the system when it holds this much: small enough
// that a block is still in the caches when the system copies it (blocks of a
// megabyte made the copy cost twice what copying one buffer over and over
// costs), large enough that a system call carries hundreds of records.
constexpr std::size_t flush_size = 1 << 18;
// The room a file's buffer takes with its first record.
constexpr std::size_t first_buffer_size = 4096;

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

}  // namespace

// Writes the full buffers of connections to their files on a second thread,
// in the order they are handed over, so that the system's copy of some
// buffers overlaps the formatting of the next. A connection has at most a
// few buffers in flight, so that a moment's wait on either side (the system
// holding back a writer while it writes back, a slow block to format) does
// not hold up the other; the thread starts with the first buffer handed over.
class io_system::background_writer {
public:
    background_writer() = default;
    background_writer(const background_writer&) = delete;
    background_writer& operator=(const background_writer&) = delete;
    ~background_writer()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    /// Hands the filled buffer of `c` over and leaves `c` an empty one (one
    /// written before, when there is one, so buffers are reused).
    void hand_over(connection& c)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return c.in_flight < most_in_flight; });
        queue_.push_back({&c, std::move(c.wbuf)});
        c.wbuf.clear();
        if (!c.spare.empty()) {
            c.wbuf.swap(c.spare.back());
            c.spare.pop_back();
        }
        ++c.in_flight;
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        lock.unlock();
        work_.notify_all();
    }

    /// Waits until every buffer `c` handed over is written.
    void wait_for(connection& c)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return c.in_flight == 0; });
    }

private:
    static constexpr int most_in_flight = 3;

    struct job {
        connection* c;
        std::string data;
    };

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            job j = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            const bool ok = std::fwrite(j.data.data(), 1, j.data.size(), j.c->file) == j.data.size();
            j.data.clear();
            lock.lock();
            if (!ok) j.c->write_failed = true;
            j.c->spare.push_back(std::move(j.data));
            --j.c->in_flight;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_;  // a buffer was handed over, or the writer stops
    std::condition_variable done_;  // a buffer was written
    std::deque<job> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

// Writes out what is buffered and closes the file of `c`; false when any
// write of the connection failed.
bool io_system::write_out(connection& c)
{
    if (writer_) writer_->wait_for(c);
    bool ok = !c.write_failed;
    if (c.writing && c.memory) {
        std::string& held = c.memory->files[c.key];
        if (held.empty())
            held.swap(c.wbuf);
        else
            held.append(c.wbuf);
    }
    c.writing = false;
    if (c.file) {
        if (!c.wbuf.empty() && std::fwrite(c.wbuf.data(), 1, c.wbuf.size(), c.file) != c.wbuf.size()) ok = false;
        if (std::fclose(c.file) != 0) ok = false;
        c.file = nullptr;
    }
    c.wbuf.clear();
    c.write_failed = false;
    return ok;
}

void io_system::hand_over(connection& c)
{
    if (c.memory) {
        c.memory->files[c.key].append(c.wbuf);
        c.wbuf.clear();
        return;
    }
    if (!writer_) writer_ = std::make_unique<background_writer>();
    writer_->hand_over(c);
}


io_system::io_system(std::filesystem::path work_dir, std::ostream& console, std::vector<std::string> args)
    : work_dir_(std::move(work_dir)), console_(console), args_(std::move(args))
{
    console_conn_ = std::make_unique<connection>();
    console_conn_->is_console = true;
    console_conn_->unit = console_unit;
}

io_system::io_system(memory_folder& folder, std::ostream& console, std::vector<std::string> args)
    : io_system(std::filesystem::path(), console, std::move(args))
{
    memory_ = &folder;
}

io_system::~io_system()
{
    // A run ends through close_all(), which reports a failed write; here
    // nothing may be thrown any more.
    for (auto& entry : units_) write_out(*entry.second);
}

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

namespace {

enum class entry { none, file, folder };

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

std::string io_system::default_file(int unit)
{
    return "fort." + std::to_string(unit);
}

io_system::connection* io_system::find(int unit)
{
    if (unit == console_unit || unit == 6) return console_conn_.get();
    auto it = units_.find(unit);
    return it == units_.end() ? nullptr : it->second.get();
}

const io_system::connection* io_system::find(int unit) const
{
    if (unit == console_unit || unit == 6) return console_conn_.get();
    auto it = units_.find(unit);
    return it == units_.end() ? nullptr : it->second.get();
}

bool io_system::is_connected(int unit) const
{
    return find(unit) != nullptr;
}

std::string io_system::unit_file(int unit) const
{
    const connection* c = find(unit);
    return c && !c->is_console ? c->name : std::string();
}

bool io_system::exists(std::string_view file_name) const
{
    if (clean_name(file_name).empty()) return false;
    // Like an inquiry by name: anything by that name exists; a folder then
    // fails to open as a file.
    if (memory_) {
        std::string key;
        return in_memory_folder(file_name, key) && memory_entry(*memory_, key) != entry::none;
    }
    std::error_code ec;
    return std::filesystem::exists(host_path(file_name), ec);
}

int io_system::fail(on_fail f, int status, const connection* c, std::string_view what)
{
    if (f == on_fail::report) return status;
    std::string msg = "dpx: ";
    msg += what;
    if (c) {
        msg += " (";
        msg += c->describe();
        msg += ")";
    }
    stop_failure(std::move(msg));
}

int io_system::open(int unit, std::string_view file_name, std::string_view status, on_fail f)
{
    if (unit == 6 || unit == console_unit) return fail(f, io_error, nullptr, "unit 6 is the console and cannot be opened");
    if (units_.count(unit)) close(unit, "keep");
    auto c = std::make_unique<connection>();
    c->unit = unit;
    c->name = std::string(trim_right(file_name));
    // The message is made only for a stop: a run opens many files.
    const auto refuse = [&](std::string_view why) {
        return fail(f, io_error, nullptr, [&] {
            return "cannot open file " + c->name + " on unit " + std::to_string(unit) + ": " + std::string(why);
        });
    };
    if (name_text(file_name).empty()) return refuse("no file name");
    if (memory_) {
        if (!in_memory_folder(file_name, c->key)) return refuse("it is outside the folder");
        const entry e = memory_entry(*memory_, c->key);
        if (e == entry::folder) return refuse("it is not a regular file");
        if (e == entry::none) {
            if (text_equal(status, "old")) return refuse("the file does not exist");
            if (!memory_parent_exists(*memory_, c->key)) return refuse(std::strerror(ENOENT));
            if (!discard_writes_) memory_->files[c->key];
        }
        c->memory = memory_;
        units_[unit] = std::move(c);
        return io_ok;
    }
    c->path = host_path(file_name);
    std::error_code ec;
    const bool present = std::filesystem::exists(c->path, ec);
    if (present && !is_regular(c->path)) return refuse("it is not a regular file");
    if (text_equal(status, "old")) {
        if (!present) return refuse("the file does not exist");
        if (!is_readable(c->path)) return refuse(std::strerror(errno));
    } else if (!present && !discard_writes_) {
        std::FILE* fp = open_host_file(c->path, "wb");
        if (!fp) return refuse(std::strerror(errno));
        std::fclose(fp);
    }
    units_[unit] = std::move(c);
    return io_ok;
}

void io_system::close(int unit, std::string_view status)
{
    auto it = units_.find(unit);
    if (it == units_.end()) return;
    connection& c = *it->second;
    const bool failed = !write_out(c);
    const std::string name = c.name;
    const std::filesystem::path path = c.path;
    memory_folder* const memory = c.memory;
    const std::string key = c.key;
    units_.erase(it);
    if (text_equal(status, "delete") && !discard_writes_) {
        std::error_code ec;
        if (memory)
            memory->files.erase(key);
        else
            std::filesystem::remove(path, ec);
    }
    if (failed) stop_failure("dpx: write error on unit " + std::to_string(unit) + ", file " + name);
}

void io_system::close_all()
{
    console_.flush();
    std::string failed;  // the first connection whose records were lost
    for (auto& entry : units_)
        if (!write_out(*entry.second) && failed.empty()) failed = entry.second->describe();
    units_.clear();
    if (!failed.empty()) stop_failure("dpx: write error on " + failed);
}

io_system::connection& io_system::unit_for_write(int unit)
{
    connection* c = find(unit);
    if (!c) {
        // A unit that no step opened writes to fort.N in the work folder.
        open(unit, default_file(unit), "unknown");
        c = find(unit);
    }
    if (c->is_console || c->writing || c->discarded) return *c;
    if (discard_writes_) {
        c->discarded = true;
        return *c;
    }
    // First write: the file keeps what stands before the current position.
    if (c->loaded)
        c->data.resize(c->pos);
    else
        c->data.clear();
    if (c->memory) {
        c->memory->files[c->key].clear();
    } else {
        // A file that is already empty (as open() makes a new one) is
        // written as it is rather than emptied again: emptying a file makes
        // some file systems start writing all that follows to disk when it
        // is closed (to guard a file replaced that way), which held up the
        // end of a run longer than the writing took. A file that holds
        // anything is emptied, so that no old record can ever follow the
        // new ones.
        std::error_code ec;
        const bool empty = std::filesystem::file_size(c->path, ec) == 0 && !ec;
        c->file = open_host_file(c->path, empty ? "r+b" : "wb");
        if (!c->file && empty) c->file = open_host_file(c->path, "wb");
        if (!c->file) {
            std::string why = std::strerror(errno);
#ifdef _WIN32
            // Windows refuses alike a read-only file and one that another
            // program (a spreadsheet, an editor) holds open.
            if (errno == EACCES) why += "; is it read-only, or is it open in another program?";
#endif
            stop_failure("dpx: cannot write to " + c->describe() + ": " + why);
        }
    }
    c->writing = true;
    c->wbuf.assign(c->data);
    c->data.clear();
    c->loaded = false;
    c->pos = 0;
    return *c;
}

io_system::connection& io_system::unit_for_read(int unit)
{
    connection* c = find(unit);
    if (!c) {
        open(unit, default_file(unit), "old");
        c = find(unit);
    }
    if (c->is_console) stop_failure("dpx: the console cannot be read");
    if (c->writing) {
        // Reading after writing: what was written is read from its start.
        rewind(unit);
    }
    if (!c->loaded) {
        if (c->memory) {
            const auto file = c->memory->files.find(c->key);
            if (file == c->memory->files.end()) stop_failure("dpx: cannot read " + c->describe());
            c->data = file->second;
        } else if (!load_file(c->path, c->data)) {
            stop_failure("dpx: cannot read " + c->describe());
        }
        c->loaded = true;
        c->pos = 0;
        c->record = 0;
    }
    return *c;
}

void io_system::put_record(connection& c, std::string_view record)
{
    if (c.is_console) {
        // The console stream ends lines as the system does (a text stream).
        console_.write(record.data(), static_cast<std::streamsize>(record.size()));
        console_.put('\n');
        return;
    }
    if (c.discarded) return;
    // Room for a small file's records at once, not grown from a few bytes.
    if (c.wbuf.capacity() < first_buffer_size) c.wbuf.reserve(first_buffer_size);
    c.wbuf.append(record);
    c.wbuf.append(record_end);
    if (c.wbuf.size() >= flush_size) hand_over(c);
}

void io_system::write_records(int unit, std::string& records)
{
    connection& c = unit_for_write(unit);
    if (c.is_console) {
        // The console stream ends its lines itself (a text stream).
        std::string_view rest = records;
        while (!rest.empty()) {
            const std::size_t end = rest.find(record_end);
            const std::string_view record = rest.substr(0, end);
            console_.write(record.data(), static_cast<std::streamsize>(record.size()));
            console_.put('\n');
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + record_end.size());
        }
    } else if (!c.discarded) {
        if (c.wbuf.empty())
            c.wbuf.swap(records);
        else
            c.wbuf.append(records);
        if (c.wbuf.size() >= flush_size) hand_over(c);
    }
    records.clear();
}

void io_system::rewind(int unit)
{
    connection* c = find(unit);
    if (!c || c->is_console) return;
    if (c->writing) {
        if (!write_out(*c)) stop_failure("dpx: write error on " + c->describe());
        c->loaded = false;
    }
    c->pos = 0;
    c->record = 0;
}

void io_system::backspace(int unit)
{
    connection* c = find(unit);
    if (!c || c->is_console || !c->loaded || c->pos == 0) return;
    // c->pos - 1 is the line end of the last record read (or the file's
    // last character): the record starts after the line end before it.
    std::size_t p = c->pos - 1;
    while (p > 0 && c->data[p - 1] != '\n') --p;
    c->pos = p;
    if (c->record > 0) --c->record;
}

// ---------------------------------------------------------------------------
// Records in

namespace {

// Takes the next record of a loaded connection; false at end of file.
bool take_record(io_system::connection& c, std::string_view& rec)
{
    if (c.pos >= c.data.size()) return false;
    const char* base = c.data.data() + c.pos;
    const std::size_t left = c.data.size() - c.pos;
    const void* nl = std::memchr(base, '\n', left);
    std::size_t len = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - base) : left;
    c.pos += nl ? len + 1 : len;
    if (len > 0 && base[len - 1] == '\r') --len;
    rec = std::string_view(base, len);
    ++c.record;
    return true;
}

}  // namespace

int io_system::read_line(int unit, std::string& line, on_fail f)
{
    std::size_t used = line.size();  // the whole line may hold text
    return read_line(unit, line, used, f);
}

int io_system::read_line(int unit, std::string& line, std::size_t& used, on_fail f)
{
    connection& c = unit_for_read(unit);
    std::string_view rec;
    if (!take_record(c, rec))
        return fail(f, io_end, &c, [&] { return "end of file reading record " + std::to_string(c.record + 1); });
    note_read(c);
    const std::size_t n = std::min(rec.size(), line.size());
    if (n > 0) std::char_traits<char>::move(line.data(), rec.data(), n);
    // Only what the line before used needs blanking again.
    const std::size_t dirty = std::min(used, line.size());
    if (dirty > n) std::fill(line.data() + n, line.data() + dirty, ' ');
    used = n;
    return io_ok;
}

int io_system::read(int unit, const layout& fmt, std::initializer_list<in_item> items, on_fail f)
{
    using fk = layout::field::kind;
    connection& c = unit_for_read(unit);

    struct reader {
        io_system& io;
        connection& c;
        const layout& fmt;
        const in_item* it;
        const in_item* end;
        std::size_t elem = 0;
        std::string_view rec{};
        std::size_t col = 0;
        int status = io_ok;
        std::string scratch{};

        bool fetch()
        {
            if (!take_record(c, rec)) {
                status = io_end;
                return false;
            }
            io.note_read(c);
            col = 0;
            return true;
        }
        std::string_view take(std::size_t w)
        {
            std::string_view s = col < rec.size() ? rec.substr(col, w) : std::string_view();
            col += w;
            return s;
        }
        bool has_item()
        {
            while (it != end && elem >= it->count()) {
                ++it;
                elem = 0;
            }
            return it != end && status == io_ok;
        }
        bool data(const layout::field& fd)
        {
            if (fd.k == fk::text) {
                if (it->k == in_item::kind::text) {
                    assign_text(*it->s, take(fd.width ? static_cast<std::size_t>(fd.width) : it->s->size()));
                } else if (it->k == in_item::kind::character) {
                    const std::string_view s = take(fd.width ? static_cast<std::size_t>(fd.width) : 1);
                    *it->c = s.empty() ? ' ' : s.front();
                } else {
                    layout_mismatch(fmt, "a text descriptor met a number on input");
                }
            } else {
                // a number field: its characters without blanks, read as one item
                scratch.clear();
                for (char ch : take(static_cast<std::size_t>(fd.width)))
                    if (ch != ' ') scratch += ch;
                if (scratch.empty()) scratch = "0";
                in_item target = it->k == in_item::kind::reals ? in_item(it->rs[elem]) : *it;
                if (io.read_free_impl(nullptr, scratch, {target}, on_fail::report) != io_ok) {
                    status = io_error;
                    return false;
                }
            }
            ++elem;
            return true;
        }
        bool slash() { return fetch(); }
        void literal(const layout::field&) {}
        void skip(int width) { col += static_cast<std::size_t>(width); }
        bool next_record() { return fetch(); }
    };

    reader r{*this, c, fmt, items.begin(), items.end()};
    if (!r.fetch())
        return fail(f, io_end, &c, [&] { return "end of file reading record " + std::to_string(c.record + 1); });
    walk_layout(fmt, r);
    if (r.status == io_end) return fail(f, io_end, &c, "end of file in the middle of a record list");
    if (r.status != io_ok) return fail(f, r.status, nullptr, [&] { return "input error in " + last_read_place(); });
    return io_ok;
}

// ---------------------------------------------------------------------------
// Free-format input

namespace {

bool is_blank(char ch)
{
    return ch == ' ' || ch == '\t';
}

// Input text as a message shows it: at most 60 characters, and a byte that
// is no printable character as '?'.
std::string shown(std::string_view t)
{
    constexpr std::size_t most = 60;
    std::string s(t.substr(0, most));
    for (char& ch : s)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
    if (t.size() > most) s += "...";
    return s;
}

bool parse_int(std::string_view t, int& v)
{
    if (t.empty()) return false;
    std::size_t p = 0;
    bool neg = false;
    if (t[0] == '+' || t[0] == '-') {
        neg = t[0] == '-';
        p = 1;
    }
    if (p >= t.size()) return false;
    long long x = 0;
    for (; p < t.size(); ++p) {
        if (t[p] < '0' || t[p] > '9') return false;
        x = x * 10 + (t[p] - '0');
        if (x > 2147483648LL) return false;
    }
    if (neg) x = -x;
    if (x > std::numeric_limits<int>::max() || x < std::numeric_limits<int>::min()) return false;
    v = static_cast<int>(x);
    return true;
}

bool parse_real(std::string_view t, float& v)
{
    char buf[80];
    if (t.empty() || t.size() >= sizeof buf) return false;
    std::size_t p = 0;
    bool neg = false;
    if (t[0] == '+' || t[0] == '-') {
        neg = t[0] == '-';
        p = 1;
    }
    std::size_t n = 0;
    std::size_t digits = 0;
    bool point = false;
    bool expo = false;
    std::size_t exp_digits = 0;
    for (; p < t.size(); ++p) {
        const char ch = t[p];
        if (ch >= '0' && ch <= '9') {
            (expo ? exp_digits : digits)++;
            buf[n++] = ch;
        } else if (ch == '.' && !point && !expo) {
            point = true;
            buf[n++] = ch;
        } else if (!expo && digits > 0 && (ch == 'e' || ch == 'E' || ch == 'd' || ch == 'D')) {
            expo = true;
            buf[n++] = 'e';
            if (p + 1 < t.size() && (t[p + 1] == '+' || t[p + 1] == '-')) buf[n++] = t[++p];
        } else {
            break;
        }
    }
    if (p == t.size() && digits > 0 && (!expo || exp_digits > 0)) {
        float x = 0;
        auto [end, ec] = std::from_chars(buf, buf + n, x);
        if (end != buf + n) return false;
        if (ec == std::errc::result_out_of_range) {
            // too large: infinity; too small: zero (or the nearest tiny value)
            buf[n] = '\0';
            x = std::strtof(buf, nullptr);
        } else if (ec != std::errc()) {
            return false;
        }
        v = neg ? -x : x;
        return true;
    }
    // NaN and infinity, in any case
    std::string low;
    for (std::size_t k = neg || t[0] == '+' ? 1 : 0; k < t.size(); ++k)
        low += static_cast<char>(std::tolower(static_cast<unsigned char>(t[k])));
    if (low == "nan") {
        v = std::numeric_limits<float>::quiet_NaN();
        return true;
    }
    if (low == "inf" || low == "infinity") {
        v = neg ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        return true;
    }
    return false;
}

}  // namespace

// Reads an item list from `text` (c == nullptr: one internal record) or from
// the records of unit c, starting with `text` as its current record.
int io_system::read_free_impl(connection* c, std::string_view text, std::initializer_list<in_item> items, on_fail f)
{
    std::string_view rec = text;
    std::size_t p = 0;
    bool comma_ok = false;  // a comma now is the separator after a value
    std::string token;
    auto where = [&]() -> std::string {
        std::string place = last_read_place();
        if (c) return place;
        if (place.empty()) return "the text '" + shown(trim_right(text)) + "'";
        return "the text '" + shown(trim_right(text)) + "' from " + place;
    };
    for (const in_item& item : items) {
        for (std::size_t e = 0; e < item.count(); ++e) {
            // find the next value
            bool null_value = false;
            while (true) {
                while (p < rec.size() && is_blank(rec[p])) ++p;
                if (p >= rec.size()) {
                    if (!c || !take_record(*c, rec)) {
                        if (c)
                            return fail(f, io_end, nullptr,
                                        [&] { return "end of file reading a list of values after " + last_read_place(); });
                        return fail(f, io_end, nullptr, [&] { return "too few values in " + where(); });
                    }
                    note_read(*c);
                    p = 0;
                    continue;
                }
                if (rec[p] == ',') {
                    ++p;
                    if (comma_ok) {
                        comma_ok = false;
                        continue;
                    }
                    null_value = true;
                    break;
                }
                break;
            }
            if (null_value) continue;  // the variable keeps its value
            if (rec[p] == '/') return io_ok;  // the rest keep their values
            // take the token
            token.clear();
            bool quoted = false;
            if (rec[p] == '\'' || rec[p] == '"') {
                const char q = rec[p++];
                quoted = true;
                while (p < rec.size()) {
                    if (rec[p] == q) {
                        if (p + 1 < rec.size() && rec[p + 1] == q) {
                            token += q;
                            p += 2;
                            continue;
                        }
                        ++p;
                        break;
                    }
                    token += rec[p++];
                }
            } else {
                const std::size_t s = p;
                while (p < rec.size() && !is_blank(rec[p]) && rec[p] != ',' && rec[p] != '/') ++p;
                token.assign(rec.substr(s, p - s));
            }
            comma_ok = true;
            bool ok = true;
            const char* expected = "";
            switch (item.k) {
            case in_item::kind::text:
                assign_text(*item.s, token);
                break;
            case in_item::kind::character:
                *item.c = token.empty() ? ' ' : token.front();
                break;
            case in_item::kind::integer:
                ok = !quoted && parse_int(token, *item.i);
                expected = "an integer";
                break;
            case in_item::kind::real:
                ok = !quoted && parse_real(token, *item.r);
                expected = "a number";
                break;
            case in_item::kind::reals:
                ok = !quoted && parse_real(token, item.rs[e]);
                expected = "a number";
                break;
            }
            if (!ok)
                return fail(f, io_error, nullptr,
                            [&] { return "input error in " + where() + ": '" + shown(token) + "' is not " + expected; });
        }
    }
    return io_ok;
}

int io_system::read_free(int unit, std::initializer_list<in_item> items, on_fail f)
{
    connection& c = unit_for_read(unit);
    std::string_view rec;
    if (!take_record(c, rec))
        return fail(f, io_end, &c, [&] { return "end of file reading record " + std::to_string(c.record + 1); });
    note_read(c);
    return read_free_impl(&c, rec, items, f);
}

int io_system::read_free_text(std::string_view text, std::initializer_list<in_item> items, on_fail f)
{
    return read_free_impl(nullptr, text, items, f);
}

// ---------------------------------------------------------------------------
// Records out

int io_system::write(int unit, const layout& fmt, std::initializer_list<out_item> items, on_fail f)
{
    (void)f;
    if (console_dropped(unit)) return io_ok;
    connection& c = unit_for_write(unit);
    record_.clear();
    run_layout(fmt, items, record_, [&](std::string& r) {
        put_record(c, r);
        r.clear();
    });
    return io_ok;
}

int io_system::write_free(int unit, std::initializer_list<out_item> items, on_fail f)
{
    (void)f;
    if (console_dropped(unit)) return io_ok;
    connection& c = unit_for_write(unit);
    record_.clear();
    format_free(items, record_);
    put_record(c, record_);
    return io_ok;
}

void io_system::note_read(const connection& c)
{
    last_unit_ = c.unit;
    last_record_ = c.record;
    if (last_name_ != c.name) last_name_ = c.name;
}

std::string io_system::last_read_place() const
{
    if (last_record_ == 0) return {};
    return "record " + std::to_string(last_record_) + " of file " + last_name_ + " (unit " + std::to_string(last_unit_) +
           ")";
}

// ---------------------------------------------------------------------------
// Services

namespace {

std::tm local_time(std::time_t t)
{
    std::tm tm{};
#ifdef _WIN32
    ::localtime_s(&tm, &t);
#else
    ::localtime_r(&t, &tm);
#endif
    return tm;
}

}  // namespace

std::string io_system::date_text() const
{
    const std::tm tm = local_time(std::time(nullptr));
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

std::string io_system::time_text() const
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::tm tm = local_time(system_clock::to_time_t(now));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

std::string io_system::argument(int n, std::size_t length, int& arg_length) const
{
    if (n < 1 || static_cast<std::size_t>(n) > args_.size()) {
        arg_length = 0;
        return std::string(length, ' ');
    }
    const std::string& a = args_[static_cast<std::size_t>(n - 1)];
    arg_length = static_cast<int>(a.size());
    return fixed_text(a, length);
}

}  // namespace dpx
