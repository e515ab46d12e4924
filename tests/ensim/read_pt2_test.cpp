// Snow-course point file reader: console and information-file records, the
// header rules, the station records and the stops.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "ensim/ensim.h"
#include "event/event.h"
#include "recio/recio.h"
#include "test_folder.h"

namespace {

/// What one call of read_pt2 left behind.
struct pt2_run {
    std::string console;
    // Text of dpx_info.txt, read back after the io_system has closed it.
    std::string info;
    dpx::station_table table;
    dpx::pt2_values values;
    // When this is true, table and values may hold just what was filled in before the stop, so
    // tests look at this flag first.
    bool stopped = false;
    // Meaningful only when stopped is true; otherwise it is a default-constructed object.
    dpx::program_stop stop;
};

/// Writes `content` as snow1\x_crs.pt2 (unless `pt2_name` names another
/// file), runs read_pt2 with the watershed's `classcount`, its echo in the
/// information file, and keeps the console, the information file and the
/// table.
pt2_run read_file(const std::string& content, int classcount, const std::string& pt2_name = "snow1\\x_crs.pt2",
                  bool write_it = true)
{
    // A new folder for each call, so no file of an earlier case can be found by a later one.
    const dpx::test_folder dir;
    pt2_run r;
    std::ostringstream con;
    {
        // Lives in an inner block so that the object is gone, and its files with it, before the
        // console text and the information file are collected below.
        dpx::io_system io(dir.path(), con);
        dpx::event_state ev;
        EXPECT_TRUE(ev.fln.create());
        // Slot 35 holds the name that read_pt2 opens, and the same number appears in its "Opened
        // file name 35" record. The list of names has to be created before a slot is set.
        ev.fln.set(35, pt2_name);
        if (write_it) dir.write(pt2_name, content);
        // Opened before the call because the echo of the station records goes to this file while
        // read_pt2 runs.
        io.open(51, "dpx_info.txt", "unknown");
        try {
            // The table and the values are filled in place, so whatever was read before a stop
            // remains visible in r. The 0.0f is the radius of influence that the console reports
            // as "par file rad_influence= 0.0".
            dpx::read_pt2(io, ev, classcount, 0.0f, r.table, r.values, dpx::file_echo(io));
        } catch (const dpx::program_stop& s) {
            r.stopped = true;
            r.stop = s;
        }
        // Placed after the catch so that it runs for a stopped read as well; the information file
        // must be complete on disk before dir.read.
        io.close_all();
    }
    r.console = con.str();
    r.info = dir.read("dpx_info.txt");
    return r;
}

/// One free-format record as the console and the information file show it.
std::string rec(const std::string& s) { return " " + s + "\n"; }
/// A header line as echoed: the 72-character line.
std::string echo(const std::string& s) { return rec(dpx::fixed_text(s, 72)); }

// Stands before the column number that is reported after an :AttributeName line, on the console
// and in the information file alike.
const std::string blanks20(20, ' ');

// Stations and classes count from 1 in swe(), while the returned vector counts from 0: class 1 is
// at index 0. With a classcount of 0 the result is empty.
std::vector<float> swe_of(const dpx::station_table& t, int station)
{
    std::vector<float> v;
    for (int c = 1; c <= t.classcount; ++c) v.push_back(t.swe(station, c));
    return v;
}

TEST(read_pt2, records_of_a_survey)
{
    // CR LF line ends, a quoted name with blanks cut to 12 characters, words
    // after a record's last value, commas, a record over two lines, and one
    // class of the watershed that the file has no column for.
    const pt2_run r = read_file(":FileType pt2 ASCII EnSim 1.0\r\n"
                                "# snow survey, Bow headwaters\r\n"
                                ":Projection UTM\r\n"
                                ":UnitConversion 2.5\r\n"
                                ":InitHeatDeficit 3.0\r\n"
                                ":AttributeName 1 Forest\r\n"
                                ":AttributeName 2 Open\r\n"
                                ":EndHeader\r\n"
                                "612500.0 5690100.0 \"Bow Summit Upper\" 110.0 -1.0 trailing words\r\n"
                                "612750.5,5690800.0,Crowfoot,\r\n"
                                "1250.0 , 1300.0 / words after a slash\r\n",
                                3);
    ASSERT_FALSE(r.stopped) << r.stop.text;

    // The console repeats the header, comment lines included, but no station records. A CR at a
    // line's end does not show up in the 72-character echo.
    EXPECT_EQ(r.console, rec("Opened file name 35 " + dpx::fixed_text("snow1\\x_crs.pt2", 40)) + rec("") +
                             rec("filetype=pt2") + rec("") + echo(":FileType pt2 ASCII EnSim 1.0") +
                             echo("# snow survey, Bow headwaters") + echo(":Projection UTM") +
                             echo(":UnitConversion 2.5") + echo(":InitHeatDeficit 3.0") +
                             echo(":AttributeName 1 Forest") + rec(blanks20 + "1") + echo(":AttributeName 2 Open") +
                             rec(blanks20 + "2") + echo(":EndHeader") + rec("par file rad_influence= 0.0") +
                             rec("classcount_temp = 2"));
    // A station record shows x, y, name, radius and then the classes. The file has two columns for
    // three classes, so class 3 takes the value of the last column: 1250.0 1300.0 becomes 1250.0
    // 1300.0 1300.0. The closing record gives the end-of-file status -1 and the 2 stations read.
    EXPECT_EQ(r.info, rec(blanks20 + "1") + rec(blanks20 + "2") + rec("# classes found = 2") +
                          rec("# classcount in shd file = 3") + rec("classs # 1") +
                          rec("612500.0 5690100.0 Bow Summit U -1.0 110.0 -1.0 -1.0") + rec("classs # 2") +
                          rec("612750.5 5690800.0 Crowfoot    -1.0 1250.0 1300.0 1300.0") + rec("ios= -1       2"));

    // This counts the columns declared in the file, 2, and is kept apart from the table's
    // classcount, which is the watershed's 3.
    EXPECT_EQ(r.values.classcount_temp, 2);
    EXPECT_EQ(r.values.class_names, (std::vector<std::string>{"Forest", "Open"}));
    EXPECT_EQ(r.values.unitconversion, 2.5f);
    EXPECT_EQ(r.values.initheatdeficit, 3.0f);
    const dpx::station_table& t = r.table;
    ASSERT_EQ(t.ng, 2);
    EXPECT_EQ(t.classcount, 3);
    EXPECT_EQ(t.xsta, (std::vector<float>{612500.0f, 612750.5f}));
    EXPECT_EQ(t.ysta, (std::vector<float>{5690100.0f, 5690800.0f}));
    // Names have a fixed width of 12: "Bow Summit Upper" is cut after the U, and "Crowfoot" gets
    // four blanks.
    EXPECT_EQ(t.sta_name, (std::vector<std::string>{"Bow Summit U", "Crowfoot    "}));
    EXPECT_EQ(t.sta_radius, (std::vector<float>{-1.0f, -1.0f}));
    // The -1.0 in class 2 was read from the file as a missing value; the one in class 3 is its
    // copy, made because the file has no third column.
    EXPECT_EQ(swe_of(t, 1), (std::vector<float>{110.0f, -1.0f, -1.0f}));
    EXPECT_EQ(swe_of(t, 2), (std::vector<float>{1250.0f, 1300.0f, 1300.0f}));
    // Only the sizes are checked: the column and row arrays must run parallel to the stations.
    EXPECT_EQ(t.sta_col.size(), 2u);
    EXPECT_EQ(t.sta_row.size(), 2u);
}

TEST(read_pt2, header_and_station_cases)
{
    // Three declared columns, shared by the cases that differ in the rest of the header or in the
    // station lines.
    const std::string attrs3 = ":AttributeName 1 A\n:AttributeName 2 B\n:AttributeName 3 C\n";
    // In the 60-column case the keyword takes 15 columns and the blanks 41, so the number starts
    // in column 57 and "0.2575" is read as 0.25. In the comment case the line after the comment
    // has one value instead of three, so it does not count as a station record and the list simply
    // ends; a full record there is a stop, as records_that_would_be_misread_stop shows.
    struct pt2_case {
        const char* name;
        std::string content;
        int classcount;
        float unitconversion;
        float initheatdeficit;
        std::vector<std::vector<float>> swe;  // per station, classcount values
        // io_end when the file ran out, io_error when a line that could not be read closed the
        // list.
        int last_status;                      // shown in the closing "ios=" record
    } cases[] = {
        {"no unit conversion or heat deficit lines take 1 and 0",
         ":FileType pt2\n" + attrs3 + ":EndHeader\n1 2 a 10 20 30\n", 3, 1.0f, 0.0f, {{10, 20, 30}},
         dpx::io_end},
        {"keywords in other case or indented are only echoed",
         ":unitconversion 5.0\n :InitHeatDeficit 7.0\n :AttributeName 9 X\n:attributename 8 Y\n" + attrs3 +
             ":endheader\n:EndHeader\n1 2 a 10 20 30\n",
         3, 1.0f, 0.0f, {{10, 20, 30}}, dpx::io_end},
        {"only the first 60 columns of a header line count",
         ":UnitConversion" + std::string(41, ' ') + "0.2575\n" + attrs3 + ":EndHeader\n1 2 a 10 20 30\n", 3,
         0.25f, 0.0f, {{10, 20, 30}}, dpx::io_end},
        {"more attribute columns than classes: records stay aligned, extra classes dropped",
         ":FileType pt2\n" + attrs3 + ":EndHeader\n1 2 a 10 20 30\n3 4 b 11 21 31\n", 2, 1.0f, 0.0f,
         {{10, 20}, {11, 21}}, dpx::io_end},
        {"an empty station list",
         attrs3 + ":EndHeader\n", 3, 1.0f, 0.0f, {}, dpx::io_end},
        {"a comment after the last station ends the list",
         attrs3 + ":EndHeader\n1 2 a 10 20 30\n# end of survey\n3 4 b 11\n", 3, 1.0f, 0.0f, {{10, 20, 30}},
         dpx::io_error},
        {"a record over three lines with nothing left over",
         attrs3 + ":EndHeader\n1 2 a\n10\n20 30\n3 4 b 11 21 31\n", 3, 1.0f, 0.0f, {{10, 20, 30}, {11, 21, 31}},
         dpx::io_end},
        {"a quoted name goes on in the next line",
         attrs3 + ":EndHeader\n1 2 \"Bow\nSummit\" 10 20 30\n", 3, 1.0f, 0.0f, {{10, 20, 30}}, dpx::io_end},
        {"a class count of zero reads positions and names only",
         ":EndHeader\n1 2 a\n3 4 b\n", 0, 1.0f, 0.0f, {{}, {}}, dpx::io_end},
    };
    for (const pt2_case& c : cases) {
        const pt2_run r = read_file(c.content, c.classcount);
        ASSERT_FALSE(r.stopped) << c.name << ": " << r.stop.text;
        EXPECT_EQ(r.values.unitconversion, c.unitconversion) << c.name;
        EXPECT_EQ(r.values.initheatdeficit, c.initheatdeficit) << c.name;
        // Has to be an ASSERT: the loop below indexes c.swe by station and would run past its end
        // if the table held more stations.
        ASSERT_EQ(r.table.ng, static_cast<int>(c.swe.size())) << c.name;
        EXPECT_EQ(r.table.classcount, c.classcount) << c.name;
        for (int k = 1; k <= r.table.ng; ++k) EXPECT_EQ(swe_of(r.table, k), c.swe[k - 1]) << c.name << ", station " << k;
        // The status and the station count are separated by seven blanks, as in "ios= -1       2".
        const std::string last = "ios= " + std::to_string(c.last_status) + "       " + std::to_string(c.swe.size());
        EXPECT_TRUE(r.info.ends_with(rec(last))) << c.name << "\n" << r.info;
        // A station is echoed in full only when classes were filled in.
        EXPECT_EQ(r.info.find(" -1.0 ") != std::string::npos, c.classcount > r.values.classcount_temp) << c.name;
    }
}

TEST(read_pt2, a_quoted_name_over_two_lines_is_joined)
{
    // The two parts are joined without a blank at the line break: "Bow" and "Summit" give the 9
    // letters of BowSummit, padded to 12. Single quotes work like double ones.
    const pt2_run r = read_file(":AttributeName 1 A\n:EndHeader\n1 2 \"Bow\nSummit\" 10\n3 4 'Peyto Lake' 20\n", 1);
    ASSERT_FALSE(r.stopped) << r.stop.text;
    EXPECT_EQ(r.table.sta_name, (std::vector<std::string>{"BowSummit   ", "Peyto Lake  "}));
}

TEST(read_pt2, records_that_would_be_misread_stop)
{
    // Each stop comes in place of the record's "classs #" echo: the stations
    // before it are echoed, it is not.
    const std::string attrs3 = ":AttributeName 1 A\n:AttributeName 2 B\n:AttributeName 3 C\n:EndHeader\n";
    // A good station 1, so that the faulty record is number 2, as the expected texts say.
    const std::string first = "1 2 a 10 20 30\n";
    const std::string record2 = "Program aborted in dpx: station record 2 of snow1\\x_crs.pt2 ";
    const std::string not_finite =
        "holds a value that is not a finite number; write a missing value as a negative number";
    // In the short row the third value is fetched from the next line: the 5 of station "5 6 c"
    // completes station 2 and leaves "6 c 12 22 32" unread. Those leftovers tell it from the
    // accepted record over three lines, which ends where its last line ends. The value 1e39 is a
    // proper number but exceeds the largest 32-bit real, about 3.4e38, and it is refused even in a
    // column that no class uses.
    struct {
        const char* name;
        std::string content;
        int classcount;
        std::string text;
    } cases[] = {
        {"a row short of a value runs onto the next station", attrs3 + first + "3 4 b 11 21\n5 6 c 12 22 32\n", 3,
         record2 + "has fewer values than its 3 columns; it ran onto the next line"},
        {"a text in a value column, stations after it", attrs3 + first + "3 4 b 11 M 31\n5 6 c 12 22 32\n", 3,
         record2 + "cannot be read, and station records follow it"},
        {"an unquoted name with a blank", attrs3 + first + "3 4 Bow Summit 11 21 31\n5 6 c 12 22 32\n", 3,
         record2 + "cannot be read, and station records follow it"},
        {"a comment line between stations", attrs3 + first + "# late snow\n5 6 c 12 22 32\n", 3,
         record2 + "cannot be read, and station records follow it"},
        {"a quote never closed swallows the stations after it",
         attrs3 + first + "3 4 \"Bow 11 21 31\n5 6 c 12 22 32\n", 3,
         record2 + "cannot be read, and station records follow it"},
        {"infinity", attrs3 + first + "3 4 b 11 inf 31\n", 3, record2 + not_finite},
        {"Infinity as x", attrs3 + first + "-Infinity 4 b 11 21 31\n", 3, record2 + not_finite},
        {"nan", attrs3 + first + "3 4 b 11 21 NaN\n", 3, record2 + not_finite},
        {"beyond a 32-bit real", attrs3 + first + "3 1e39 b 11 21 31\n", 3, record2 + not_finite},
        {"in a column past the classes", attrs3 + first + "3 4 b 11 21 1e39\n", 2, record2 + not_finite},
        {"an elevation that is not a number",
         ":AttributeName 1 A\n:AttributeName 2 elevation\n:EndHeader\n1 2 a 10 1200\n3 4 b 11 inf\n", 1,
         record2 + "holds an elevation that is not a finite number; write a missing elevation as -9999"},
        {"the elevation column among the class columns",
         ":AttributeName 1 A\n:AttributeName 2 B\n:AttributeName 3 elevation\n:EndHeader\n" + first, 3,
         "Program aborted in dpx: the snow-course file snow1\\x_crs.pt2 declares its elevation column as column 3, "
         "but the watershed's 3 classes take columns 1 to 3; the elevation column must follow every class column"},
    };
    for (const auto& c : cases) {
        const pt2_run r = read_file(c.content, c.classcount);
        // Ends the test at the first case that does not stop, since the checks below would compare
        // an empty program_stop.
        ASSERT_TRUE(r.stopped) << c.name;
        EXPECT_EQ(r.stop.text, c.text) << c.name;
        EXPECT_EQ(r.stop.exit_status, 1) << c.name;
        // The station before may be echoed, but the faulty one must not be. The misplaced
        // elevation column is refused by its column number, not by a station record.
        EXPECT_EQ(r.info.find("classs # 2"), std::string::npos) << c.name << "\n" << r.info;
    }
}

TEST(read_pt2, table_grows_past_its_first_reservation)
{
    std::string content = ":AttributeName 1 A\n:AttributeName 2 B\n:EndHeader\n";
    const int stations = 700;
    // x, name and first value all derive from k, so a station that ended up in the wrong place
    // would show in each of them.
    for (int k = 1; k <= stations; ++k)
        content += std::to_string(500000 + k) + " 5600000 s" + std::to_string(k) + " " + std::to_string(k) + " 1\n";
    const pt2_run r = read_file(content, 2);
    ASSERT_FALSE(r.stopped) << r.stop.text;
    ASSERT_EQ(r.table.ng, stations);
    // The first and last stations, and the places on either side of 256 and just past 512, where a
    // mistake in growing the arrays would show.
    for (int k : {1, 256, 257, 513, stations}) {
        // The comparison can be exact: whole numbers of this size are held by a 32-bit float
        // without rounding.
        EXPECT_EQ(r.table.xsta[k - 1], static_cast<float>(500000 + k)) << k;
        EXPECT_EQ(r.table.sta_name[k - 1], dpx::fixed_text("s" + std::to_string(k), 12)) << k;
        EXPECT_EQ(swe_of(r.table, k), (std::vector<float>{static_cast<float>(k), 1.0f})) << k;
    }
    // The arrays that the file gives no values for have to grow along with the others.
    EXPECT_EQ(r.table.sta_radius.size(), static_cast<std::size_t>(stations));
    EXPECT_EQ(r.table.sta_col.size(), static_cast<std::size_t>(stations));
}

TEST(read_pt2, class_names_from_the_attribute_lines)
{
    // Quotes and the column number are dropped; a line with no name gives an
    // empty one; only the first 60 columns count.
    const pt2_run r = read_file(":AttributeName 1 \"Dense forest\"\n:AttributeName 2\n:AttributeName meadow\n"
                                ":AttributeName\t4   open  forest  \n"
                                ":AttributeName 5 " + std::string(43, 'x') + "cut here\n:EndHeader\n1 2 a 1 2 3 4 5\n",
                                5);
    ASSERT_FALSE(r.stopped) << r.stop.text;
    // A leading number is dropped, but "meadow" has none and is kept whole. Blanks inside a name
    // stay, as in "open  forest". In the last line the text before the x's takes 17 columns, so 43
    // of them reach column 60 and "cut here" falls off.
    EXPECT_EQ(r.values.class_names,
              (std::vector<std::string>{"Dense forest", "", "meadow", "open  forest", std::string(43, 'x')}));
}

TEST(read_pt2, surveyed_elevations_from_a_column_past_the_classes)
{
    // A column named elevation (in any case) past the watershed's classes
    // gives each station's elevation; a missing-value code gives none; the
    // column is read and echoed as any other.
    const std::string two = ":AttributeName 1 a\n:AttributeName 2 b\n";
    // Stands for "no elevation", both for a station with the code -999 and for a file without an
    // elevation column.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct {
        const char* name;
        std::string header;
        int classcount;
        std::vector<float> elevations;
    } cases[] = {
        {"past the classes", two + ":AttributeName 3 Elevation\n", 2, {1250.5f, nan}},
        {"upper case", two + ":AttributeName 3 ELEVATION\n", 2, {1250.5f, nan}},
        {"no such column", two + ":AttributeName 3 height\n", 2, {nan, nan}},
    };
    for (const auto& c : cases) {
        // The third column carries 1250.5 for station 1 and the missing code -999 for station 2;
        // the cases differ just in what that column is called.
        const pt2_run r = read_file(c.header + ":EndHeader\n1 2 a 10 20 1250.5\n3 4 b 30 40 -999\n", c.classcount);
        ASSERT_FALSE(r.stopped) << c.name << ": " << r.stop.text;
        // The array has one entry per station even when no column is named elevation.
        ASSERT_EQ(r.table.sta_elev.size(), 2u) << c.name;
        for (std::size_t k = 0; k < 2; ++k) {
            // NaN compares unequal to itself, so EXPECT_EQ would fail on the very result that is
            // wanted.
            if (std::isnan(c.elevations[k]))
                EXPECT_TRUE(std::isnan(r.table.sta_elev[k])) << c.name << " station " << k + 1;
            else
                EXPECT_EQ(r.table.sta_elev[k], c.elevations[k]) << c.name << " station " << k + 1;
        }
        // The third column lies past the two classes, so the snow values stay 10 and 20 whatever
        // its name is.
        EXPECT_EQ(swe_of(r.table, 1), (std::vector<float>{10, 20})) << c.name;
    }
    // The echo is that of the same file with the column under another name.
    const pt2_run named = read_file(two + ":AttributeName 3 elevation\n:EndHeader\n1 2 a 10 20 1250.5\n", 2);
    // The replaced name differs in one letter, which keeps the rest of the file identical. Only
    // the information files are compared, because the console repeats the header line with the
    // name in it.
    const pt2_run other = read_file(two + ":AttributeName 3 elevatiox\n:EndHeader\n1 2 a 10 20 1250.5\n", 2);
    EXPECT_EQ(named.info, other.info);
}

TEST(read_pt2, items_a_record_leaves_out_take_nothing_from_the_station_before)
{
    // Station 2 ends at a slash after its first value; station 3 has empty
    // items for its position and name.
    const pt2_run r = read_file(":AttributeName 1 A\n:AttributeName 2 B\n:EndHeader\n"
                                "1 2 a 10 20\n3 4 b 11 /\n,,,12,13\n",
                                2);
    ASSERT_FALSE(r.stopped) << r.stop.text;
    const dpx::station_table& t = r.table;
    // The slash in station 2 ends its record early, yet the record still counts as a station, and
    // so does the third with its three empty items.
    ASSERT_EQ(t.ng, 3);
    // Empty items leave 0 for the position; 3 and 4 would mean that station 2 had leaked into
    // station 3.
    EXPECT_EQ(t.xsta, (std::vector<float>{1, 3, 0}));
    EXPECT_EQ(t.ysta, (std::vector<float>{2, 4, 0}));
    // The empty name gives 12 blanks, not the "b" of the station before.
    EXPECT_EQ(t.sta_name, (std::vector<std::string>{"a           ", "b           ", "            "}));
    // The value behind the slash is 0; the 20 of station 1 must not show through.
    EXPECT_EQ(swe_of(t, 2), (std::vector<float>{11, 0}));
    EXPECT_EQ(swe_of(t, 3), (std::vector<float>{12, 13}));
}

TEST(read_pt2, stops)
{
    // Expected on the console when the file is missing, between the report of the name that was
    // tried and the stop.
    const std::string notice =
        rec("NOTICE:") + rec("This program no longer reads the .dpx or .crs files") +
        rec("Please convert the event file to version 9.3") + rec("and convert the snow1\\yymmdd.dpx file and ") +
        rec("                snow1\\yyyymmdd.crs  file to the ") +
        rec("                snow1\\yyymmdd_crs.pt2 file and") + rec("run the dpx.exe program.  Use the file names") +
        rec("snow1\\yyyymmdd_crs.pt2  and") + rec("snow1\\yyyymmdd_swe.r2c in the event file as per") +
        rec("example in tghe current manual") + rec("Sorry for the inconvenience  14/07/06  QZ");
    // The record printed once the file is open; the name is padded to 40 characters here, but to
    // 60 in the report of a missing file.
    const std::string opened = rec("Opened file name 35 " + dpx::fixed_text("snow1\\x_crs.pt2", 40));
    // The old-format case is told by the name's extension: x.crs is opened and then refused before
    // a header line is echoed. In the third case ":endheader" in small letters does not end the
    // header, so the reader runs into the end of the file. The last case has two classes but no
    // column to take values from; with a class count of zero the same kind of file is accepted in
    // header_and_station_cases.
    struct stop_case {
        const char* name;
        std::string content;
        std::string pt2_name;
        // False leaves the file unwritten, which is how the missing-file case comes about.
        bool write_it;
        int classcount;
        std::string text;
        std::string console;  // empty: not compared
    } cases[] = {
        {"missing file", "", "snow1\\x_crs.pt2", false, 3, "Program aborted in dpx @ 94",
         rec("Attempting to open the file ") + rec(dpx::fixed_text("snow1\\x_crs.pt2", 60)) +
             rec("but it is not found (in this location)") + rec("") + notice + rec("")},
        {"old format", ":EndHeader\n", "snow1\\x.crs", true, 3, "Program aborted in dpx @ 323",
         rec("Opened file name 35 " + dpx::fixed_text("snow1\\x.crs", 40)) + rec("") + rec("filetype=crs") +
             rec("") + rec("Old formats no longer accepted.") + rec("Please create a pt2 format file") + rec("")},
        {"file ends before the header does", ":AttributeName 1 A\n:endheader\n", "snow1\\x_crs.pt2", true, 1,
         "snow-course file snow1\\x_crs.pt2 ends before :EndHeader", ""},
        {"no attribute column for the watershed's classes", ":EndHeader\n1 2 a\n", "snow1\\x_crs.pt2", true, 2,
         "snow-course file snow1\\x_crs.pt2 has no :AttributeName line, so none of the watershed's 2 classes "
         "has a column",
         opened + rec("") + rec("filetype=pt2") + rec("") + echo(":EndHeader") + rec("par file rad_influence= 0.0") +
             rec("classcount_temp = 0")},
    };
    for (const stop_case& c : cases) {
        const pt2_run r = read_file(c.content, c.classcount, c.pt2_name, c.write_it);
        ASSERT_TRUE(r.stopped) << c.name;
        EXPECT_EQ(r.stop.text, c.text) << c.name;
        EXPECT_EQ(r.stop.exit_status, 1) << c.name;
        if (!c.console.empty()) {
            EXPECT_EQ(r.console, c.console) << c.name;
        }
    }

    // A header value that is no number ends the run in the record layer.
    const pt2_run bad = read_file(":UnitConversion abc\n:AttributeName 1 A\n:EndHeader\n", 1);
    // Only the fact of the stop is checked, as its wording comes from the record layer and not
    // from read_pt2.
    EXPECT_TRUE(bad.stopped);
}

}  // namespace
