// Record I/O layer: numbered units over files and the console, formatted and
// free-format records, blank-padded texts, stops, date and time, the command
// line and guarded array creation.
//
// Everything a run writes or reads goes through one `io_system`, so a test can
// build its own over a temporary folder and a string stream and see every
// record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <new>
#include <stdexcept>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace dpx {

// ---------------------------------------------------------------------------
// Stops

/// A stop of the program. Thrown where the program stops, caught only by the
/// entry, which prints `text` and returns `exit_status`.
struct program_stop {
    std::string text;
    int exit_status = 1;
};

/// Stops the program with `text`: exit status 0 for "Normal ending", else 1.
[[noreturn]] void stop(std::string_view text);

/// Ends the program with exit status 0 and no stop text, after an answer
/// (help, version) that is not a run.
[[noreturn]] void stop_silently();

/// Stops the program with a failure of the record layer itself (status 1).
[[noreturn]] void stop_failure(std::string text);

// ---------------------------------------------------------------------------
// Blank-padded texts. A fixed-length text is a std::string whose size is its
// length; unused characters are blanks.

/// `s` padded with blanks or cut to `length` characters.
std::string fixed_text(std::string_view s, std::size_t length);

/// `text` padded with blanks or cut to N characters, held in place: a
/// fixed_text for one record item, made without the heap.
template <std::size_t N>
class padded_text {
public:
    explicit padded_text(std::string_view text)
    {
        const std::size_t n = text.size() < N ? text.size() : N;
        std::memcpy(chars_, text.data(), n);
        std::memset(chars_ + n, ' ', N - n);
    }
    std::string_view view() const { return {chars_, N}; }

private:
    char chars_[N];
};

/// Assigns `src` to `dst`, padding or cutting to the length `dst` already has.
void assign_text(std::string& dst, std::string_view src);

/// Length without trailing blanks.
std::size_t len_trim(std::string_view s);

/// `s` without trailing blanks.
std::string_view trim_right(std::string_view s);

/// Comparison with the shorter text padded by blanks.
bool text_equal(std::string_view a, std::string_view b);

/// Moves the text left over its leading blanks, padding on the right.
void adjust_left(std::string& s);
/// As adjust_left(s), for a text that holds only blanks past `used`:
/// returns the length the text then uses (0 for a blank text).
std::size_t adjust_left(std::string& s, std::size_t used);

/// 1-based position of `sub` in `s`, 0 when absent.
std::size_t text_index(std::string_view s, std::string_view sub);

// ---------------------------------------------------------------------------
// Dynamic arrays

/// Number of elements of a rows x cols array: 0 when either is not positive,
/// SIZE_MAX when the product does not fit.
std::size_t element_count(long long rows, long long cols);

/// Largest array the layer will try to create, in bytes: the memory the
/// system can still give, less what the arrays made before may still take
/// as they are written, so that a request that could never fit, alone or
/// beside the arrays made before it, fails cleanly instead of exhausting the
/// machine. The environment variable DPX_ARRAY_LIMIT_MB, when it holds a
/// positive whole number of MiB, is the limit instead (a harness or a shared
/// machine that must spend less).
std::size_t max_array_bytes();

/// Whether an array of `count` elements of `element_size` bytes stays within
/// max_array_bytes(). An array of up to one MiB (the least limit the
/// environment can set) always fits and costs no system call; for a larger
/// one the system is asked for the memory already in RAM only when the
/// answer depends on it.
bool array_fits(std::size_t count, std::size_t element_size);

/// An array of `n` elements of a plain type that start as zero bytes. The
/// storage comes from the system as untouched zero pages, so creating even a
/// huge array costs nothing until its elements are written: memory goes
/// only to the pages a run writes. A copy writes every element.
template <class T>
class zeroed_array {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    zeroed_array() = default;
    zeroed_array(const zeroed_array& o)
    {
        if (!allocate(o.n_)) throw std::bad_alloc();
        if (n_) std::memcpy(p_, o.p_, n_ * sizeof(T));
    }
    zeroed_array& operator=(const zeroed_array& o)
    {
        if (this != &o) *this = zeroed_array(o);
        return *this;
    }
    zeroed_array(zeroed_array&& o) noexcept : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)) {}
    zeroed_array& operator=(zeroed_array&& o) noexcept
    {
        if (this != &o) {
            release();
            p_ = std::exchange(o.p_, nullptr);
            n_ = std::exchange(o.n_, 0);
        }
        return *this;
    }
    ~zeroed_array() { std::free(p_); }

    /// Frees the elements; the array is empty afterwards.
    void release()
    {
        std::free(p_);
        p_ = nullptr;
        n_ = 0;
    }
    /// Replaces the elements by `n` zero elements; false, leaving the array
    /// empty, when the system cannot give them.
    bool allocate(std::size_t n)
    {
        release();
        if (n == 0) return true;
        // calloc takes a large block straight from the system as fresh
        // mappings, which read as zeros without being written.
        p_ = static_cast<T*>(std::calloc(n, sizeof(T)));
        if (!p_) return false;
        n_ = n;
        return true;
    }

    T* data() { return p_; }
    const T* data() const { return p_; }
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    T* begin() { return p_; }
    T* end() { return p_ + n_; }
    const T* begin() const { return p_; }
    const T* end() const { return p_ + n_; }
    T& operator[](std::size_t i) { return p_[i]; }
    const T& operator[](std::size_t i) const { return p_[i]; }
    T& front() { return p_[0]; }
    const T& front() const { return p_[0]; }
    T& back() { return p_[n_ - 1]; }
    const T& back() const { return p_[n_ - 1]; }

private:
    T* p_ = nullptr;
    std::size_t n_ = 0;
};

/// Creates `a` with `n` zero elements. Returns false, leaving `a` empty,
/// when the array cannot be created (too large for this machine or out of
/// memory).
template <class T>
bool try_create(zeroed_array<T>& a, std::size_t n);

/// Resizes `v` to `n` elements set to `fill`. Returns false, leaving `v`
/// empty, when the array cannot be created (too large for this machine or
/// out of memory).
template <class T>
bool try_create(std::vector<T>& v, std::size_t n, const T& fill = T{});

/// Makes room for `n` elements in `v`, keeping what it holds. False, with
/// `v` unchanged, when the room cannot be had.
template <class T>
bool try_reserve(std::vector<T>& v, std::size_t n);

/// Resizes `v` to `n` elements, keeping what it holds (new elements are
/// value-initialised). False, with `v` unchanged, when it cannot grow.
template <class T>
bool try_resize(std::vector<T>& v, std::size_t n);

/// A grid of 32-bit reals, `rows` x `cols`, indexed from 1, row index first.
struct real_grid {
    int rows = 0;
    int cols = 0;
    zeroed_array<float> data;

    /// Creates the grid with every element 0. False when it cannot be made.
    bool create(int rows_, int cols_);
    float& operator()(int row, int col) { return data[index(row, col)]; }
    float operator()(int row, int col) const { return data[index(row, col)]; }
    /// The elements of one row, columns 1 … cols.
    std::span<float> row(int r) { return {data.data() + index(r, 1), static_cast<std::size_t>(cols)}; }
    std::span<const float> row(int r) const { return {data.data() + index(r, 1), static_cast<std::size_t>(cols)}; }

private:
    std::size_t index(int row, int col) const
    {
        return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(col - 1);
    }
};

// ---------------------------------------------------------------------------
// Items of a record

/// One item written to a record: an integer, a 32-bit real, a text, or a run
/// of reals or integers that counts as one item per element.
struct out_item {
    enum class kind { integer, real, text, reals, integers };
    kind k;
    long long i = 0;
    float r = 0;
    std::string_view s;
    std::span<const float> rs;
    std::span<const int> is;

    out_item(int v) : k(kind::integer), i(v) {}
    out_item(long long v) : k(kind::integer), i(v) {}
    out_item(float v) : k(kind::real), r(v) {}
    out_item(std::string_view v) : k(kind::text), s(v) {}
    out_item(const char* v) : k(kind::text), s(v) {}
    out_item(const std::string& v) : k(kind::text), s(v) {}
    template <std::size_t N>
    out_item(const padded_text<N>& v) : k(kind::text), s(v.view()) {}
    out_item(std::span<const float> v) : k(kind::reals), rs(v) {}
    out_item(std::span<float> v) : k(kind::reals), rs(v) {}
    out_item(std::span<const int> v) : k(kind::integers), is(v) {}

    /// Number of values this item stands for.
    std::size_t count() const
    {
        return k == kind::reals ? rs.size() : k == kind::integers ? is.size() : 1;
    }
};

/// One variable a record is read into. A text variable keeps its length:
/// what is read is padded or cut to it. A char variable takes one character.
/// A span of reals counts as one item per element.
struct in_item {
    enum class kind { integer, real, text, character, reals };
    kind k;
    int* i = nullptr;
    float* r = nullptr;
    std::string* s = nullptr;
    char* c = nullptr;
    std::span<float> rs;

    in_item(int& v) : k(kind::integer), i(&v) {}
    in_item(float& v) : k(kind::real), r(&v) {}
    in_item(std::string& v) : k(kind::text), s(&v) {}
    in_item(char& v) : k(kind::character), c(&v) {}
    in_item(std::span<float> v) : k(kind::reals), rs(v) {}

    std::size_t count() const { return k == kind::reals ? rs.size() : 1; }
};

// ---------------------------------------------------------------------------
// Layouts (edit-descriptor lists)

/// A layout such as "(a20,10x,a40)" or "(9999(1x,f5.1))", parsed once.
/// Descriptors: aw, a, iw, iw.m, fw.d, ew.d, nx, /, quoted literals and
/// n(...) groups. Input takes a, aw, iw, fw.d, ew.d, nx and /.
class layout {
public:
    /// Parses `text`; a layout the layer cannot read is a programming error
    /// and stops the program.
    explicit layout(std::string_view text);

    /// When set, a real too wide for its f field is written with the same
    /// decimals in the least width that holds it, instead of asterisks.
    layout& widen_on_overflow(bool on = true)
    {
        widen_ = on;
        return *this;
    }

    struct field {
        enum class kind { text, integer, fixed, expo, skip, slash, literal, group_open, group_close };
        kind k = kind::text;
        int width = 0;   // 0 for `a` without width
        int digits = 0;  // d of fw.d and ew.d, m of iw.m (-1 when absent)
        int repeat = 1;  // groups: repeat count; data fields: expanded already
        int match = 0;   // groups: index of the matching parenthesis
        std::string literal{};

        static field of(kind k_)
        {
            field f;
            f.k = k_;
            return f;
        }
    };

    const std::vector<field>& fields() const { return fields_; }
    bool widens() const { return widen_; }
    /// Index of the field where format reversion starts.
    std::size_t reversion_start() const { return reversion_; }
    /// The layout as it was written.
    std::string_view text() const { return text_; }

private:
    std::string text_;
    std::vector<field> fields_;
    std::size_t reversion_ = 0;
    bool widen_ = false;
};

/// Appends the records `items` make under `fmt` to `records` (one string per
/// record). Used by units and internal writes alike.
void format_records(const layout& fmt, std::initializer_list<out_item> items, std::vector<std::string>& records);

/// Writes `items` under `fmt` into a single text (the first record).
std::string write_text(const layout& fmt, std::initializer_list<out_item> items);

/// Appends one free-format record of `items` to `record`.
void format_free(std::initializer_list<out_item> items, std::string& record);

// ---------------------------------------------------------------------------
// Blocks of records

/// The characters that end a record in the files the layer writes, as the
/// system's own programs end their lines. A block of records handed to
/// `io_system::write_records` ends each record with it.
#ifdef _WIN32
inline constexpr std::string_view record_end = "\r\n";
#else
inline constexpr std::string_view record_end = "\n";
#endif

/// Rows of reals written straight into a block of records, each row exactly
/// as `io_system::write` writes it under the layout the writer was made
/// from: "(n<field>)" or "(n(mx,<field>))" with <field> one fw.d or ew.d.
/// Each row starts a record and goes on to further records after n values.
/// The fields f5.2 over 0 … 1 and f5.1 over -99 … 999 are built by a
/// dedicated path (no layout walk, no allocation, a table per value); every
/// other field and value takes the layer's general editors.
class real_rows {
public:
    /// Takes the shape of `fmt`; any other layout is a programming error and
    /// stops the program.
    explicit real_rows(const layout& fmt);

    /// Appends the records of one row of `values` to `block`, each ended by
    /// `record_end`. An empty row is one empty record.
    void append(std::string& block, std::span<const float> values) const;

private:
    enum class path { hundredths, tenths, fixed, expo };
    path path_ = path::fixed;
    std::size_t per_record_ = 1;  // values per record
    std::size_t gap_ = 0;         // blanks before each field
    int width_ = 0;
    int decimals_ = 0;
    bool widen_ = false;
};

// ---------------------------------------------------------------------------
// Units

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

/// A folder held in memory: each file's name within the folder ('/' between
/// folder names, no "." or ".." parts) and its bytes. A folder exists when
/// some file lies in it. An `io_system` made over a memory folder reads its
/// files from here and writes them here, and touches nothing on disk; a file
/// name that leads outside the folder (absolute, or up past its top) names
/// no file there.
struct memory_folder {
    std::map<std::string, std::string, std::less<>> files;
};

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
    /// missing file is created. Returns the status.
    int open(int unit, std::string_view file_name, std::string_view status, on_fail f = on_fail::stop);
    /// Disconnects `unit`; status "keep" or "delete".
    void close(int unit, std::string_view status = "keep");
    /// Whether something named `file_name` exists (a folder too: opening it
    /// as a file then fails).
    bool exists(std::string_view file_name) const;
    bool is_connected(int unit) const;
    /// The name of the file connected to `unit` as the program gave it;
    /// empty for the console or an unconnected unit.
    std::string unit_file(int unit) const;
    void rewind(int unit);
    void backspace(int unit);
    /// Writes out and disconnects every unit, keeping the files.
    void close_all();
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
    /// reads a project with the readers but writes elsewhere itself.
    void discard_file_writes() { discard_writes_ = true; }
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
    bool write_out(connection& c);
    void note_read(const connection& c);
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
    std::unique_ptr<background_writer> writer_;  // started by the first full buffer
    // the last record read: its unit, file and number
    int last_unit_ = 0;
    long long last_record_ = 0;
    std::string last_name_;
};

template <class T>
bool try_create(std::vector<T>& v, std::size_t n, const T& fill)
{
    v.clear();
    if (!array_fits(n, sizeof(T))) return false;
    try {
        v.assign(n, fill);
    } catch (const std::bad_alloc&) {
        v.clear();
        v.shrink_to_fit();
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

template <class T>
bool try_create(zeroed_array<T>& a, std::size_t n)
{
    a.release();
    if (!array_fits(n, sizeof(T))) return false;
    return a.allocate(n);
}

template <class T>
bool try_reserve(std::vector<T>& v, std::size_t n)
{
    if (n <= v.capacity()) return true;
    if (!array_fits(n, sizeof(T))) return false;
    try {
        v.reserve(n);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

template <class T>
bool try_resize(std::vector<T>& v, std::size_t n)
{
    if (!try_reserve(v, n)) return false;
    v.resize(n);
    return true;
}

}  // namespace dpx
