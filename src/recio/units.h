// Numbered units over files and the console: the record layer's one entry
// for everything a run writes or reads.
//
// Everything a run writes or reads goes through one `io_system`, so a test can
// build its own over a temporary folder and a string stream and see every
// record.
#pragma once

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "recio/host_process.h"
#include "recio/items.h"
#include "recio/layout.h"
#include "recio/memory_folder.h"
#include "recio/stops.h"

namespace dpx {

/// Status of an operation: 0 success, negative end of file, positive error.
constexpr int io_ok = 0;
constexpr int io_end = -1;
constexpr int io_error = 1;

/// What an operation does when it fails: stop the program with the layer's
/// message, or return the status to the caller.
enum class on_fail { stop, report };

/// The console unit of free-format records (it has no number); formatted
/// records on unit 6 go to the console too.
constexpr int console_unit = -1;

/// What a write that failed with the errno value `error` says of it: "the
/// disk is full" when there was no room, else the system's text.
std::string write_failure(int error);

/// How the run ended, for close_all(): whether files opened "replace" are
/// complete and take the place of the earlier ones.
enum class run_end { stopped, completed };

class io_system {
public:
    /// `work_dir`: folder that relative file names start from. `console`:
    /// where console records go (a stream without a buffer silences them). `args`: the command-line arguments after
    /// the program name.
    io_system(std::filesystem::path work_dir, std::ostream& console, std::vector<std::string> args = {});
    /// The same over `folder`, which must outlive the system: every file is
    /// read from it and written to it.
    io_system(memory_folder& folder, std::ostream& console, std::vector<std::string> args = {});
    ~io_system();
    io_system(const io_system&) = delete;
    io_system& operator=(const io_system&) = delete;

    // -- connections -------------------------------------------------------
    /// Connects `file_name` (back-slashes taken as separators, trailing blanks
    /// ignored, found as host_path finds it) to `unit`. status "old": the file must exist; "unknown": a
    /// missing file is created. "replace": the records go to a temporary
    /// file beside it (".NAME.tmp-PID"), which takes the place of the file
    /// only when the unit is closed "keep" (or by close_all with
    /// run_end::completed) after every record was written; until then, and
    /// on any failure, the earlier file stays as it was. Returns the status.
    int open(int unit, std::string_view file_name, std::string_view status, on_fail f = on_fail::stop);
    /// Disconnects `unit`; status "keep" or "delete". A unit opened
    /// "replace" and closed "delete" leaves the earlier file as it was.
    void close(int unit, std::string_view status = "keep");
    /// Whether something named `file_name` exists (a folder too: opening it
    /// as a file then fails).
    bool exists(std::string_view file_name) const;
    /// Whether `file_name` names a folder.
    bool is_folder(std::string_view file_name) const;
    bool is_connected(int unit) const;
    /// The name of the file connected to `unit` as the program gave it;
    /// empty for the console or an unconnected unit.
    std::string unit_file(int unit) const;
    void rewind(int unit);
    void backspace(int unit);
    /// Writes out and disconnects every unit, keeping the files. A unit
    /// opened "replace" and still connected takes the earlier file's place
    /// only when `end` is run_end::completed; after a stop the earlier file
    /// stays as it was, and the failure this reports says so.
    void close_all(run_end end = run_end::stopped);
    /// The host path a file name maps to. A name that does not exist as
    /// written is looked up part by part without regard to case; a part that
    /// fits nothing stays as written (a file to be created keeps its name).
    /// Stops the run when a part fits more than one entry of its folder.
    /// Over a memory folder: the name within the folder (empty when the
    /// name leads outside it).
    std::filesystem::path host_path(std::string_view file_name) const;
    /// From now on, records written to any unit but the console go nowhere:
    /// no file is created, truncated, written or deleted, the default file
    /// of an unopened unit included. Reading is unchanged. For a run that
    /// must write nothing, such as a scratch run inside a computation.
    void discard_file_writes() { discard_writes_ = true; }
    /// Removes the temporary files (".NAME.tmp-PID", see open) that
    /// processes no longer running left in the folder of `file_name`; a
    /// file opened "replace" does so in its folder. Nothing over a memory
    /// folder, or once file writes are discarded.
    void remove_stale_temporaries(std::string_view file_name);
    /// Takes the lock that lets one run at a time write in the work folder:
    /// an advisory lock on its file `lock_name` (made when missing, left in
    /// place, holding the id of the process that last took it), held until
    /// the system is destroyed or the process ends. False when another
    /// process holds it; `holder` then receives that process's id, 0 when
    /// not known. Where no lock can be had (a memory folder, a folder that
    /// cannot be written, a file system without locks) the run goes on
    /// without one: true.
    bool lock_work_folder(std::string_view lock_name, long long& holder);
    /// From now on the layer acts as when the system cannot start the
    /// thread that writes blocks in the background: each block is written
    /// at once instead. For tests of that path.
    void refuse_writer_thread() { refuse_writer_thread_ = true; }
    /// Whether two file names name the same file: the same text once
    /// back-slashes are taken as separators and leading blanks and "./" are
    /// dropped, or two names of one existing file.
    bool same_file(std::string_view a, std::string_view b) const;
    /// The file a unit that no step opened is connected to.
    static std::string default_file(int unit);

    // -- formatted records ---------------------------------------------------
    int write(int unit, const layout& fmt, std::initializer_list<out_item> items, on_fail f = on_fail::stop);
    int read(int unit, const layout& fmt, std::initializer_list<in_item> items, on_fail f = on_fail::stop);

    // -- free-format records -------------------------------------------------
    /// One free-format record on the console.
    void print(std::initializer_list<out_item> items) { write_free(console_unit, items); }
    int write_free(int unit, std::initializer_list<out_item> items, on_fail f = on_fail::stop);
    /// Reads a free-format item list from `unit`, over as many records as it
    /// takes.
    int read_free(int unit, std::initializer_list<in_item> items, on_fail f = on_fail::stop);
    /// Reads a free-format item list out of `text`. A failure names the
    /// record the text came from (the last record read from a unit).
    int read_free_text(std::string_view text, std::initializer_list<in_item> items, on_fail f = on_fail::stop);

    /// Appends `records` to `unit`: whole records, each ended by
    /// `record_end`, as `real_rows` and `format_free` build them. They follow
    /// the records written before and go out in large writes, the system's
    /// copy overlapping the caller's formatting of the next block. `records`
    /// is left empty; its storage may be swapped with the layer's buffers,
    /// so a caller that reuses it allocates nothing once they are grown.
    void write_records(int unit, std::string& records);

    /// Reads the next record whole (layout (a)) into `line`, padded or cut
    /// to the length `line` has. A CR before the line end is dropped.
    int read_line(int unit, std::string& line, on_fail f = on_fail::stop);
    /// As read_line, for a `line` of which only the first `used` characters
    /// may be other than blanks, as this form leaves it: only those are
    /// blanked again. `used` becomes the length of the record in `line`.
    int read_line(int unit, std::string& line, std::size_t& used, on_fail f = on_fail::stop);

    // -- services ------------------------------------------------------------
    /// Date as CCYYMMDD.
    std::string date_text() const;
    /// Time as hhmmss.sss.
    std::string time_text() const;
    /// Argument n (from 1) as text padded or cut to `length` characters;
    /// `arg_length` receives its real length (0 when absent).
    std::string argument(int n, std::size_t length, int& arg_length) const;

    /// Where the last record read came from: "record N of file X (unit U)",
    /// empty before the first read. Messages about a value taken out of
    /// that record name it this way.
    std::string last_read_place() const;
    /// The number of the last record read (from 1), 0 before the first.
    long long last_read_record() const { return last_record_; }
    /// How the last free-format read stood in its records: how many it
    /// took beyond the first; once it completed its list, whether a slash
    /// ended the list early, and whether its last record held further items
    /// after the list (a slash and what follows it, or separators alone,
    /// are none).
    struct free_read_extent {
        int records = 0;
        bool ended_by_slash = false;
        bool items_left = false;
    };
    const free_read_extent& last_free_read() const { return last_free_read_; }

    /// The console stream.
    std::ostream& console() { return console_; }

    struct connection;
    class background_writer;

private:
    connection& unit_for_write(int unit);
    connection& unit_for_read(int unit);
    connection* find(int unit);
    const connection* find(int unit) const;
    int fail(on_fail f, int status, const connection* c, std::string_view what);
    /// As fail(), with the message made by `what()` only for a stop: a
    /// reader that reports the failure to its caller never shows it.
    template <class Make, class = std::enable_if_t<std::is_invocable_v<Make&>>>
    int fail(on_fail f, int status, const connection* c, Make&& what)
    {
        if (f == on_fail::report) return status;
        return fail(f, status, c, std::string_view(what()));
    }
    int read_free_impl(connection* c, std::string_view text, std::initializer_list<in_item> items, on_fail f);
    void put_record(connection& c, std::string_view record);
    void hand_over(connection& c);
    int write_out(connection& c);
    void note_read(const connection& c);
    std::string end_replacement(connection& c, int error, bool put_in_place);
    bool in_memory_folder(std::string_view file_name, std::string& key) const;
    // A console stream without a buffer drops every record: they are not
    // even formatted.
    bool console_dropped(int unit) const { return (unit == console_unit || unit == 6) && !console_.rdbuf(); }

    std::filesystem::path work_dir_;
    memory_folder* memory_ = nullptr;  // files in memory instead of on disk
    std::ostream& console_;
    std::vector<std::string> args_;
    std::map<int, std::unique_ptr<connection>> units_;
    std::unique_ptr<connection> console_conn_;
    std::string record_;                       // reused output record
    bool discard_writes_ = false;              // file records go nowhere
    bool refuse_writer_thread_ = false;        // blocks are written at once
    std::unique_ptr<background_writer> writer_;  // started by the first full buffer
    file_lock work_lock_;                        // one run at a time in the work folder
    // the last record read: its unit, file and number
    int last_unit_ = 0;
    long long last_record_ = 0;
    std::string last_name_;
    free_read_extent last_free_read_;
};

}  // namespace dpx
