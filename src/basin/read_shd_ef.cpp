// Watershed file reader: the header of the watershed r2c file, its own
// keywords on top of the generic r2c ones, and the attribute data blocks.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "basin/basin.h"
#include "common/file_numbers.h"

namespace dpx {

namespace {

// The [[noreturn]] promise rests on stop() ending the run. read_shd_ef goes straight on to its
// next check after this call, so a stop() that came back would be undefined behaviour here and in
// the other report functions.
[[noreturn]] void report_file_missing(io_system& io, const std::string& file_name)
{
    io.print({});
    io.print({"Fatal error"});
    io.print({trim_right(file_name), " file not found"});
    io.print({"not found. Please check the event\\event.evt file"});
    io.print({"for correct keyword and/or file name"});
    io.print({});
    stop("Program aborted in read_shd_ef @ 1301");
}

[[noreturn]] void report_old_format(io_system& io)
{
    io.print({"Old format shd files not accepted"});
    io.print({"Please create EF ????_shd.r2c files & rerun"});
    stop("Program aborted in read_shd_ef @ 994");
}

// The warning goes out twice through one layout, to the console records and through `echo` to the
// information file, so both carry the same text. A name shorter than 40 characters is taken whole.
[[noreturn]] void report_open_failed(io_system& io, const file_echo& echo, const std::string& file_name, int n,
                                     int status)
{
    static const layout warning_layout("(' Warning: Error opening or reading fln:',a30)");
    const std::string_view first40 = std::string_view(file_name).substr(0, 40);
    io.print({});
    io.print({"Problems in file", n, first40});
    io.write(console_records_unit, warning_layout, {first40});
    echo.write(info_unit, warning_layout, {first40});
    io.print({"iostat code =", status});
    stop("program aborted in read_shed_ef @ 130");
}

// Prints both numbers that failed the comparison, the debug grid first, so that the user can see
// which header value to change.
[[noreturn]] void report_debug_grid_outside(io_system& io, const shd_header& header)
{
    io.print({"debug grid is outside the watershed"});
    io.print({"This can happen if:"});
    io.print({"     You chose the wrong number or"});
    io.print({"     You are using a subwatershed"});
    io.print({"Please edit the shd file so"});
    io.print({"DebugGridNumber < NumGridsInBasin"});
    io.print({header.debuggridno, header.numgridsinbasin});
    io.print({});
    stop("Program aborted in read_shd_ef @ 244");
}

// Reads the header lines up to ":endheader", or up to and including the
// first line that is neither blank, a comment nor a keyword line.
void read_header(io_system& io, const std::string& file_name, shd_header& header, int unit)
{
    static const layout text_layout("(a)");
    static const layout two_texts_layout("(2a)");

    std::string line(header_line_length, ' ');
    std::string keyword(header_word_length, ' ');
    std::size_t used = 1;  // of the line, past which it holds only blanks
    // The loop tests the line read before, and at the start there is none. A '#' in its place
    // counts as a comment and lets the first read happen.
    line[0] = '#';
    bool end_of_header = false;
    // Looks only at the `used` part, since the rest of the buffer is known to be blank.
    const auto blank_line = [&] { return len_trim(std::string_view(line).substr(0, used)) == 0; };
    while (!end_of_header && (line[0] == '#' || line[0] == ':' || blank_line())) {
        const int status = io.read_line(unit, line, used, on_fail::report);
        // A negative status is the end of the file, reached before any line closed the header; a
        // positive one is a read error. Both end the run, as the grid's size might still be unset.
        if (status < 0) {
            io.write(console_records_unit, text_layout, {"ERROR: Premature EndOfFile encountered"});
            stop(" Stopped in read_shed_ef");
        }
        if (status > 0)
            stop_failure("Error reading the header of the watershed file " + std::string(trim_right(file_name)));
        std::string_view value;
        const int length = take_keyword_line(line, used, keyword, value);
        // Comments, blank lines and data lines all arrive here. The first two keep the loop going,
        // while a data line fails its test and so ends the header.
        if (length == 0) continue;  // the loop's test decides what other lines mean
        if (text_equal(keyword, ":endheader")) {
            // Only a negative result, a missing or refused value, is fatal. An unknown keyword
            // returns 0 and is passed over without a message.
            end_of_header = true;
        } else if (parse_shd_keyword(io, header, keyword, length, value) < 0) {
            io.write(console_records_unit, two_texts_layout, {"ERROR parsing ", trim_right(file_name)});
            io.write(console_records_unit, two_texts_layout, {"   in line: ", trim_right(line)});
            stop(" Stopped in read_shed_ef");
        }
    }
}

}  // namespace

// Expects the unit to stand just after the header, where read_header leaves it. Blocks are read in
// the order of the header's attributes, and the values go into those same attribute entries.
void read_attribute_blocks(io_system& io, shd_header& header, int xcount, int ycount, int unit)
{
    std::string first(12, ' ');
    io.read_line(unit, first);
    // The line was read only to look at its first character. Stepping back lets the first block
    // read it again, as its comment line or as row 1.
    io.backspace(unit);
    // This one look decides for the whole file: either a comment line is skipped ahead of each
    // block, or none is.
    const bool skip_comment = first[0] == '#';

    ensim_header& ensim = header.r2c.ensim;
    // The smaller of the two keeps the index within the vector when the declared count and the
    // stored entries differ. A count of zero or below reads no block.
    const int blocks = std::min(ensim.attribute_count, static_cast<int>(ensim.attributes.size()));
    const std::size_t cells = element_count(ycount, xcount);
    // A negative xcount becomes 0 here, since casting it would give a huge row length.
    const std::size_t row_length = xcount > 0 ? static_cast<std::size_t>(xcount) : 0;
    std::string scratch(12, ' ');

    for (int k = 1; k <= blocks; ++k) {
        attribute_info& attribute = ensim.attributes[static_cast<std::size_t>(k - 1)];
        if (!try_create(attribute.values, cells)) {
            stop_failure("Cannot create the values of attribute " + std::to_string(k) + " (" +
                         std::string(trim_right(attribute.name)) + ") of the watershed file " + io.unit_file(unit) +
                         ": " + std::to_string(ycount) + " rows of " + std::to_string(xcount) + " values");
        }

        if (skip_comment) io.read_free(unit, {scratch});
        for (int j = 1; j <= ycount; ++j) {
            if (row_length == 0) {
                // A grid without columns is refused once it has been read;
                // its rows are lines of nothing.
                if (io.read_line(unit, scratch, on_fail::report) < 0) break;
                continue;
            }
            // Values are read straight into their place in the row-major array. With xcount 4, row
            // 3 starts at 2 * 4 = 8 and fills 8 to 11, the same place grid_geometry::index(1, 3)
            // gives.
            const std::span<float> row(attribute.values.data() + static_cast<std::size_t>(j - 1) * row_length,
                                       row_length);
            // A row cut short or holding a word that is no number would leave
            // cells that no value was read for.
            if (io.read_free(unit, {row}, on_fail::report) != io_ok)
                stop("Program aborted in dpx: the watershed file " + std::string(trim_right(io.unit_file(unit))) +
                     " cannot be read in attribute " + std::to_string(k) + " (" +
                     std::string(trim_right(attribute.name)) + "), row " + std::to_string(j));
        }
    }
}

// The order matters. The header is reset before any line is parsed into it, the name is checked
// before the file is opened, and the grid is filled from the finished header because its counts
// size the attribute blocks. Each failed check ends the run, so a normal return means that every
// step went through.
void read_shd_ef(io_system& io, const file_name_table& fln, shd_header& header, watershed_grid& grid,
                 numbered_file file, file_echo echo)
{
    const int unit = file.unit;
    const int n = file.slot;
    init_shd_header(header);
    const std::string& file_name = fln(n);
    if (!io.exists(trim_right(file_name))) report_file_missing(io, file_name);
    if (!is_r2c_name(file_name)) report_old_format(io);
    const int status = io.open(unit, file_name, "old", on_fail::report);
    if (status != 0) report_open_failed(io, echo, file_name, n, status);

    read_header(io, file_name, header, unit);
    grid.fill_from(header);
    // Tested before the blocks are read, so a bad debug grid number stops the run without reading
    // the data.
    if (header.debuggridno > header.numgridsinbasin) report_debug_grid_outside(io, header);
    read_attribute_blocks(io, header, grid.xcount, grid.ycount, unit);
}

int parse_shd_keyword(io_system& io, shd_header& header, std::string_view keyword, int keyword_length,
                      std::string_view value_text)
{
    // The watershed keywords; any other is one of the generic r2c ones, or none.
    static constexpr std::string_view names[] = {
        ":sourcefilename", ":nominalgridsize_al", ":contourinterval",
        ":classcount", ":elevconversion", ":numriverclasses",
        ":totalnumofgrids", ":numgridsinbasin", ":debuggridno",
    };
    const std::string_view key = keyword_text(keyword, keyword_length);
    // The position found here also picks the target below. For ":classcount" it is 3, and
    // targets[3] is header.classcount.
    const auto at = std::find(std::begin(names), std::end(names), key);
    if (at != std::end(names)) {
        line_head head;
        // A keyword without a value returns -1, on which read_header prints the line and stops.
        if (split_line(value_text, head) == 0) return -1;
        // The fields, in the order of the names.
        const in_item targets[] = {
            header.sourcefilename, header.nominalgridsize_al, header.contourinterval,
            header.classcount, header.elevconversion, header.numriverclasses,
            header.totalnumofgrids, header.numgridsinbasin, header.debuggridno,
        };
        // Catches a name added without its field, or the reverse, at compile time. It compares
        // lengths only, so two entries in a different order would still compile and store values
        // in the wrong fields.
        static_assert(std::size(targets) == std::size(names));
        // Only the first word of the value is read; further words on the line are ignored.
        io.read_free_text(head.word(), {targets[at - std::begin(names)]});
        return 1;
    }
    return parse_r2c_keyword(io, header.r2c, keyword, keyword_length, value_text);
}

}  // namespace dpx
