// The r2c grid writer: header text and its conditions, the row formats, class
// and frame blocks, the close records, the mode error and the open failure.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ensim/ensim.h"
#include "event/event.h"
#include "recio/recio.h"
#include "test_folder.h"

namespace {

using dpx::assign_text;
using dpx::fixed_text;

/// A writer with its own folder; unit 51 and the message unit go to
/// info.txt and messages.txt there.
struct writer_env {
    // dir and con stand before io because members are built in declaration order and io takes
    // both. Destruction runs the other way, so io goes while its folder and its console stream
    // still exist.
    dpx::test_folder dir;
    std::ostringstream con;
    dpx::io_system io{dir.path(), con};
    dpx::event_state ev;
    dpx::r2c_output out;

    writer_env()
    {
        EXPECT_TRUE(ev.fln.create());
        ev.fln.set(dpx::result_slot, "out.r2c");
        io.open(51, "info.txt", "unknown");
        io.open(98, "messages.txt", "unknown");
        dpx::r2c_out_header& h = out.header;
        assign_text(h.writtenby, "dpx.exe");
        assign_text(h.name, "Snow Water Equivalent");
        assign_text(h.sourcefile, "snow1\\20180301_crs.pt2");
        assign_text(h.projection, "UTM");
        assign_text(h.ellipsoid, "NAD83");
        h.zone = 14;
        h.xorigin = 500000.0f;
        h.yorigin = 5400000.0f;
        h.xdelta = 1000.0f;
        h.ydelta = 1000.0f;
        h.xcount = 3;
        h.ycount = 2;
        h.unitconversion = 1.0f;
        h.initheatdeficit = 0.0f;
        assign_text(h.sample_date, "2018/03/01");
        // The two leading blanks belong to the value. The :SampleTime record in header_text shows
        // four blanks between date and time, and these are two of them.
        assign_text(h.sample_time, "  06:00:00");
        h.frame_year = 2018;
        h.frame_month = 3;
        h.frame_day = 1;
        h.frame_hour = 6;
        // Has to follow xcount and ycount, because set_grid takes the size of the grid from the
        // header.
        set_grid(0.0f);
    }

    /// outarray of the header's size with every cell `v`.
    void set_grid(float v)
    {
        // Rows come first, then columns. A test that changes xcount or ycount must create the grid
        // again, as the one made by the constructor keeps its 2 by 3 size.
        EXPECT_TRUE(out.outarray.create(out.header.ycount, out.header.xcount));
        for (float& x : out.outarray.data) x = v;
    }

    // With frame_no and class_no both 0 the call writes the header; a nonzero number writes one
    // block of outarray, and a class or frame number equal to its count also closes the unit.
    // Format 1 gives one decimal in six columns, so 2.0 becomes "   2.0".
    void call(int no_frames, int no_classes, int frame_no, int class_no, int format_index = 1)
    {
        dpx::write_r2c(io, ev.fln, out,
                       {.file = {dpx::result_unit, dpx::result_slot},
                        .frame_count = no_frames,
                        .class_count = no_classes,
                        .frame = frame_no,
                        .class_number = class_no,
                        .row_format = format_index});
    }

    /// Closes every unit and returns the records of `name`.
    std::vector<std::string> lines(const char* name)
    {
        io.close_all(dpx::run_end::completed);  // the result is put in place only when the run completes
        std::vector<std::string> v;
        std::istringstream in(dir.read(name));
        for (std::string s; std::getline(in, s);) v.push_back(s);
        return v;
    }
};

std::string pad(std::string_view s, std::size_t width) { return fixed_text(s, width); }

// s must not be longer than width, since the difference is unsigned and would wrap to a huge
// count. For example "14" in 16 columns gets 14 blanks, and "5400000.000000" gets 2.
std::string rjust(std::string_view s, std::size_t width) { return std::string(width - s.size(), ' ') + std::string(s); }

/// The records after ":EndHeader".
std::vector<std::string> body(const std::vector<std::string>& lines)
{
    // A prefix is enough because the record is padded with trailing blanks. The copy starts one
    // record further on, and is empty when the header ends the file, which the case without
    // classes relies on.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].starts_with(":EndHeader")) return {lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.end()};
    ADD_FAILURE() << "no :EndHeader";
    return {};
}

TEST(write_r2c, header_text)
{
    writer_env env;
    // The date is taken on both sides of the call because midnight may pass in between. Either day
    // is then accepted for the creation record.
    const std::string date_before = env.io.date_text();
    env.call(0, 2, 0, 0);
    const std::string date_after = env.io.date_text();
    EXPECT_TRUE(env.io.is_connected(dpx::result_unit));
    std::vector<std::string> got = env.lines("out.r2c");

    // The creation time is checked for its shape and date only.
    ASSERT_GT(got.size(), 9u);
    const std::string creation = got[9];
    EXPECT_TRUE(std::regex_match(creation, std::regex(":CreationDate       \\d{4}-\\d\\d-\\d\\d  \\d\\d:\\d\\d")))
        << creation;
    // The keyword and its blanks fill columns 0 to 19, so the year is at 20, the month at 25 and
    // the day at 28, with the dashes at 24 and 27 left out. 2018-03-01 would give 20180301, the
    // form expected from date_text.
    const std::string date = creation.substr(20, 4) + creation.substr(25, 2) + creation.substr(28, 2);
    EXPECT_TRUE(date == date_before || date == date_after) << creation;
    got[9] = ":CreationDate";

    // Keyword texts fill 20 columns; numbers stand right-justified in 16.
    const std::string hash = pad("#", 40);
    const std::vector<std::string> want = {
        "########################################",
        ":FileType r2c  ASCII  EnSim 1.0         ",
        hash,
        "# DataType               2D Rect Cell   ",
        hash,
        ":Application             TALVIREN       ",
        ":Version                 2.1.23         ",
        pad(":WrittenBy", 30) + pad("dpx.exe", 40),
        pad(":Weight used", 20) + rjust("2", 16),
        ":CreationDate",
        hash,
        "#---------------------------------------",
        hash,
        pad(":Name", 30) + pad("Snow Water Equivalent", 40),
        hash,
        pad(":Projection", 20) + "UTM       ",
        pad(":Ellipsoid", 20) + "NAD83     ",
        pad(":Zone", 20) + rjust("14", 16),
        hash,
        pad(":xOrigin", 20) + rjust("500000.000000", 16),
        pad(":yOrigin", 20) + rjust("5400000.000000", 16),
        hash,
        pad(":SourceFile", 40) + pad("snow1\\20180301_crs.pt2", 30),
        hash,
        ":AttributeName    1 Class    1",
        ":AttributeName    2 Class    2",
        hash,
        pad(":xCount", 20) + rjust("3", 16),
        pad(":yCount", 20) + rjust("2", 16),
        pad(":xDelta", 20) + rjust("1000.000000", 16),
        pad(":yDelta", 20) + rjust("1000.000000", 16),
        hash,
        pad(":SampleTime", 20) + "2018/03/01    06:00:00",
        hash,
        pad(":UnitConversion", 20) + rjust("1.000000", 16),
        pad(":InitHeatDeficit", 20) + rjust("0.000000", 16),
        hash,
        ":EndHeader                              ",
    };
    EXPECT_EQ(got, want);
}

// Each case starts from the header of writer_env, and its flags tell which optional records should
// appear. UTM keeps the zone, LatLong drops it, and CARTESIAN drops ellipsoid and zone. A zero
// conversion drops its record while -2.5 keeps it, another grid name drops the heat deficit, and
// two frames drop the sample time.
TEST(write_r2c, header_conditions)
{
    struct {
        const char* name;
        const char* projection;
        const char* grid_name;
        float unitconversion;
        int no_frames;
        bool ellipsoid, zone, sample_time, unit_conversion, heat_deficit;
    } cases[] = {
        {"UTM", "UTM", "Snow Water Equivalent", 1.0f, 0, true, true, true, true, true},
        {"LatLong", "LatLong", "Snow Water Equivalent", 1.0f, 0, true, false, true, true, true},
        // the projection's capitals do not decide what it carries
        {"latlong in lower case", "latlong", "Snow Water Equivalent", 1.0f, 0, true, false, true, true, true},
        {"LATLONG in capitals", "LATLONG", "Snow Water Equivalent", 1.0f, 0, true, false, true, true, true},
        {"utm in lower case", "utm", "Snow Water Equivalent", 1.0f, 0, true, true, true, true, true},
        {"Cartesian", "CARTESIAN", "Snow Water Equivalent", 1.0f, 0, false, false, true, true, true},
        {"zero unit conversion", "UTM", "Snow Water Equivalent", 0.0f, 0, true, true, true, false, true},
        {"negative unit conversion", "UTM", "Snow Water Equivalent", -2.5f, 1, true, true, true, true, true},
        {"another grid name", "UTM", "Temperature", 1.0f, 0, true, true, true, true, false},
        {"frames", "UTM", "Snow Water Equivalent", 1.0f, 2, true, true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writer_env env;
        assign_text(env.out.header.projection, c.projection);
        assign_text(env.out.header.name, c.grid_name);
        env.out.header.unitconversion = c.unitconversion;
        env.call(c.no_frames, 0, 0, 0);
        const std::vector<std::string> got = env.lines("out.r2c");
        auto has = [&](const std::string& start) {
            for (const std::string& s : got)
                if (s.starts_with(start)) return true;
            return false;
        };
        EXPECT_EQ(has(":Ellipsoid "), c.ellipsoid);
        EXPECT_TRUE(has(pad(":Projection", 20) + fixed_text(c.projection, 10)));
        EXPECT_EQ(has(":Zone "), c.zone);
        EXPECT_EQ(has(":SampleTime "), c.sample_time);
        EXPECT_EQ(has(":UnitConversion "), c.unit_conversion);
        EXPECT_EQ(has(":InitHeatDeficit "), c.heat_deficit);
        if (c.unitconversion == -2.5f) {
            EXPECT_TRUE(has(pad(":UnitConversion", 20) + rjust("-2.500000", 16)));
        }
        // Without the sample time its "#" goes too: one "#" between the
        // deltas and the rest.
        std::size_t y = 0;
        while (y < got.size() && !got[y].starts_with(":yDelta")) ++y;
        // If no :yDelta record was found, y equals the size, and this ends the test before the two
        // reads that follow.
        ASSERT_LT(y + 2, got.size());
        EXPECT_EQ(got[y + 1], pad("#", 40));
        EXPECT_EQ(got[y + 2].starts_with(":SampleTime"), c.sample_time);
    }
}

TEST(write_r2c, row_formats)
{
    // Index 1 shows where rounding decides the width: 999.94 becomes 999.9 and fits five columns,
    // while 999.96 becomes 1000.0, needs six and pushes the rest of the row to the right. Indexes
    // 13 and -1 give the same text for 1.0 as index 7.
    struct {
        int format_index;
        std::vector<float> values;
        const char* row;
    } cases[] = {
        {0, {12.4f, 0.4f, -3.6f}, "   12.    0.   -4."},
        // Too wide for f5.1: same decimals, least width, still after one blank.
        {1, {0.04f, 999.94f, -99.94f, 999.96f, -99.96f, 1234.5f}, "   0.0 999.9 -99.9 1000.0 -100.0 1234.5"},
        {2, {1.234f, -0.5f, 0.001f, 123.456f}, "  1.23 -0.50  0.00 123.46"},
        {3, {3.14159f}, "  3.142"},
        {4, {3.14159f}, "  3.1416"},
        {5, {3.14159f}, "  3.14159"},
        {6, {0.5f}, "  0.500000"},
        {7, {1.0f, 12345.678f}, " 0.100000E+01 0.123457E+05"},
        {8, {1.0f}, "  0.100E+01"},
        {9, {3.14159f, -12.5f}, "   3.14 -12.50"},
        {10, {12345.6f}, "     12346."},
        {11, {3.14159f}, "    3.142"},
        {12, {-3.14159f}, "    -3.14"},
        {13, {1.0f}, " 0.100000E+01"},
        {-1, {1.0f}, " 0.100000E+01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("format index " + std::to_string(c.format_index));
        writer_env env;
        env.out.header.xcount = static_cast<int>(c.values.size());
        env.out.header.ycount = 1;
        ASSERT_TRUE(env.out.outarray.create(1, env.out.header.xcount));
        std::copy(c.values.begin(), c.values.end(), env.out.outarray.data.begin());
        // Opening the unit by hand lets the data call run without a header call before it, so the
        // file holds nothing but the row. Class 1 of 1 is the last class, so the call also closes
        // the unit and the file can be read at once.
        env.io.open(dpx::result_unit, "out.r2c", "unknown");
        env.call(0, 1, 0, 1, c.format_index);
        EXPECT_EQ(env.dir.read("out.r2c"), std::string(c.row) + "\n");
    }
}

TEST(write_r2c, long_rows_continue_on_further_records)
{
    writer_env env;
    env.out.header.xcount = 10001;
    env.out.header.ycount = 2;
    env.set_grid(0.0f);
    env.io.open(dpx::result_unit, "out.r2c", "unknown");
    env.call(0, 1, 0, 1);
    // A record takes at most 9999 values, so 10001 columns give one record of 9999 and one of the
    // remaining 2. The second grid row starts on a new record rather than filling up the short
    // one, which makes four records for two rows.
    std::string full, rest = "   0.0   0.0";
    for (int k = 0; k < 9999; ++k) full += "   0.0";
    EXPECT_EQ(env.lines("out.r2c"), (std::vector<std::string>{full, rest, full, rest}));
}

TEST(write_r2c, class_blocks_and_close)
{
    const std::string name72 = pad("out.r2c", 72);
    struct {
        const char* name;
        int no_classes;
        std::vector<int> classes;        // class_no of each data call
        // Runs parallel to classes. The unit closes when the class number reaches the count, not
        // after a number of calls: class 1 written twice with a count of 2 leaves it open, and
        // class 3 closes it at once.
        std::vector<bool> open_after;    // unit 266 still connected after each call
        const char* pair;                // "fr #" pair of the close records, "" when not closed
    } cases[] = {
        {"classes 1, 1 again and 2", 2, {1, 1, 2}, {true, true, false}, " 2 2"},
        {"a class above the count", 2, {3}, {false}, " 3 2"},
        {"no classes: the header only, left open", 0, {}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writer_env env;
        env.call(0, c.no_classes, 0, 0);
        std::vector<std::string> want_body;
        for (std::size_t k = 0; k < c.classes.size(); ++k) {
            // Each call gets its own value, so a block that is lost or out of order shows in the
            // body. 0.5, 1.5 and 2.5 have exact binary forms, which lets the choice of row below
            // compare with ==.
            const float v = static_cast<float>(k) + 0.5f;
            env.set_grid(v);
            env.call(0, c.no_classes, 0, c.classes[k]);
            EXPECT_EQ(env.io.is_connected(dpx::result_unit), c.open_after[k]) << "call " << k + 1;
            const std::string row = v == 0.5f ? "   0.5   0.5   0.5" : v == 1.5f ? "   1.5   1.5   1.5" : "   2.5   2.5   2.5";
            // ycount is 2, so each call adds the same row twice. A repeated class 1 adds a second
            // block and does not replace the first.
            want_body.insert(want_body.end(), {row, row});
        }
        if (c.classes.empty()) {
            EXPECT_TRUE(env.io.is_connected(dpx::result_unit));
        }
        EXPECT_EQ(body(env.lines("out.r2c")), want_body);
        const std::string info = env.dir.read("info.txt");
        const std::string messages = env.dir.read("messages.txt");
        // The pair holds the class number and the class count of the closing call, as in "3 2" for
        // the class above the count. An empty text means that the writer did not close the unit
        // itself, and closing through close_all leaves no close record in either file.
        if (*c.pair) {
            EXPECT_EQ(info, " Closed unit 266 Filename=  " + name72 + "fr #" + c.pair + "\n");
            EXPECT_EQ(messages, " Info: Closed unit 266 Filename= " + name72 + "fr #" + c.pair + "\n");
        } else {
            EXPECT_EQ(info, "");
            EXPECT_EQ(messages, "");
        }
    }
}

TEST(write_r2c, frame_blocks)
{
    writer_env env;
    env.out.header.ycount = 1;
    env.set_grid(2.0f);
    env.call(3, 0, 0, 0);
    env.call(3, 0, 1, 0);
    EXPECT_TRUE(env.io.is_connected(dpx::result_unit));
    // The frame's date and hour are taken from the header at each call, so a caller moves them on
    // between frames. Frame 3 comes straight after frame 1 here: its number equals the count of 3,
    // and that alone closes the unit.
    env.out.header.frame_hour = 12;
    env.call(3, 0, 3, 0);
    EXPECT_FALSE(env.io.is_connected(dpx::result_unit));
    const std::vector<std::string> want = {
        ":Frame         1         1   \"2018/03/01 06:00:00.000\"", "   2.0   2.0   2.0", ":EndFrame",
        ":Frame         3         3   \"2018/03/01 12:00:00.000\"", "   2.0   2.0   2.0", ":EndFrame",
    };
    EXPECT_EQ(body(env.lines("out.r2c")), want);
    EXPECT_EQ(env.dir.read("info.txt"), " Closed unit 266 Filename=  " + pad("out.r2c", 72) + "fr # 3 3\n");

    // A single frame has no :Frame record but still ends with :EndFrame.
    writer_env one;
    one.out.header.ycount = 1;
    one.set_grid(2.0f);
    one.call(1, 0, 0, 0);
    one.call(1, 0, 1, 0);
    EXPECT_FALSE(one.io.is_connected(dpx::result_unit));
    EXPECT_EQ(body(one.lines("out.r2c")), (std::vector<std::string>{"   2.0   2.0   2.0", ":EndFrame"}));
}

TEST(write_r2c, frames_and_classes_together_stop)
{
    writer_env env;
    try {
        env.call(2, 2, 0, 0);
        ADD_FAILURE() << "no stop";
    } catch (const dpx::program_stop& s) {
        EXPECT_EQ(s.text, "Program aborted due to programming error");
    }
    EXPECT_EQ(env.con.str(), " Programming error\n no_frames > 1  and  no_classes > 1\n This is not allowed\n \n");
    // Closes the message unit before its file is read. The file repeats the console lines with an
    // Error prefix, leaves out the blank last one and adds the stop text, which the console does
    // not show.
    env.io.close_all();
    EXPECT_EQ(env.dir.read("messages.txt"),
              " Error: Programming error\n Error: no_frames > 1  and  no_classes > 1\n"
              " Error: This is not allowed\n Error: Program aborted due to programming error\n");
    EXPECT_FALSE(env.io.is_connected(dpx::result_unit));
}

TEST(write_r2c, open_failure_stops)
{
    writer_env env;
    env.ev.fln.set(dpx::result_slot, "no_such_folder\\out.r2c");
    try {
        env.call(0, 1, 0, 0);
        ADD_FAILURE() << "no stop";
    } catch (const dpx::program_stop& s) {
        EXPECT_EQ(s.text, "in write_r2c @ L83");
        EXPECT_EQ(s.exit_status, 1);
    }
    const std::string name40 = pad("no_such_folder\\out.r2c", 40);
    std::vector<std::string> console;
    std::istringstream in(env.con.str());
    for (std::string s; std::getline(in, s);) console.push_back(s);
    ASSERT_GT(console.size(), 3u) << env.con.str();
    // The status is the record layer's own positive number.
    EXPECT_TRUE(std::regex_match(console[3], std::regex(" ios = [1-9][0-9]*"))) << console[3];
    // " ios = " is 7 characters long, so this takes the number alone. Both expected lists reuse
    // it, which checks the rest of the text without fixing a status that may differ between
    // systems.
    const std::string ios = console[3].substr(7);
    EXPECT_EQ(console, (std::vector<std::string>{
                           " ",
                           " Unable to open file " + name40,
                           " On unit 266",
                           " ios = " + ios,
                           " Possible cause(s):",
                           " file in use by another application",
                           " or target directory does not exist",
                           " or New event files req`d for the new",
                           " wind and temp. difference files",
                       }));
    // The message file lacks the blank first console line, puts Error before the others and ends
    // with the stop text as an extra record.
    EXPECT_EQ(env.lines("messages.txt"), (std::vector<std::string>{
                                             " Error: Unable to open file " + name40,
                                             " Error: On unit 266",
                                             " Error: ios = " + ios,
                                             " Error: Possible cause(s):",
                                             " Error: file in use by another application",
                                             " Error: or target directory does not exist",
                                             " Error: or New event files req`d for the new",
                                             " Error: wind and temp. difference files",
                                             " Error: Program aborted in write_r2c @ L83",
                                         }));
}

}  // namespace
