// Numbered units over files and the console: connecting, disconnecting,
// positioning, and records out.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "background_writer.h"
#include "connection.h"
#include "format_engine.h"
#include "host_files.h"

namespace dpx {

using namespace detail;

namespace {

#ifdef _WIN32
/// What Windows means by refusing a file it has: read-only, or held open.
constexpr std::string_view held_file_hint = "; is it read-only, or is it open in another program?";
#endif

// A file's buffer goes to the system when it holds this much: small enough
// that a block is still in the caches when the system copies it (blocks of a
// megabyte made the copy cost twice what copying one buffer over and over
// costs), large enough that a system call carries hundreds of records.
constexpr std::size_t flush_size = 1 << 18;
// The room a file's buffer takes with its first record.
constexpr std::size_t first_buffer_size = 4096;

// Text files saved by some editors start with a byte-order mark. The UTF-8
// one is dropped: the records follow it. UTF-16 text reads as no record the
// readers know, so the run stops and says what the file is.
void skip_byte_order_mark(io_system::connection& c)
{
    const std::string_view start(c.data.data(), std::min<std::size_t>(c.data.size(), 3));
    if (start == "\xEF\xBB\xBF") {
        c.data.erase(0, 3);
    } else if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) {
        stop_failure("Program aborted in dpx: " + c.name + " is UTF-16 text; save it as ANSI or UTF-8");
    }
}

}  // namespace

std::string write_failure(int error)
{
    if (error == ENOSPC) return "the disk is full";
    return std::strerror(error);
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
    // nothing may be thrown any more. A file opened "replace" that is still
    // connected was not completed: the earlier file stays.
    for (auto& entry : units_) {
        const int error = write_out(*entry.second);
        if (entry.second->replace) end_replacement(*entry.second, error, false);
    }
}

// Ends a connection opened "replace", written out already (`error`: the
// errno of a write that failed, 0 when every record went through): puts its
// temporary file in the place of the earlier one when `put_in_place`,
// removes it otherwise. Returns what went wrong, empty when nothing did.
std::string io_system::end_replacement(connection& c, int error, bool put_in_place)
{
    const bool written = error == 0;
    c.replace = false;
    std::error_code ec;
    const bool earlier = c.memory ? c.memory->files.contains(c.target_key) : std::filesystem::exists(c.target, ec);
    const std::string kept = earlier ? "; the earlier file was kept" : "; no file was made";
    if (written && put_in_place) {
        if (c.memory) {
            auto file = c.memory->files.extract(c.key);
            c.memory->files[c.target_key] = std::move(file.mapped());
            return {};
        }
        const std::error_code moved = replace_file(c.path, c.target);
        if (!moved) return {};
        std::filesystem::remove(c.path, ec);
        std::string hint;
#ifdef _WIN32
        // Access denied (5) or a sharing violation (32): the file is
        // read-only, or another program (a spreadsheet, an editor) holds it.
        if (moved.value() == 5 || moved.value() == 32) hint = held_file_hint;
#endif
        return "dpx: cannot put " + c.describe() + " in place: " + moved.message() + kept + hint;
    }
    if (c.memory)
        c.memory->files.erase(c.key);
    else
        std::filesystem::remove(c.path, ec);
    if (!written) return "dpx: write error on " + c.describe() + ": " + write_failure(error) + kept;
    if (put_in_place) return {};
    return "dpx: " + c.describe() + " was not completed" + kept;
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

bool io_system::is_folder(std::string_view file_name) const
{
    if (clean_name(file_name).empty()) return false;
    if (memory_) {
        std::string key;
        return in_memory_folder(file_name, key) && memory_entry(*memory_, key) == entry::folder;
    }
    std::error_code ec;
    return std::filesystem::is_directory(host_path(file_name), ec);
}

void io_system::remove_stale_temporaries(std::string_view file_name)
{
    if (memory_ || discard_writes_ || clean_name(file_name).empty()) return;
    detail::remove_stale_temporaries(host_path(file_name).parent_path());
}

bool io_system::lock_work_folder(std::string_view lock_name, long long& holder)
{
    holder = 0;
    if (memory_) return true;
    return work_lock_.try_take(work_dir_ / std::string(lock_name), holder) != file_lock::outcome::held;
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
        }
        if (text_equal(status, "replace") && !discard_writes_) {
            c->replace = true;
            c->target_key = c->key;
            c->key = temporary_key(c->target_key);
            memory_->files[c->key].clear();
        } else if (e == entry::none && !discard_writes_) {
            memory_->files[c->key];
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
    } else if (text_equal(status, "replace") && !discard_writes_) {
        // The earlier file is not touched: the records go to a new file
        // beside it.
        c->replace = true;
        c->target = c->path;
        c->path = temporary_path(c->target);
        detail::remove_stale_temporaries(c->target.parent_path());
        std::FILE* fp = open_host_file(c->path, "wb");
        if (!fp) return refuse(write_failure(errno));
        std::fclose(fp);
    } else if (!present && !discard_writes_) {
        std::FILE* fp = open_host_file(c->path, "wb");
        if (!fp) return refuse(write_failure(errno));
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
    const int error = write_out(c);
    if (c.replace) {
        const bool keep = !text_equal(status, "delete");
        std::string problem = end_replacement(c, error, keep);
        if (!keep && !error) problem.clear();  // dropped on purpose
        units_.erase(it);
        if (!problem.empty()) stop_failure(std::move(problem));
        return;
    }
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
    if (error)
        stop_failure("dpx: write error on unit " + std::to_string(unit) + ", file " + name + ": " +
                     write_failure(error));
}

void io_system::close_all(run_end end)
{
    console_.flush();
    std::string failed;      // the first connection whose records were lost
    std::string unfinished;  // files opened "replace" left as they were
    for (auto& entry : units_) {
        connection& c = *entry.second;
        const int error = write_out(c);
        if (c.replace) {
            const std::string problem = end_replacement(c, error, end == run_end::completed);
            if (!problem.empty()) unfinished += (unfinished.empty() ? "" : "\n") + problem;
        } else if (error && failed.empty()) {
            failed = "dpx: write error on " + c.describe() + ": " + write_failure(error);
        }
    }
    units_.clear();
    if (!failed.empty() && !unfinished.empty()) failed += '\n';
    if (!failed.empty() || !unfinished.empty()) stop_failure(failed + unfinished);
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
            std::string why = write_failure(errno);
#ifdef _WIN32
            // Windows refuses alike a read-only file and one that another
            // program (a spreadsheet, an editor) holds open.
            if (errno == EACCES) why += held_file_hint;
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
        skip_byte_order_mark(*c);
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
        if (const int error = write_out(*c))
            stop_failure("dpx: write error on " + c->describe() + ": " + write_failure(error));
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

}  // namespace dpx
