// Records in: whole lines, records under a layout, and where the last
// record read came from.
#include <algorithm>
#include <cstring>
#include <string>

#include "connection.h"
#include "format_engine.h"

namespace dpx {

using namespace detail;

// Cuts a connection's data into records and hands them to the caller as whole lines or under a
// layout. Both ways of reading go through take_record, which moves the position past one line and
// raises the record count; its result is a view into the connection's data, without the newline or
// a carriage return before it. A last line with no newline still counts as a record. After each
// record note_read stores its place, so a later message can name it through last_read_place.
bool detail::take_record(io_system::connection& c, std::string_view& rec)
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

int io_system::read_line(int unit, std::string& line, on_fail f)
{
    std::size_t used = line.size();  // the whole line may hold text
    return read_line(unit, line, used, f);
}

// On entry `used` says how far the line before filled `line`; on return it is the length of the
// text just stored. A record longer than `line` is cut to its size, and at the end of the file
// neither is changed here.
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
    // With `used` 7 and a new record of 4 characters, only positions 4 to 6 are blanked. This
    // relies on everything from `used` on being blank already.
    if (dirty > n) std::fill(line.data() + n, line.data() + dirty, ' ');
    used = n;
    return io_ok;
}

int io_system::read(int unit, const layout& fmt, std::initializer_list<in_item> items, on_fail f)
{
    using fk = layout::field::kind;
    connection& c = unit_for_read(unit);

    // The handler that walk_layout drives: it keeps the place in the item list and the column in
    // the current record together, and `status` carries a failure out of the walk.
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
            // A record may be shorter than its layout: with "12345" and width 3, the takes give
            // "123", "45" and then nothing. The column moves the full width regardless, so later
            // fields keep their places.
            std::string_view s = col < rec.size() ? rec.substr(col, w) : std::string_view();
            col += w;
            return s;
        }
        bool has_item()
        {
            // A loop rather than a single step, so that items with no elements are passed over
            // too.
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
                // Blanks inside the field go as well, so "1 2" is read as 12, and a field that is
                // blank or beyond the record's end becomes 0.
                for (char ch : take(static_cast<std::size_t>(fd.width)))
                    if (ch != ' ') scratch += ch;
                if (scratch.empty()) scratch = "0";
                // One field fills one element, so an array is narrowed to its current element;
                // passing it whole would make the free reader want a value for each.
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
    // The first record is taken before the walk, so a read with an empty item list still uses up
    // one record.
    if (!r.fetch())
        return fail(f, io_end, &c, [&] { return "end of file reading record " + std::to_string(c.record + 1); });
    walk_layout(fmt, r);
    if (r.status == io_end) return fail(f, io_end, &c, "end of file in the middle of a record list");
    if (r.status != io_ok) return fail(f, r.status, nullptr, [&] { return "input error in " + last_read_place(); });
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
    // take_record raises the count before note_read stores it, so 0 here stands for no record read
    // yet.
    if (last_record_ == 0) return {};
    return "record " + std::to_string(last_record_) + " of file " + last_name_ + " (unit " + std::to_string(last_unit_) +
           ")";
}

}  // namespace dpx
