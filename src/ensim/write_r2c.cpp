// The r2c grid writer: the EnSim header of the result file and one block of
// grid rows per call.
#include <cctype>
#include <span>
#include <string>
#include <string_view>

#include "ensim/ensim.h"
#include "common/file_numbers.h"

namespace dpx {

namespace {

// The layout is built on the first call and shared by later ones, so the format text is parsed
// once and the returned reference stays good for the rest of the run.
const layout& line_format()
{
    static const layout f("(a40)");
    return f;
}

/// A 40-column header record holding `text` left-justified.
void put_line(io_system& io, int unit, std::string_view text)
{
    io.write(unit, line_format(), {padded_text<40>(text)});
}

/// The 20-column keyword text that begins a header record.
padded_text<20> keyword(std::string_view text) { return padded_text<20>(text); }

// Widening is a setting made on a finished layout, so a named object is built, changed and
// returned by value; that lets the table in row_format be filled in one initialiser.
layout widened(std::string_view text)
{
    layout f(text);
    f.widen_on_overflow();
    return f;
}

/// Layout of the grid rows for `format_index`; an index outside 0 … 12 takes
/// that of 7. A value too wide for an f field keeps its decimals in a wider
/// field rather than turning into asterisks.
const layout& row_format(int format_index)
{
    // The position in this array is the format code itself: 3 picks f6.3 and 11 picks f8.3.
    // Reordering entries would change the output of callers, and a new entry must also be given to
    // row_writer and to both range tests.
    static const layout formats[] = {
        widened("(9999(1x,f5.0))"),  widened("(9999(1x,f5.1))"), widened("(9999(1x,f5.2))"),
        widened("(9999(1x,f6.3))"),  widened("(9999(1x,f7.4))"), widened("(9999(1x,f8.5))"),
        widened("(9999(1x,f9.6))"),  widened("(9999(1x,e12.6))"), widened("(9999(1x,e10.3))"),
        widened("(9999(1x,f6.2))"),  widened("(9999(1x,f10.0))"), widened("(9999(1x,f8.3))"),
        widened("(9999(1x,f8.2))"),
    };
    return formats[format_index >= 0 && format_index <= 12 ? format_index : 7];
}

/// The writer of grid rows in the layout of `format_index`.
const real_rows& row_writer(int format_index)
{
    // Entry i is built from row_format(i), so the two tables must keep the same order and length.
    // The writers are made together on the first call, and later blocks reuse them.
    static const real_rows writers[] = {
        real_rows(row_format(0)), real_rows(row_format(1)), real_rows(row_format(2)),  real_rows(row_format(3)),
        real_rows(row_format(4)), real_rows(row_format(5)), real_rows(row_format(6)),  real_rows(row_format(7)),
        real_rows(row_format(8)), real_rows(row_format(9)), real_rows(row_format(10)), real_rows(row_format(11)),
        real_rows(row_format(12)),
    };
    // The range test repeats that of row_format because this array is indexed directly; -1 and 13
    // both end at entry 7, the e12.6 layout.
    return writers[format_index >= 0 && format_index <= 12 ? format_index : 7];
}

// Reports the same trouble twice, on message_unit and through print, before stopping. Callers rely
// on it not returning.
[[noreturn]] void mode_error(io_system& io)
{
    io.write_free(message_unit, {"Error: Programming error"});
    io.write_free(message_unit, {"Error: no_frames > 1  and  no_classes > 1"});
    io.write_free(message_unit, {"Error: This is not allowed"});
    io.write_free(message_unit, {"Error: Program aborted due to programming error"});
    io.print({"Programming error"});
    io.print({"no_frames > 1  and  no_classes > 1"});
    io.print({"This is not allowed"});
    io.print({});
    stop("Program aborted due to programming error");
}

[[noreturn]] void open_error(io_system& io, std::string_view file_name, int unit, int ios)
{
    const std::string name = fixed_text(file_name, 40);
    io.write_free(message_unit, {"Error: Unable to open file ", name});
    io.write_free(message_unit, {"Error: On unit ", unit});
    io.write_free(message_unit, {"Error: ios = ", ios});
    io.write_free(message_unit, {"Error: Possible cause(s):"});
    io.write_free(message_unit, {"Error: file in use by another application"});
    io.write_free(message_unit, {"Error: or target directory does not exist"});
    io.write_free(message_unit, {"Error: or New event files req", "`", "d for the new"});
    io.write_free(message_unit, {"Error: wind and temp. difference files"});
    io.write_free(message_unit, {"Error: Program aborted in write_r2c @ L83"});
    io.print({});
    io.print({"Unable to open file ", name});
    io.print({"On unit ", unit});
    io.print({"ios = ", ios});
    io.print({"Possible cause(s):"});
    io.print({"file in use by another application"});
    io.print({"or target directory does not exist"});
    io.print({"or New event files req", "`", "d for the new"});
    io.print({"wind and temp. difference files"});
    stop("in write_r2c @ L83");
}

// Opens the unit and leaves it open: the later write_block calls add to the same unit, and the
// last of them closes it. A header call therefore has to come before the blocks of a file.
void write_header(io_system& io, const file_name_table& fln, const r2c_output& out, const r2c_write& what)
{
    const int unit = what.file.unit;
    const int n = what.file.slot;
    static const layout text_value("(a20,10x,a40)");
    static const layout integer_value("(a20,i16)");
    static const layout real_value("(a20,f16.6)");
    static const layout two_texts("(a20,a10,2x,a10)");
    static const layout creation("(a20,a4,'-',a2,'-',a2,2x,a2,':',a2)");
    static const layout attribute("(a14,i5,a6,i5)");

    // The result takes the place of an earlier one only when it is whole:
    // until the run completes, its records go to a file beside it.
    const int ios = io.open(unit, fln(n), "replace", on_fail::report);
    // The open is asked to report a failure instead of dealing with it, so that the file name,
    // unit and status can be shown here. open_error does not return, hence no record below is
    // written to a unit that failed to open.
    if (ios != io_ok) {
        // The records below guess at the cause; a folder in the way is
        // certain.
        if (io.is_folder(fln(n)))
            io.print({"The result file " + std::string(trim_right(fln(n))) + " is a folder, not a file"});
        open_error(io, fln(n), unit, ios);
    }

    const r2c_out_header& h = out.header;
    // Cut or padded to ten columns once, so that the record written and the tests on the name
    // below work on the same text.
    const padded_text<10> projection(h.projection);
    const std::string date = io.date_text();
    const std::string time = io.time_text();
    // The views point into the two strings above, which must stay alive until the creation record
    // is written. That record slices them by position: the date as four, two and two characters,
    // the time as two and two, so a time beginning 0930 comes out as 09:30 with the colon supplied
    // by the layout.
    const std::string_view date_view = date;
    const std::string_view time_view = time;

    put_line(io, unit, "########################################");
    put_line(io, unit, ":FileType r2c  ASCII  EnSim 1.0");
    put_line(io, unit, "#");
    put_line(io, unit, "# DataType               2D Rect Cell");
    put_line(io, unit, "#");
    put_line(io, unit, ":Application             TALVIREN");
    put_line(io, unit, ":Version                 2.1.23");
    io.write(unit, text_value, {keyword(":WrittenBy"), padded_text<40>(h.writtenby)});
    io.write(unit, integer_value, {keyword(":Weight used"), out.weight_power});
    io.write(unit, creation,
             {keyword(":CreationDate"), date_view.substr(0, 4), date_view.substr(4, 2), date_view.substr(6, 2),
              time_view.substr(0, 2), time_view.substr(2, 2)});
    put_line(io, unit, "#");
    put_line(io, unit, "#---------------------------------------");
    put_line(io, unit, "#");
    io.write(unit, text_value, {keyword(":Name"), padded_text<40>(h.name)});
    put_line(io, unit, "#");
    io.write(unit, two_texts, {keyword(":Projection"), projection});
    // The projection is written as read; whether it carries an ellipsoid
    // and a zone does not depend on how its name is capitalised.
    const bool utm = starts_with_nocase(projection.view(), "UTM");
    // UTM gets both an ellipsoid and a zone, LatLong only an ellipsoid, and another projection
    // neither. Just the start of the name is compared, so text after it makes no difference.
    if (utm || starts_with_nocase(projection.view(), "LatLong"))
        io.write(unit, two_texts, {keyword(":Ellipsoid"), padded_text<10>(h.ellipsoid)});
    if (utm) io.write(unit, integer_value, {keyword(":Zone"), h.zone});
    put_line(io, unit, "#");
    io.write(unit, real_value, {keyword(":xOrigin"), h.xorigin});
    io.write(unit, real_value, {keyword(":yOrigin"), h.yorigin});
    put_line(io, unit, "#");
    io.write(unit, text_value, {keyword(":SourceFile"), padded_text<30>(h.sourcefile)});
    put_line(io, unit, "#");
    // The class number is written twice, as the attribute's index and as part of its name.
    // Counting starts at 1, and a class_count of 0 writes no attribute records.
    for (int c = 1; c <= what.class_count; ++c) io.write(unit, attribute, {":AttributeName", c, " Class", c});
    put_line(io, unit, "#");
    io.write(unit, integer_value, {keyword(":xCount"), h.xcount});
    io.write(unit, integer_value, {keyword(":yCount"), h.ycount});
    io.write(unit, real_value, {keyword(":xDelta"), h.xdelta});
    io.write(unit, real_value, {keyword(":yDelta"), h.ydelta});
    // With several frames the time belongs to each frame and stands in its :Frame record, so the
    // header gives a sample time only for a file of at most one frame.
    if (what.frame_count <= 1) {
        put_line(io, unit, "#");
        io.write(unit, two_texts,
                 {keyword(":SampleTime"), padded_text<10>(h.sample_date), padded_text<10>(h.sample_time)});
    }
    put_line(io, unit, "#");
    // A factor of exactly 0 counts as not given and leaves the record out.
    if (h.unitconversion != 0.0f) io.write(unit, real_value, {keyword(":UnitConversion"), h.unitconversion});
    if (text_equal(h.name, "Snow Water Equivalent"))
        io.write(unit, real_value, {keyword(":InitHeatDeficit"), h.initheatdeficit});
    put_line(io, unit, "#");
    // The comment goes out through a layout without a width, since put_line would hold it to 40
    // columns.
    if (!h.comment.empty()) {
        static const layout whole_line("(a)");
        io.write(unit, whole_line, {h.comment});
    }
    put_line(io, unit, ":EndHeader");
}

// Adds one frame or one class to the unit opened by write_header, and closes the unit after the
// last one. The counts in `what` must stay the same over all calls for a file, because they decide
// which call is the last.
void write_block(io_system& io, const file_name_table& fln, const r2c_output& out, const r2c_write& what)
{
    const int unit = what.file.unit;
    const int n = what.file.slot;
    const int no_frames = what.frame_count;
    const int no_classes = what.class_count;
    const int frame_no = what.frame;
    const int class_no = what.class_number;
    static const layout frame(
        "(a6,2i10,3x,'\"',i4,'/',i2.2,'/',i2.2,1x,i2.2,':00:00.000\"',2x,a5,2i5,2x,a5)");
    static const layout end_frame("(a9)");

    const r2c_out_header& h = out.header;
    const real_grid& grid = out.outarray;
    // Checked before anything of the block is written. A grid larger than the header is accepted
    // and only its leading rows and columns are used; a 10 x 8 grid under a 10 x 9 header stops
    // the run, since row.first(9) would reach past the row.
    if (h.ycount > 0 && h.xcount > 0 && (grid.rows < h.ycount || grid.cols < h.xcount))
        stop_failure("write_r2c: the grid for " + std::string(trim_right(fln(n))) + " has " +
                     std::to_string(grid.rows) + " x " + std::to_string(grid.cols) + " cells, its header " +
                     std::to_string(h.ycount) + " x " + std::to_string(h.xcount));

    // A block is a frame when it has a frame number and class number 0; otherwise it holds the
    // values of a class and gets no frame records.
    const bool frame_mode = frame_no > 0 && class_no == 0;
    if (frame_mode && no_frames > 1)
        io.write(unit, frame,
                 {":Frame", frame_no, frame_no, h.frame_year, h.frame_month, h.frame_day, h.frame_hour});

    const real_rows& rows = row_writer(what.row_format);
    // A negative count is taken as 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    const std::size_t xcount = h.xcount > 0 ? static_cast<std::size_t>(h.xcount) : 0;
    // Rows are gathered into blocks of about 1,048,576 characters to save write calls. The size is
    // tested after a row is added, so a block may exceed this by part of a row.
    constexpr std::size_t block_size = 1 << 20;
    std::string block;
    for (int row = 1; row <= h.ycount; ++row) {
        // Grid rows count from 1. With no columns the grid is not touched, and an empty span is
        // passed for each row.
        const std::span<const float> values =
            xcount > 0 ? grid.row(row).first(xcount) : std::span<const float>{};
        rows.append(block, values);
        // The same string is filled again by the next rows, so this relies on write_records
        // leaving it empty; rows left in it would be written twice.
        if (block.size() >= block_size) io.write_records(unit, block);
    }
    if (!block.empty()) io.write_records(unit, block);

    if (frame_mode) io.write(unit, end_frame, {":EndFrame"});

    // Both counts must be reached. With 24 frames and no classes, frame 24 with class 0 closes the
    // file; with 5 classes and no frames, class 5 with frame 0 does.
    if (frame_no >= no_frames && class_no >= no_classes) {
        io.close(unit, "keep");
        const std::string name = fixed_text(fln(n), 72);
        // Progress is given in frames whenever frame_count is above 0, otherwise in classes.
        const int done = no_frames > 0 ? frame_no : class_no;
        const int of = no_frames > 0 ? no_frames : no_classes;
        io.write_free(info_unit, {"Closed unit ", unit, " Filename=  ", name, "fr #", done, of});
        io.write_free(message_unit, {"Info: Closed unit ", unit, " Filename= ", name, "fr #", done, of});
    }
}

}  // namespace

void write_r2c(io_system& io, const file_name_table& fln, const r2c_output& out, const r2c_write& what)
{
    // Tested before the unit is opened or written to. A count of 1 beside a larger one is allowed;
    // only two counts above 1 are refused.
    if (what.frame_count > 1 && what.class_count > 1) mode_error(io);
    // One entry point serves both stages: a caller makes a header call first, then one call per
    // frame or class in rising order, as the block with the highest number closes the file.
    if (what.header())
        write_header(io, fln, out, what);
    else
        write_block(io, fln, out, what);
}

}  // namespace dpx
