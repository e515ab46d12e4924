/*
 * Checks how a watershed file is read: header keywords, the attribute blocks after them, and the
 * stops when either is wrong. The reading tests run read_shd_ef over a temporary folder, with a
 * string stream as the console and a name table whose watershed slot names the file. They then
 * compare the header, the grid, the console text and the stop. The unit stays connected after a
 * good read, so a test can also read on and see which record comes next. The last test calls
 * parse_shd_keyword directly, without a file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "basin/basin.h"
#include "test_folder.h"

namespace dpx {
namespace {

namespace fs = std::filesystem;

// Must be the unit given to read_shd_ef, as next_record and the is_connected checks look at this
// one.
constexpr int shd_unit = watershed_unit;
// The backslash is part of the name as the messages show it: the expected console and stop texts
// below spell it the same way.
constexpr std::string_view shd_name = "basin\\x_shd.r2c";

// Reads in binary mode so that the CR LF line ends and tabs of a fixture reach the reader
// unchanged. A missing fixture gives an empty text, which the check reports under its name; the
// check does not end the test, so later comparisons may fail as well.
std::string fixture(std::string_view name)
{
    std::ifstream in(fs::path(DPX_SOURCE_DIR) / "tests/basin/fixtures" / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << "fixture " << name;
    return text.str();
}

// Fills just the slot that the tests pass to read_shd_ef beside the unit; the reader finds the
// file name through that slot.
file_name_table make_fln(std::string_view name)
{
    file_name_table fln;
    EXPECT_TRUE(fln.create());
    fln.set(watershed_slot, name);
    return fln;
}

// The next record left on the unit, or "<end>".
std::string next_record(io_system& io)
{
    // The buffer is 40 wide and the result is trimmed, so expected records must be short and are
    // written without trailing blanks.
    std::string line(40, ' ');
    // With on_fail::report the end of the file comes back as a status instead of stopping the
    // program. A status other than io_ok also reads as "<end>".
    if (io.read_line(shd_unit, line, on_fail::report) != io_ok) return "<end>";
    return std::string(trim_right(line));
}

// Copies the values of the first attribute_count attributes, in order. An attribute without cells
// still gives an empty inner list, so {{}} (one attribute, no values) and {} (no attribute) are
// different results.
std::vector<std::vector<float>> all_values(const shd_header& header)
{
    std::vector<std::vector<float>> values;
    for (int k = 0; k < header.r2c.ensim.attribute_count; ++k) {
        const auto& v = header.r2c.ensim.attributes[k].values;
        values.emplace_back(v.begin(), v.end());
    }
    return values;
}

TEST(ReadShdEf, FieldFileHeader)
{
    // CR LF, comments, a blank line, tabs before and after keywords, keywords
    // in any case, quoted values, unknown keywords (one without a value) and
    // trailing words after a value.
    test_folder dir;
    dir.write(shd_name, fixture("field_shd.r2c"));
    std::ostringstream con;
    io_system io(dir.path(), con);
    const file_name_table fln = make_fln(shd_name);
    shd_header header;
    watershed_grid grid;
    read_shd_ef(io, fln, header, grid, {shd_unit, watershed_slot});

    // A read that succeeds prints nothing, so text on the console here means that a warning or an
    // error path was taken.
    EXPECT_EQ(con.str(), "");
    EXPECT_EQ(trim_right(header.r2c.ensim.written_by), "Field");
    EXPECT_EQ(trim_right(header.sourcefilename), "north");
    EXPECT_EQ(header.nominalgridsize_al, 1500.0f);
    EXPECT_EQ(header.contourinterval, 2.5f);
    EXPECT_EQ(header.elevconversion, 0.5f);
    EXPECT_EQ(header.classcount, 3);
    EXPECT_EQ(header.numriverclasses, 2);
    EXPECT_EQ(header.totalnumofgrids, 8);
    EXPECT_EQ(header.numgridsinbasin, 7);
    EXPECT_EQ(header.debuggridno, 7);  // equal to numgridsinbasin: passes
    EXPECT_EQ(header.r2c.coords.zone, 17);

    EXPECT_EQ(grid.xcount, 4);
    EXPECT_EQ(grid.ycount, 2);
    EXPECT_EQ(grid.xorigin, 400000.0f);
    EXPECT_EQ(grid.yorigin, 5000000.0f);
    EXPECT_EQ(grid.xdelta, 1500.0f);
    EXPECT_EQ(grid.ydelta, 1250.0f);
    EXPECT_EQ(grid.kind, coordinate_kind::utm);
    // Class count and nominal grid size are expected twice, in the header and in the grid: the
    // reader has to carry them over, as code that is given just the grid relies on its own copy.
    EXPECT_EQ(grid.classcount, 3);
    EXPECT_EQ(grid.nominalgridsize_al, 1500.0f);

    // A fatal check, because the loop below indexes three attributes and must not run past a
    // shorter list.
    ASSERT_EQ(header.r2c.ensim.attribute_count, 3);
    const char* names[] = {"Rank", "Elev", "Class"};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(trim_right(header.r2c.ensim.attributes[k].name), names[k]);
        // Attributes are numbered from 1 in the file but indexed from 0 here.
        EXPECT_EQ(header.r2c.ensim.attributes[k].number, k + 1);
    }
    EXPECT_TRUE(io.is_connected(shd_unit));
}

// The counts decide how many records are consumed. With xCount 0 and yCount 2, the two rows take
// the records "1 2" and "3", store nothing and leave "next". With xCount -3, two attributes of two
// rows take the four records 1 to 4. With yCount -1 there are no rows, so "next" follows the
// header directly.
TEST(ReadShdEf, AttributeBlocks)
{
    // Each case: a fixture or the text of the file, the values of each
    // attribute, and the record the unit is left at.
    struct {
        const char* label;
        // Exactly one of fixture and text is set in each case; the other is nullptr.
        const char* fixture;
        const char* text;
        std::vector<std::vector<float>> values;
        const char* next;
    } cases[] = {
        {"several blocks, split rows, values passed over", "field_shd.r2c", nullptr,
         {{1, 2, 3, 4, 5, 6, 7, 8},
          {10.5f, 20.5f, 30.5f, 40.5f, -1, -2, -3, -4},
          {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 60.3f, 7, 8}},
         "<end>"},
        {"leading comment skipped before every block, blank line passed over", "leading_comment_shd.r2c", nullptr,
         {{1, 2, 3, 4}, {5, 6, 7, 8}}, "<end>"},
        {"no attributes still looks at one record", "no_attributes_shd.r2c", nullptr, {}, "1 2"},
        {"no endheader: first data line consumed", "no_endheader_shd.r2c", nullptr, {{3, 4, 5, 6}}, "<end>"},
        {"blank lines before blocks", nullptr,
         ":xCount 2\n:yCount 1\n:AttributeName 1 A\n:AttributeName 2 B\n:EndHeader\n\n1 2\n\n3 4\nnext\n",
         {{1, 2}, {3, 4}}, "next"},
        {"no counts: empty arrays, no rows", nullptr, ":AttributeName 1 A\n:EndHeader\nnext\n", {{}}, "next"},
        {"xcount 0: one record per row", nullptr, ":xCount 0\n:yCount 2\n:AttributeName 1 A\n:EndHeader\n1 2\n3\nnext\n",
         {{}}, "next"},
        {"negative xcount: one record per row", nullptr,
         ":xCount -3\n:yCount 2\n:AttributeName 1 A\n:AttributeName 2 B\n:EndHeader\n1\n2\n3\n4\nnext\n", {{}, {}},
         "next"},
        {"negative ycount: no rows", nullptr, ":xCount 2\n:yCount -1\n:AttributeName 1 A\n:EndHeader\nnext\n", {{}},
         "next"},
    };
    for (const auto& c : cases) {
        // Folder, console, unit table and header are made anew for each case, so no file or
        // connected unit carries over to the next one.
        test_folder dir;
        dir.write(shd_name, c.fixture ? fixture(c.fixture) : std::string(c.text));
        std::ostringstream con;
        io_system io(dir.path(), con);
        const file_name_table fln = make_fln(shd_name);
        shd_header header;
        watershed_grid grid;
        read_shd_ef(io, fln, header, grid, {shd_unit, watershed_slot});
        EXPECT_EQ(con.str(), "") << c.label;
        EXPECT_EQ(all_values(header), c.values) << c.label;
        // Reads on from where read_shd_ef stopped, so a reader that takes one record too many or
        // too few fails here even when the values are right.
        EXPECT_EQ(next_record(io), c.next) << c.label;
    }
}

TEST(ReadShdEf, LongLines)
{
    // Lines far longer than the line buffer: a comment, a keyword value and
    // a data row with thousands of surplus values.
    std::string text = "# " + std::string(32766, 'c') + "\r\n";
    // The keyword and its blank are 6 characters, which with 32762 more make a line of 32768, as
    // long as the comment above it.
    text += ":Name " + std::string(32762, 'n') + "\r\n";
    text += ":ClassCount 4\r\n:xCount 3\r\n:yCount 2\r\n:AttributeName 1 A\r\n:EndHeader\r\n";
    // Marks where the data row begins, so that the loop below measures the row alone and not the
    // header before it.
    const std::size_t row_start = text.size();
    // The row starts with 5 characters and grows by 2 at a time until it has at least 32768: 16382
    // surplus values, 32769 characters. Just the first three belong to the grid, as xCount is 3.
    text += "1 2 3";
    while (text.size() - row_start < 32768) text += " 9";
    text += "\r\n4 5 6\r\nnext\r\n";

    test_folder dir;
    dir.write(shd_name, text);
    std::ostringstream con;
    io_system io(dir.path(), con);
    const file_name_table fln = make_fln(shd_name);
    shd_header header;
    watershed_grid grid;
    read_shd_ef(io, fln, header, grid, {shd_unit, watershed_slot});
    EXPECT_EQ(con.str(), "");
    // The name field keeps 64 characters; the rest of the long value is cut off without a message.
    EXPECT_EQ(header.r2c.ensim.name, std::string(64, 'n'));
    EXPECT_EQ(grid.classcount, 4);
    // The second row must start at the record "4 5 6": surplus values of the first row may not
    // spill into it.
    EXPECT_EQ(all_values(header), (std::vector<std::vector<float>>{{1, 2, 3, 4, 5, 6}}));
    EXPECT_EQ(next_record(io), "next");
}

// The cases also fix the order of the checks. A missing file is reported before its old-format
// name, and the debug grid is compared before any block is read. There, DebugGridNo 5 exceeds a
// grid count still at 0, hence the "5 0" in the message. A short row is continued from the next
// record, so "4 5" at the end of the file fails in row 2.
TEST(ReadShdEf, Failures)
{
    struct {
        const char* label;
        // Varies by case because the ending of the name itself decides whether the file is refused
        // as old format.
        std::string_view name;
        const char* text;  // nullptr: no file
        // The whole console output expected before the stop, blank lines included; empty where the
        // stop text alone carries the message.
        std::string console;
        const char* stop_text;
    } cases[] = {
        {"file missing", shd_name, nullptr,
         " \n Fatal error\n basin\\x_shd.r2c file not found\n"
         " not found. Please check the event\\event.evt file\n for correct keyword and/or file name\n \n",
         "Program aborted in read_shd_ef @ 1301"},
        {"missing is found before the name is judged", "basin\\x_shd.shd", nullptr,
         " \n Fatal error\n basin\\x_shd.shd file not found\n"
         " not found. Please check the event\\event.evt file\n for correct keyword and/or file name\n \n",
         "Program aborted in read_shd_ef @ 1301"},
        {"old format", "basin\\x_shd.shd", ":xCount 1\n",
         " Old format shd files not accepted\n Please create EF ????_shd.r2c files & rerun\n",
         "Program aborted in read_shd_ef @ 994"},
        {"premature end", shd_name, "# header\n:xCount 2\n\n", "ERROR: Premature EndOfFile encountered\n",
         " Stopped in read_shed_ef"},
        {"watershed keyword without value", shd_name, ":xCount 2\n\t :ClassCount   \n:EndHeader\n1 2\n",
         "ERROR parsing basin\\x_shd.r2c\n   in line: :ClassCount\n",
         " Stopped in read_shed_ef"},
        {"r2c keyword without value", shd_name, ":yCount\n:EndHeader\n1 2\n",
         "ERROR parsing basin\\x_shd.r2c\n   in line: :yCount\n",
         " Stopped in read_shed_ef"},
        {"debug grid outside, checked before the blocks", shd_name, ":DebugGridNo 5\n:EndHeader\n",
         " debug grid is outside the watershed\n This can happen if:\n      You chose the wrong number or\n"
         "      You are using a subwatershed\n Please edit the shd file so\n DebugGridNumber < NumGridsInBasin\n"
         " 5 0\n \n",
         "Program aborted in read_shd_ef @ 244"},
        // A block that cannot be read whole would leave cells without a value.
        {"a word that is no number", shd_name, ":xCount 3\n:yCount 3\n:AttributeName 1 Rank\n:EndHeader\n1 2 3\n4 x 6\n7 8 9\n", "",
         "Program aborted in dpx: the watershed file basin\\x_shd.r2c cannot be read in attribute 1 (Rank), row 2"},
        {"file ends within a block", shd_name,
         ":xCount 3\n:yCount 2\n:AttributeName 1 A\n:AttributeName 2 Elev \n:EndHeader\n1 2 3\n4 5 6\n7 8 9\n",
         "", "Program aborted in dpx: the watershed file basin\\x_shd.r2c cannot be read in attribute 2 (Elev), row 2"},
        {"file ends within a row", shd_name, ":xCount 3\n:yCount 2\n:AttributeName 1 A\n:EndHeader\n1 2 3\n4 5\n", "",
         "Program aborted in dpx: the watershed file basin\\x_shd.r2c cannot be read in attribute 1 (A), row 2"},
    };
    for (const auto& c : cases) {
        test_folder dir;
        if (c.text) dir.write(c.name, c.text);
        std::ostringstream con;
        io_system io(dir.path(), con);
        const file_name_table fln = make_fln(c.name);
        shd_header header;
        watershed_grid grid;
        try {
            read_shd_ef(io, fln, header, grid, {shd_unit, watershed_slot});
            // Reached when read_shd_ef returns normally, which would otherwise let the case pass
            // unnoticed.
            ADD_FAILURE() << c.label << ": no stop";
        } catch (const program_stop& s) {
            EXPECT_EQ(s.text, c.stop_text) << c.label;
            EXPECT_EQ(s.exit_status, 1) << c.label;
        }
        // Placed after the try block so that the console is compared whether or not the read
        // stopped.
        EXPECT_EQ(con.str(), c.console) << c.label;
    }
}

TEST(ReadShdEf, OpenFailed)
{
    // Unit 6 is the console, which no file can be connected to: the open
    // returns an error status for a file that exists.
    test_folder dir;
    // The file must exist, or the reader would end at its "file not found" stop and never reach
    // the failing open.
    dir.write(shd_name, ":EndHeader\n1\n");
    std::ostringstream con;
    io_system io(dir.path(), con);
    // Opened beforehand because the echo passed to read_shd_ef writes the warning to this file
    // too.
    io.open(info_unit, "dpx_info.txt", "unknown");
    const file_name_table fln = make_fln(shd_name);
    shd_header header;
    watershed_grid grid;
    try {
        read_shd_ef(io, fln, header, grid, {console_records_unit, watershed_slot}, file_echo(io));
        ADD_FAILURE() << "no stop";
    } catch (const program_stop& s) {
        EXPECT_EQ(s.text, "program aborted in read_shed_ef @ 130");
    }
    // The warning holds the name in a field of 30 characters, while the "Problems in file" line
    // uses 40; fixed_text brings the name to each width.
    const std::string first30 = fixed_text(shd_name, 30);
    const std::string warning = " Warning: Error opening or reading fln:" + first30 + "\n";
    EXPECT_EQ(con.str(), " \n Problems in file 1 " + fixed_text(shd_name, 40) + "\n" + warning + " iostat code = 1\n");
    // Closes the units before the file is read back, so that its text is complete.
    io.close_all();
    // Of the console lines, the warning alone is echoed to the information file.
    EXPECT_EQ(dir.read("dpx_info.txt"), warning);
}

TEST(ReadShdEf, PassingVariants)
{
    // Checks that must let the file through.
    struct {
        const char* label;
        std::string_view name;
        // The record after :EndHeader is needed: even without attributes the reader looks at one
        // more record, and a file that ends there stops the program.
        const char* text;
    } cases[] = {
        {"name in capitals", "basin\\X_SHD.R2C", ":xCount 1\n:EndHeader\n1\n"},
        {"debug grid equal to grids in basin", shd_name, ":NumGridsInBasin 5\n:DebugGridNo 5\n:EndHeader\n1\n"},
        {"neither debug grid nor grids in basin", shd_name, ":EndHeader\n1\n"},
    };
    for (const auto& c : cases) {
        test_folder dir;
        dir.write(c.name, c.text);
        std::ostringstream con;
        io_system io(dir.path(), con);
        const file_name_table fln = make_fln(c.name);
        shd_header header;
        watershed_grid grid;
        EXPECT_NO_THROW(read_shd_ef(io, fln, header, grid, {shd_unit, watershed_slot})) << c.label;
        EXPECT_EQ(con.str(), "") << c.label;
        EXPECT_TRUE(io.is_connected(shd_unit)) << c.label;
    }
}

TEST(ReadShdEf, RecordLayerStops)
{
    // Failures the record layer ends with its own message: exit status 1 and
    // a text that names what went wrong and where.
    struct {
        const char* label;
        const char* text;
        // Words the stop text must contain. The rest of the text is left open, so the record layer
        // may change its wording as long as it names the file and, for the array, the attribute.
        std::vector<std::string_view> mentions;
    } cases[] = {
        {"value no number", ":ClassCount abc\n:EndHeader\n1\n", {"x_shd.r2c"}},
        {"file ends after the header", ":xCount 1\n:EndHeader\n", {"x_shd.r2c"}},
        {"file ends at a comment to skip", ":xCount 1\n:yCount 1\n:AttributeName 1 A\n:AttributeName 2 B\n"
                                           ":EndHeader\n# A\n1\n",
         {"x_shd.r2c"}},
        {"array too large", ":xCount 2147483647\n:yCount 2147483647\n:AttributeName 1 Elev\n:EndHeader\n1\n",
         {"x_shd.r2c", "Elev"}},
    };
    for (const auto& c : cases) {
        test_folder dir;
        dir.write(shd_name, c.text);
        std::ostringstream con;
        io_system io(dir.path(), con);
        const file_name_table fln = make_fln(shd_name);
        shd_header header;
        watershed_grid grid;
        try {
            read_shd_ef(io, fln, header, grid, {shd_unit, watershed_slot});
            ADD_FAILURE() << c.label << ": no stop";
        } catch (const program_stop& s) {
            EXPECT_EQ(s.exit_status, 1) << c.label;
            for (std::string_view word : c.mentions)
                EXPECT_NE(s.text.find(word), std::string::npos) << c.label << ": " << s.text;
        }
    }
}

// A value is read as its first word, which ends at a blank or a slash: "basin/x.map more" gives
// "basin". Quotes do not hold a word together, so "a b" in quotes gives "a".
TEST(ParseShdKeyword, Keywords)
{
    // Each case: keyword (lower case, as the reader passes it), value text,
    // result, and what the header holds after it besides the initial values.
    struct {
        const char* keyword;
        const char* value;
        // 1 when the keyword was taken, 0 when it is unknown, -1 when it is known but its value is
        // blank. An unknown keyword with an empty value gives 0, so the keyword is judged before
        // the value.
        int result;
        // Makes the expected change on a header that has just been initialised. The cases with
        // result 0 or -1 change nothing.
        void (*expect)(shd_header&);
    } cases[] = {
        {":sourcefilename", "basin/x.map more", 1, [](shd_header& h) { assign_text(h.sourcefilename, "basin"); }},
        {":nominalgridsize_al", "2.5E+03", 1, [](shd_header& h) { h.nominalgridsize_al = 2500.0f; }},
        {":contourinterval", "0.25", 1, [](shd_header& h) { h.contourinterval = 0.25f; }},
        {":classcount", "7 further words", 1, [](shd_header& h) { h.classcount = 7; }},
        {":elevconversion", "-1.5", 1, [](shd_header& h) { h.elevconversion = -1.5f; }},
        {":numriverclasses", "2", 1, [](shd_header& h) { h.numriverclasses = 2; }},
        {":totalnumofgrids", "41", 1, [](shd_header& h) { h.totalnumofgrids = 41; }},
        {":numgridsinbasin", "  40", 1, [](shd_header& h) { h.numgridsinbasin = 40; }},
        {":debuggridno", "\"12\"", 1, [](shd_header& h) { h.debuggridno = 12; }},
        // A quote never closed heads the word with a blank.
        {":debuggridno", "\"12", 1, [](shd_header& h) { h.debuggridno = 12; }},
        {":classcount", "\"7 8", 1, [](shd_header& h) { h.classcount = 7; }},
        {":sourcefilename", "\"a b\" c", 1, [](shd_header& h) { assign_text(h.sourcefilename, "a"); }},
        {":classcount", "", -1, [](shd_header&) {}},
        {":debuggridno", "    ", -1, [](shd_header&) {}},
        {":xcount", "9", 1, [](shd_header& h) { h.r2c.xcount = 9; }},  // generic r2c keyword
        {":foo", "3", 0, [](shd_header&) {}},
        {":classcountx", "3", 0, [](shd_header&) {}},
        {":sourcefile", "", 0, [](shd_header&) {}},
    };
    // The fields a keyword may set, as one text.
    auto fields = [](const shd_header& h) {
        // Joining the fields into one text lets a single comparison catch both a wrong value and a
        // keyword that set some other listed field. A new shd keyword needs its field added here
        // to be covered; xcount stands for the generic r2c keywords.
        std::ostringstream s;
        s << trim_right(h.sourcefilename) << '|' << h.nominalgridsize_al << '|' << h.contourinterval << '|'
          << h.elevconversion << '|' << h.classcount << '|' << h.numriverclasses << '|' << h.totalnumofgrids << '|'
          << h.numgridsinbasin << '|' << h.debuggridno << '|' << h.r2c.xcount;
        return s.str();
    };
    test_folder dir;
    std::ostringstream con;
    io_system io(dir.path(), con);
    for (const auto& c : cases) {
        shd_header header;
        init_shd_header(header);
        // Copied after init_shd_header, so both headers start from the same values and differ just
        // by what the keyword sets.
        shd_header expected = header;
        c.expect(expected);
        // Keyword and value are passed as blank-padded fields of 128 and 4096 characters, with the
        // keyword's true length beside them. An empty value and one of four blanks therefore look
        // alike to the parser, and both give -1.
        const std::string keyword = fixed_text(c.keyword, 128);
        const std::string value = fixed_text(c.value, 4096);
        EXPECT_EQ(parse_shd_keyword(io, header, keyword, static_cast<int>(len_trim(keyword)), value), c.result)
            << c.keyword << " " << c.value;
        EXPECT_EQ(fields(header), fields(expected)) << c.keyword << " " << c.value;
    }
    // The parser stays silent even when it returns -1; the error lines seen in the Failures cases
    // come from the reader.
    EXPECT_EQ(con.str(), "");
}

}  // namespace
}  // namespace dpx
