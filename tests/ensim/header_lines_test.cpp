/*
 * Feeds header lines as keyword and value pairs straight to parse_r2c_keyword and compares the
 * header fields, the return value and the console text. A call answers 1 when the keyword was
 * taken, -1 when its value was missing or not accepted, and 0 when the keyword is not an r2c one;
 * a malformed number can instead end the run with a program_stop. The fixture's header and console
 * stream live through a whole test body, so tables that look at field contents call
 * init_shd_header before each row. Two plain tests cover the name predicates and the initial
 * values themselves.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "ensim/ensim.h"
#include "test_folder.h"

namespace dpx {
namespace {

class HeaderLinesTest : public ::testing::Test {
protected:
    // The missing-value rows compare with these initial values, so a test must not start from a
    // header that was never initialised.
    void SetUp() override { init_shd_header(shd); }

    // Passes the keyword's own length, so the comparison covers the whole word;
    // KeywordComparedOnItsGivenLength calls the parser directly to vary that length.
    int parse(std::string_view keyword, std::string_view value)
    {
        return parse_r2c_keyword(*io, shd.r2c, keyword, static_cast<int>(keyword.size()), value);
    }

    test_folder dir;
    std::ostringstream con;
    // Declared after dir and con because it is built from both: members are initialised in this
    // order and destroyed in reverse, so io goes while its folder and stream still exist.
    std::unique_ptr<io_system> io = std::make_unique<io_system>(dir.path(), con);
    shd_header shd;
};

TEST(LineFunctions, Predicates)
{
    // Case does not matter, but the whole field has to match: one letter more or a leading blank
    // makes it false.
    struct {
        const char* projection;
        bool latlong;
    } latlong_cases[] = {
        {"LatLong", true}, {"latlong", true}, {"LATLONGX", false}, {" latlong", false}, {"Cartesian", false},
    };
    for (const auto& c : latlong_cases) {
        coord_sys cs;
        assign_text(cs.projection, c.projection);
        EXPECT_EQ(is_latlong(cs), c.latlong) << c.projection;
    }

    // The decision rests on the last three characters once trailing blanks are ignored, in either
    // case. That is why a bare "r2c" passes without a dot, while "x.r2c.bak" and the two-letter
    // "r2" fail.
    struct {
        const char* name;
        bool r2c;
    } r2c_cases[] = {
        {"basin\\BOW_SHD.R2C", true}, {"x.r2c     ", true}, {"r2c", true},  {"r2", false},
        {"basin\\bow.shd", false},    {"x.r2c.bak", false}, {"", false},
    };
    for (const auto& c : r2c_cases) EXPECT_EQ(is_r2c_name(c.name), c.r2c) << c.name;
}

TEST(InitShdHeader, SetsInitialValues)
{
    shd_header h;
    // Values that differ from the initial ones, so that the checks below tell a field that was
    // reset from one that was left alone.
    h.r2c.ensim.attribute_count = 9;
    h.r2c.ensim.file_format = 1;
    h.r2c.xcount = 4;
    h.r2c.unitconversion = 7;
    h.elevconversion = 7;
    h.classcount = 3;
    assign_text(h.sourcefilename, "kept");
    init_shd_header(h);

    auto& e = h.r2c.ensim;
    for (const std::string* t : {&e.file_type, &e.application, &e.written_by, &e.creation_date, &e.data_type,
                                 &e.version, &e.name, &h.r2c.coords.ellipsoid, &h.r2c.surveydate, &h.r2c.surveytime})
        EXPECT_EQ(trim_right(*t), "Unknown");
    // The field keeps a fixed width of 8: "Unknown" has 7 letters and one blank behind it, hence
    // the trim_right in the loop above.
    EXPECT_EQ(e.file_type.size(), 8u);
    EXPECT_EQ(e.attribute_count, 0);
    EXPECT_EQ(e.file_format, 1);  // only :filetype changes it
    EXPECT_EQ(trim_right(h.r2c.coords.projection), "Cartesian");
    EXPECT_EQ(h.r2c.xcount, 0);
    EXPECT_EQ(h.r2c.unitconversion, 1.0f);
    EXPECT_EQ(h.elevconversion, 1.0f);
    EXPECT_EQ(h.classcount, 0);
    EXPECT_EQ(trim_right(h.sourcefilename), "kept");
}

TEST_F(HeaderLinesTest, GenericKeywordsFillTheirFields)
{
    using get = std::string (*)(const r2c_header&);
    // Values are read as free-format items, so a blank, comma or slash ends them: "2004/03/01"
    // gives "2004" and "2D,Rect" gives "2D". Quotes do not protect a blank here, and "Basin A" in
    // quotes still comes out as Basin.
    struct {
        const char* keyword;
        const char* value;
        int result;
        // A lambda without captures converts to this plain function pointer, and returning text
        // lets one table hold integers, reals and strings. std::to_string writes a real with six
        // decimals, so 0.5 is expected as "0.500000".
        get field;
        std::string expected;
    } cases[] = {
        {":xcount", "12", 1, [](const r2c_header& h) { return std::to_string(h.xcount); }, "12"},
        {":ycount", "7 and more", 1, [](const r2c_header& h) { return std::to_string(h.ycount); }, "7"},
        {":xdelta", "0.5", 1, [](const r2c_header& h) { return std::to_string(h.xdelta); }, "0.500000"},
        {":ydelta", "1.5e1", 1, [](const r2c_header& h) { return std::to_string(h.ydelta); }, "15.000000"},
        {":xorigin", "-120.25", 1, [](const r2c_header& h) { return std::to_string(h.xorigin); }, "-120.250000"},
        {":yorigin", "\t49", 1, [](const r2c_header& h) { return std::to_string(h.yorigin); }, "49.000000"},
        {":angle", "3", 1, [](const r2c_header& h) { return std::to_string(h.angle); }, "3.000000"},
        {":unitconversion", "0.001", 1, [](const r2c_header& h) { return std::to_string(h.unitconversion); },
         "0.001000"},
        {":zone", "11", 1, [](const r2c_header& h) { return std::to_string(h.coords.zone); }, "11"},
        {":surveydate", "2004/03/01", 1, [](const r2c_header& h) { return std::string(trim_right(h.surveydate)); },
         "2004"},
        {":surveytime", "12:00", 1, [](const r2c_header& h) { return std::string(trim_right(h.surveytime)); },
         "12:00"},
        {":application", "Kenue", 1, [](const r2c_header& h) { return std::string(trim_right(h.ensim.application)); },
         "Kenue"},
        {":writtenby", "grm", 1, [](const r2c_header& h) { return std::string(trim_right(h.ensim.written_by)); },
         "grm"},
        {":creationdate", "2004-03-01", 1,
         [](const r2c_header& h) { return std::string(trim_right(h.ensim.creation_date)); }, "2004-03-01"},
        {":datatype", "2D,Rect", 1, [](const r2c_header& h) { return std::string(trim_right(h.ensim.data_type)); },
         "2D"},
        {":version", "1.0", 1, [](const r2c_header& h) { return std::string(trim_right(h.ensim.version)); }, "1.0"},
        {":name", "Basin A", 1, [](const r2c_header& h) { return std::string(trim_right(h.ensim.name)); }, "Basin"},
        {":name", "\"Basin A\" x", 1, [](const r2c_header& h) { return std::string(trim_right(h.ensim.name)); },
         "Basin"},
        {":projection", "LatLong", 1,
         [](const r2c_header& h) { return std::string(trim_right(h.coords.projection)); }, "LatLong"},
        {":ellipsoid", "GRS80", 1, [](const r2c_header& h) { return std::string(trim_right(h.coords.ellipsoid)); },
         "GRS80"},
        // a missing value leaves the field as it was
        {":xcount", "   ", -1, [](const r2c_header& h) { return std::to_string(h.xcount); }, "0"},
        {":name", "", -1, [](const r2c_header& h) { return std::string(trim_right(h.ensim.name)); }, "Unknown"},
        // no r2c keyword
        {":classcount", "5", 0, [](const r2c_header& h) { return std::to_string(h.xcount); }, "0"},
    };
    for (const auto& c : cases) {
        // Without this reset xcount would keep the 12 of the first row, and the rows that expect
        // an untouched "0" would fail.
        init_shd_header(shd);
        EXPECT_EQ(parse(c.keyword, c.value), c.result) << c.keyword << ' ' << c.value;
        EXPECT_EQ(c.field(shd.r2c), c.expected) << c.keyword << ' ' << c.value;
    }
    // Checked once after the loop: even the rows that return -1 or 0 print nothing.
    EXPECT_EQ(con.str(), "");
}

TEST_F(HeaderLinesTest, KeywordComparedOnItsGivenLength)
{
    // With length 7 just ":xcount" is compared and the letters behind it are ignored. Length 12
    // takes in five trailing blanks, which do no harm, and length 6 leaves ":xcoun", which is no
    // keyword.
    EXPECT_EQ(parse_r2c_keyword(*io, shd.r2c, ":xcountxyz", 7, "5"), 1);
    EXPECT_EQ(shd.r2c.xcount, 5);
    EXPECT_EQ(parse_r2c_keyword(*io, shd.r2c, ":xcount     ", 12, "6"), 1);
    EXPECT_EQ(shd.r2c.xcount, 6);
    EXPECT_EQ(parse_r2c_keyword(*io, shd.r2c, ":xcount", 6, "7"), 0);
}

TEST_F(HeaderLinesTest, FileType)
{
    // The message shows the word padded to 128 characters, although the header field keeps 8. A
    // long type name is therefore printed whole but stored as "verylong".
    const std::string found_r2c_caps = "Expected: r2c Found: " + fixed_text("R2C", 128) + "\n";
    struct {
        const char* value;
        int result;
        const char* file_type;
        int file_format;
        std::string console;
    } cases[] = {
        {"r2c ASCII", 1, "r2c", 0, ""},
        {"r2c binary extra", 1, "r2c", 1, ""},
        {"\"r2c\" \"ascii\"", 1, "r2c", 0, ""},
        {"R2C ascii", -1, "R2C", 7, "ERROR in file: \n" + found_r2c_caps},
        {"r2c text", -1, "r2c", 7, " Stopped: invalid file format\n"},
        {"r2c", -1, "r2c", 7, ""},
        {"", -1, "Unknown", 7, ""},
        {"verylongtypename ascii", -1, "verylong", 7,
         "ERROR in file: \nExpected: r2c Found: " + fixed_text("verylongtypename", 128) + "\n"},
    };
    for (const auto& c : cases) {
        init_shd_header(shd);
        // 7 is neither the 0 stored for ascii nor the 1 stored for binary, so a 7 afterwards
        // proves that a refused line left the format alone. init_shd_header does not touch this
        // field, so it is set again for each row.
        shd.r2c.ensim.file_format = 7;
        con.str("");
        EXPECT_EQ(parse(":filetype", c.value), c.result) << c.value;
        // The type word is stored before it is judged: "R2C" is refused, yet it is what the field
        // holds afterwards.
        EXPECT_EQ(shd.r2c.ensim.file_type, fixed_text(c.file_type, 8)) << c.value;
        EXPECT_EQ(shd.r2c.ensim.file_format, c.file_format) << c.value;
        EXPECT_EQ(con.str(), c.console) << c.value;
    }
}

TEST_F(HeaderLinesTest, AttributesFilledByPosition)
{
    EXPECT_EQ(parse(":attributename", "5 Rank"), 1);
    EXPECT_EQ(parse(":attributename", "2  \"Next Down\""), 1);
    ASSERT_EQ(shd.r2c.ensim.attribute_count, 2);
    // The number on the line is kept as data and does not choose the slot: attribute 5 comes first
    // and lands in slot 0.
    EXPECT_EQ(shd.r2c.ensim.attributes[0].number, 5);
    EXPECT_EQ(shd.r2c.ensim.attributes[0].name, fixed_text("Rank", 64));
    EXPECT_EQ(shd.r2c.ensim.attributes[1].number, 2);
    EXPECT_EQ(shd.r2c.ensim.attributes[1].name, fixed_text("Next", 64));
    EXPECT_EQ(con.str(), "");
}

TEST_F(HeaderLinesTest, AttributeFailures)
{
    struct {
        const char* value;
        int count;  // attribute_count afterwards
        std::string console;
    } cases[] = {
        {"", 0, ""},
        {"Rank 1", 0, "Read 'Rank' but expected a number\n"},
        {"1e2 Rank", 0, "Read '1e2' but expected a number\n"},
        {"3", 1, ""},  // counted before the name is looked for
    };
    for (const auto& c : cases) {
        // Sets attribute_count back to 0; otherwise counts would add up from row to row.
        init_shd_header(shd);
        con.str("");
        EXPECT_EQ(parse(":attributename", c.value), -1) << c.value;
        EXPECT_EQ(shd.r2c.ensim.attribute_count, c.count) << c.value;
        EXPECT_EQ(con.str(), c.console) << c.value;
    }
}

TEST_F(HeaderLinesTest, TooManyAttributesStop)
{
    // Fills the table exactly to its limit, so the next line is the first one too many.
    for (int n = 1; n <= max_attributes; ++n) ASSERT_EQ(parse(":attributename", std::to_string(n) + " a"), 1);
    try {
        parse(":attributename", "1001 a");
        FAIL() << "no stop";
    } catch (const program_stop& s) {
        EXPECT_EQ(s.text, "Too many :AttributeName lines in the header: 1001, at most 1000 are allowed");
        EXPECT_EQ(s.exit_status, 1);
    }
    // The refused line was not counted, so the count and the vector still agree.
    EXPECT_EQ(shd.r2c.ensim.attribute_count, max_attributes);
    EXPECT_EQ(shd.r2c.ensim.attributes.size(), static_cast<std::size_t>(max_attributes));
    // read out of a file, the stop names the record
    dir.write("many.r2c", ":AttributeName 1001 a\n");
    // Reading a record through io gives it a current file position, which the stop text then
    // carries as its suffix; the first stop above had no file open and shows none.
    io->open(31, "many.r2c", "old");
    std::string line(80, ' ');
    io->read_line(31, line);
    try {
        parse(":attributename", "1001 a");
        FAIL() << "no stop";
    } catch (const program_stop& s) {
        EXPECT_EQ(s.text, "Too many :AttributeName lines in the header: 1001, at most 1000 are allowed "
                          "(record 1 of file many.r2c (unit 31))");
    }
}

// These values throw, whereas "1e2 Rank" in AttributeFailures merely returns -1 with a console
// message. The wording of the stop is left open and just has to be non-empty.
TEST_F(HeaderLinesTest, BadNumberEndsTheRun)
{
    struct {
        const char* keyword;
        const char* value;
    } cases[] = {
        {":xcount", "abc"},
        {":xcount", "6.5"},
        {":xdelta", "1.5x"},
        {":attributename", "1.5 Rank"},
    };
    for (const auto& c : cases) {
        try {
            parse(c.keyword, c.value);
            // ADD_FAILURE records the failure and goes on, so the remaining rows are still tried;
            // FAIL would leave the test here.
            ADD_FAILURE() << "no stop for " << c.keyword << ' ' << c.value;
        } catch (const program_stop& s) {
            EXPECT_EQ(s.exit_status, 1) << c.keyword << ' ' << c.value;
            EXPECT_NE(s.text, "") << c.keyword << ' ' << c.value;
        }
    }
}

}  // namespace
}  // namespace dpx
