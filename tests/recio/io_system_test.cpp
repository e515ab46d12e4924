// Units: files, the console, free-format input, positioning, failures.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "recio.h"
#include "test_folder.h"

namespace dpx {
namespace {

// Drives the record layer through numbered units: files on disk and in memory, the console, free
// and formatted input, positioning and failures; a last test covers the memory limit for zeroed
// arrays. A typical test puts bytes in a temporary folder, runs an io_system over it and compares
// the files or the console text afterwards. Status 0 is success, a positive one an error, a
// negative one the end of the file. Without on_fail::report a failure is thrown as program_stop,
// which stop_text turns into a string. Written files are compared after close or close_all, since
// records may still be buffered before.
class IoSystem : public ::testing::Test {
protected:
    test_folder dir;
    std::ostringstream con;
    // Declared after dir and con because it is built from both; members are destroyed in reverse
    // order, so it also goes before them.
    io_system io{dir.path(), con};

    // Runs f and hands back the text of the program_stop it throws. Another kind of exception is
    // not caught and fails the test; a normal return gives "(no stop)", which no expected text
    // matches.
    std::string stop_text(auto&& f)
    {
        try {
            f();
        } catch (const program_stop& s) {
            return s.text;
        }
        return "(no stop)";
    }
};

TEST_F(IoSystem, WritesRecordsAndReadsThemBack)
{
    ASSERT_EQ(io.open(51, "out.txt", "unknown"), 0);
    // i3 sets the 7 right in three columns, hence two blanks after "n=".
    io.write(51, layout("(a,i3)"), {"n=", 7});
    // A free-format record starts with a blank and has one between its items, which gives " value
    // 1.5".
    io.write_free(51, {"value", 1.5f});
    io.close(51);
    EXPECT_EQ(dir.read("out.txt"), "n=  7\n value 1.5\n");
}

TEST_F(IoSystem, BackSlashNamesAndCrLfLines)
{
    // The records end in CR LF, and the last has no line end at all; it must still be read as a
    // record.
    dir.write("event/event.evt", "first\r\n:second  x \r\nlast");
    // The trailing blanks of a name, as a fixed-length text would hold them, are not part of it.
    ASSERT_TRUE(io.exists("event\\event.evt   "));
    ASSERT_EQ(io.open(99, "event\\event.evt", "old", on_fail::report), 0);
    std::string line(20, ' ');
    EXPECT_EQ(io.read_line(99, line, on_fail::report), 0);
    EXPECT_EQ(line, fixed_text("first", 20));
    EXPECT_EQ(io.read_line(99, line, on_fail::report), 0);
    EXPECT_EQ(line, fixed_text(":second  x", 20));
    // Steps back over one record, so the second is read again before "last".
    io.backspace(99);
    EXPECT_EQ(io.read_line(99, line, on_fail::report), 0);
    EXPECT_EQ(line, fixed_text(":second  x", 20));
    EXPECT_EQ(io.read_line(99, line, on_fail::report), 0);
    EXPECT_EQ(line, fixed_text("last", 20));
    EXPECT_LT(io.read_line(99, line, on_fail::report), 0);
    // Rewinding must also work after the end of the file was met.
    io.rewind(99);
    EXPECT_EQ(io.read_line(99, line, on_fail::report), 0);
    EXPECT_EQ(line, fixed_text("first", 20));
}

TEST_F(IoSystem, ReadLineBlanksOnlyWhatTheLastLineUsed)
{
    dir.write("lines.txt", "a long first line\nshort\n\n" + std::string(30, 'x') + "\nend  \n");
    ASSERT_EQ(io.open(52, "lines.txt", "old"), 0);
    // The text and its used length pass from call to call without being reset here. If "short"
    // only overwrote the first record, the line would read "shortg first line".
    std::string line(20, ' ');
    std::size_t used = 0;
    // Each line as the plain form reads it; `used` is the record's length
    // within the line.
    for (const std::string& record : std::initializer_list<std::string>{"a long first line", "short", "", std::string(30, 'x'), "end  "}) {
        ASSERT_EQ(io.read_line(52, line, used), io_ok) << record;
        EXPECT_EQ(line, fixed_text(record, 20)) << record;
        // Thirty x's are cut to the line, so used is 20; "end  " counts its trailing blanks, so
        // used is 5.
        EXPECT_EQ(used, std::min<std::size_t>(record.size(), 20)) << record;
    }
    EXPECT_LT(io.read_line(52, line, used, on_fail::report), 0);
}

TEST_F(IoSystem, NamesWhoseCaseDiffersAreFound)
{
    dir.write("Basin/Tamarack_SHD.r2c", "shd");
    dir.write("snow1/a_crs.pt2", "lower");
    dir.write("snow1/A_CRS.pt2", "upper");
    dir.write("Event/event.evt", "mixed");
    dir.write("event/EVENT.EVT", "lower folder");
    struct {
        const char* name;
        const char* host;  // relative to the project folder
    } cases[] = {
        {"basin\\tamarack_shd.r2c", "Basin/Tamarack_SHD.r2c"},
        {"BASIN/TAMARACK_SHD.R2C", "Basin/Tamarack_SHD.r2c"},
        // an exact name wins over names that differ in case only
        {"snow1\\a_crs.pt2", "snow1/a_crs.pt2"},
        {"SNOW1\\A_CRS.pt2", "snow1/A_CRS.pt2"},
        // the exact folder wins, and the file is looked up in it
        {"event\\event.evt", "event/EVENT.EVT"},
        {"Event\\EVENT.evt", "Event/event.evt"},
        // a part that fits nothing stays as written
        {"SNOW1\\x_swe.r2c", "snow1/x_swe.r2c"},
        {"basin\\none\\x.r2c", "Basin/none/x.r2c"},
        {"nothing\\Here.txt", "nothing/Here.txt"},
    };
    // A name is matched folder by folder: SNOW1 finds snow1, and only then is x_swe.r2c sought in
    // it, where it fits nothing and keeps its spelling.
    for (const auto& c : cases)
        EXPECT_EQ(io.host_path(c.name), dir.path() / c.host) << c.name;

    EXPECT_TRUE(io.exists("BASIN\\tamarack_shd.R2C"));
    ASSERT_EQ(io.open(31, "basin\\TAMARACK_shd.r2c", "old", on_fail::report), 0);
    std::string line(3, ' ');
    EXPECT_EQ(io.read_line(31, line), 0);
    EXPECT_EQ(line, "shd");
    // a created file keeps its name, in the folder found
    ASSERT_EQ(io.open(36, "SNOW1\\x_swe.r2c", "unknown", on_fail::report), 0);
    // Goes to the existing snow1; a second folder SNOW1 would leave the file read below missing.
    io.write_free(36, {"x"});
    io.close_all();
    EXPECT_EQ(dir.read("snow1/x_swe.r2c"), " x\n");
}

TEST_F(IoSystem, NameFittingTwoEntriesStops)
{
    dir.write("basin/x_shd.r2c", "");
    dir.write("Basin/x_shd.r2c", "");
    dir.write("snow1/a_crs.pt2", "");
    dir.write("snow1/A_crs.pt2", "");
    dir.write("snow1/A_CRS.pt2", "");
    // The fitting names are listed in byte order, capitals first, whatever order the directory
    // gives them in. In the first case the folder already fits twice, so only Basin and basin are
    // named and not the file.
    struct {
        const char* name;
        const char* stop;
    } cases[] = {
        {"BASIN\\x_shd.r2c", "dpx: more than one file fits BASIN\\x_shd.r2c when case is ignored: Basin and basin"},
        {"snow1\\a_Crs.pt2",
         "dpx: more than one file fits snow1\\a_Crs.pt2 when case is ignored: snow1/A_CRS.pt2, snow1/A_crs.pt2 and "
         "snow1/a_crs.pt2"},
    };
    // An ambiguous name stops the run even where on_fail::report asks for a status: choosing one
    // of the files silently could read or overwrite the wrong one.
    for (const auto& c : cases) {
        EXPECT_EQ(stop_text([&] { io.exists(c.name); }), c.stop) << c.name;
        EXPECT_EQ(stop_text([&] { io.open(31, c.name, "unknown", on_fail::report); }), c.stop) << c.name;
    }
    // names that exist as written are not affected
    EXPECT_TRUE(io.exists("basin\\x_shd.r2c"));
    EXPECT_TRUE(io.exists("snow1\\A_crs.pt2"));
}

TEST_F(IoSystem, OpenFailuresGivePositiveStatus)
{
    std::filesystem::create_directories(dir.path() / "folder");
    // A folder opens under neither status, although exists says true for it below.
    EXPECT_GT(io.open(10, "folder", "unknown", on_fail::report), 0);
    EXPECT_GT(io.open(10, "folder", "old", on_fail::report), 0);
    EXPECT_GT(io.open(10, "missing.txt", "old", on_fail::report), 0);
    // "unknown" may create a file, but not the folder it should lie in.
    EXPECT_GT(io.open(10, "no_such_dir\\x.txt", "unknown", on_fail::report), 0);
    EXPECT_TRUE(io.exists("folder"));  // it exists, but does not open as a file
    // The same failure without on_fail::report is thrown, and its text must name both the file and
    // the unit.
    const std::string t = stop_text([&] { io.open(10, "missing.txt", "old"); });
    EXPECT_NE(t.find("missing.txt"), std::string::npos) << t;
    EXPECT_NE(t.find("unit 10"), std::string::npos) << t;
}

TEST_F(IoSystem, UnopenedUnitWritesFortN)
{
    // Nothing opened unit 98, so the first write creates a file named after the unit number.
    io.write_free(98, {"Info: hello"});
    io.close_all();
    EXPECT_EQ(dir.read("fort.98"), " Info: hello\n");
}

TEST_F(IoSystem, DiscardedFileWritesTouchNoFile)
{
    dir.write("input.txt", "kept\n");
    dir.write("scratch", "also kept\n");
    // Set before the first write, so that the opens and writes below fall under it, both for new
    // files and for existing ones.
    io.discard_file_writes();
    io.write_free(98, {"Info: hello"});                    // an unopened unit
    EXPECT_EQ(io.open(51, "info.txt", "unknown"), io_ok);  // a new file
    io.write_free(51, {"lost"});
    io.open(52, "input.txt", "unknown");                   // an existing one
    io.write_free(52, {"lost"});
    io.open(53, "scratch", "unknown");
    // Deleting counts as a change to the folder too: scratch must still be there with its content
    // at the end.
    io.close(53, "delete");
    io.print({"console"});
    // Reading goes on as usual. Unit 52 has "written" to this same file, yet the read sees the
    // content on disk.
    io.open(31, "input.txt", "old");
    std::string line(8, ' ');
    io.read_line(31, line);
    EXPECT_EQ(line, "kept    ");
    io.close_all();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "fort.98"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "info.txt"));
    EXPECT_EQ(dir.read("input.txt"), "kept\n");
    EXPECT_EQ(dir.read("scratch"), "also kept\n");
    EXPECT_EQ(con.str(), " console\n");
}

TEST_F(IoSystem, ConsoleUnitsShareTheStream)
{
    io.write(6, layout("(1x,a)"), {"banner"});
    io.print({"free"});
    // An empty list still makes a record, holding just the leading blank.
    io.print({});
    EXPECT_EQ(con.str(), " banner\n free\n \n");
}

TEST_F(IoSystem, ConsoleWithoutBufferIsSilent)
{
    // A stream without a buffer is in a failed state from the start, so output to it is lost. That
    // must not count as a write error, nor keep records from reaching files.
    std::ostream silent(nullptr);
    io_system quiet(dir.path(), silent);
    quiet.write(6, layout("(1x,a)"), {"banner"});
    quiet.print({"free", 1.5f});
    quiet.write_free(51, {"to the file"});
    quiet.close_all();
    EXPECT_EQ(dir.read("fort.51"), " to the file\n");
}

TEST_F(IoSystem, FreeFormatInput)
{
    dir.write("list.txt",
              "1.5, 2 'a name' x/y\n"
              "3,,7 / ignored 9\n"
              "\n"
              "  4\t5\n"
              "6\n"
              "1.5D+03 .5 12. 1.5E+03\n");
    // The five reads below use up the file in order; each starts on a new record, so the y after
    // the first slash is never seen.
    io.open(20, "list.txt", "old");
    float a = 0, b = 0;
    std::string name(12, ' '), word(4, ' ');
    EXPECT_EQ(io.read_free(20, {a, b, name, word}), 0);
    EXPECT_EQ(a, 1.5f);
    EXPECT_EQ(b, 2.0f);
    EXPECT_EQ(name, fixed_text("a name", 12));
    EXPECT_EQ(word, fixed_text("x", 4));  // an unquoted text ends at a slash

    int i = -1, j = -1, k = -1, m = -1;
    // The record is 3,,7 / ignored 9: the empty place between the commas still uses up j, and the
    // slash ends the list before m. The starting value -1 shows which items were not stored.
    EXPECT_EQ(io.read_free(20, {i, j, k, m}), 0);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(j, -1);  // empty item: unchanged
    EXPECT_EQ(k, 7);
    EXPECT_EQ(m, -1);  // after the slash: unchanged

    // blank record passed over, tab separates, list runs over records
    std::vector<float> v(3, 0.0f);
    // A span counts as one item per element: 4 and 5 come from one record and 6 from the next.
    EXPECT_EQ(io.read_free(20, {std::span<float>(v)}), 0);
    EXPECT_EQ(v, (std::vector<float>{4, 5, 6}));

    float r[4];
    EXPECT_EQ(io.read_free(20, {r[0], r[1], r[2], r[3]}), 0);
    // D and E both introduce an exponent, so 1.5D+03 is 1500.
    EXPECT_EQ(r[0], 1500.0f);
    EXPECT_EQ(r[1], 0.5f);
    EXPECT_EQ(r[2], 12.0f);
    EXPECT_EQ(r[3], 1500.0f);

    EXPECT_LT(io.read_free(20, {a}, on_fail::report), 0);  // end of file
}

TEST_F(IoSystem, BadNumbersAreErrors)
{
    struct {
        const char* text;
        bool integer;
    } cases[] = {{"abc", true}, {"6.5", true}, {"1e3", true}, {"abc", false}, {"1.2.3", false}, {"'5'", false},
                 {"1.5e", false}, {"-", false}};
    // An integer item refuses 6.5 and 1e3 rather than cutting them to a whole number; a real item
    // refuses a quoted 5 and an exponent or sign without digits.
    for (const auto& c : cases) {
        int i = 0;
        float f = 0;
        const int st = c.integer ? io.read_free_text(c.text, {i}, on_fail::report)
                                 : io.read_free_text(c.text, {f}, on_fail::report);
        EXPECT_GT(st, 0) << c.text;
    }
    int i = 0;
    EXPECT_EQ(io.read_free_text("  -12 rest", {i}), 0);
    EXPECT_EQ(i, -12);
    char flag = 0;
    // A single char takes the first character of the item.
    EXPECT_EQ(io.read_free_text("yes", {flag}), 0);
    EXPECT_EQ(flag, 'y');
    // the stop names the record the text came from
    dir.write("h.r2c", ":ClassCount abc\n");
    io.open(31, "h.r2c", "old");
    std::string line(40, ' ');
    io.read_line(31, line);
    // read_free_text is given no unit, so the place in the message has to come from the record
    // read last, here record 1 on unit 31.
    const std::string t = stop_text([&] { io.read_free_text("abc", {i}); });
    EXPECT_NE(t.find("record 1 of file h.r2c"), std::string::npos) << t;
    EXPECT_NE(t.find("'abc'"), std::string::npos) << t;
}

TEST_F(IoSystem, RealsBeyondTheRangeOfA32BitReal)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* text;
        float expected;
    } cases[] = {
        {"1e-50", 0.0f}, {"-1.0D-60", -0.0f}, {"1e40", inf}, {"-1e40", -inf}, {"3.4e38", 3.4e38f}, {"1e-40", 1e-40f},
    };
    for (const auto& c : cases) {
        // Starts at neither zero nor infinity, so a value that was never stored shows up.
        float v = 7.0f;
        EXPECT_EQ(io.read_free_text(c.text, {v}), 0) << c.text;
        EXPECT_EQ(v, c.expected) << c.text;
        // Comparison takes -0.0 and 0.0 as equal; only the sign bit tells that -1.0D-60 kept its
        // minus.
        EXPECT_EQ(std::signbit(v), std::signbit(c.expected)) << c.text;
    }
}

TEST_F(IoSystem, MessageShowsABadItemBriefly)
{
    const struct {
        std::string record;
        std::string shown;
    } cases[] = {
        {std::string(100000, '7') + "x", "'" + std::string(60, '7') + "...' is not a number"},
        {std::string("1.5\0\x01", 5), "'1.5?" "?' is not a number"},
    };
    // The first record is 100001 characters long and is shown by its first 60 and dots; in the
    // second, two unprintable bytes become question marks, so the message stays one readable line.
    for (const auto& c : cases) {
        dir.write("bad.pt2", c.record + "\n");
        io.open(20, "bad.pt2", "old");
        float v = 0;
        const std::string t = stop_text([&] { io.read_free(20, {v}); });
        EXPECT_NE(t.find("record 1 of file bad.pt2"), std::string::npos) << t.substr(0, 200);
        EXPECT_NE(t.find(c.shown), std::string::npos) << t.substr(0, 200);
        EXPECT_LT(t.size(), 200u);
        // Frees unit 20 and the file, which the next round writes again under the same name.
        io.close(20);
    }
}

TEST_F(IoSystem, FormattedInput)
{
    dir.write("junk", "2018/ 3/ 1   6:00:00\nabcdef\n");
    io.open(99, "junk", "old");
    std::string d(10, ' '), t(10, ' ');
    // Two fields of ten split the 20 characters of the record between date and time, leading
    // blanks included.
    EXPECT_EQ(io.read(99, layout("(2a10)"), {d, t}), 0);
    EXPECT_EQ(d, "2018/ 3/ 1");
    EXPECT_EQ(t, "   6:00:00");
    std::string s(3, ' ');
    // The field is 12 wide, the record has 6 characters and the text holds 3: the text gets the
    // first three of the field, not the last.
    EXPECT_EQ(io.read(99, layout("(a12)"), {s}), 0);
    EXPECT_EQ(s, "abc");
    EXPECT_LT(io.read(99, layout("(a12)"), {s}, on_fail::report), 0);
}

TEST_F(IoSystem, ScratchFileWrittenRewoundReadAndDeleted)
{
    io.open(99, "junk1", "unknown");
    // The layout gives 2018/11/26, two blanks and 12:00:00: twenty characters, which the read
    // below takes back as two texts of ten.
    io.write(99, layout("(i4,'/',i2,'/',i2,2x,i2,':00:00')"), {2018, 11, 26, 12});
    // The record may still be in the buffer; rewinding has to make it readable from the start.
    io.rewind(99);
    std::string d(10, ' '), t(10, ' ');
    io.read(99, layout("(2a10)"), {d, t});
    EXPECT_EQ(d, "2018/11/26");
    EXPECT_EQ(t, "  12:00:00");
    io.close(99, "delete");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "junk1"));
}

TEST_F(IoSystem, ReopenUnknownTruncatesOnWrite)
{
    // A file written over holds just what was written, whatever it held.
    for (const char* old : {"old content\nmore\n", "", "x", " new\n and more\n"}) {
        // The longest old content begins with exactly the record written next, so a file that was
        // not cut would still end in " and more".
        dir.write("info.txt", old);
        io.open(51, "info.txt", "unknown");
        io.write_free(51, {"new"});
        io.close(51);
        EXPECT_EQ(dir.read("info.txt"), " new\n") << "over '" << old << "'";
    }
}

TEST_F(IoSystem, RecordsLostAtTheEndAreAFailure)
{
    // The child may write no more than 1000 bytes to a file: the records
    // still buffered when the run ends cannot all be written out.
    auto child = [&] {
        // Past the size limit the system sends SIGXFSZ, which would kill the child; with the
        // signal ignored the write itself fails and io_system can report it.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        io.open(51, "dpx_info.txt", "unknown");
        // Each record takes 32 bytes with its leading blank and line end, so 100 of them make
        // 3200, well past the 1000 allowed.
        for (int k = 0; k < 100; ++k) io.write_free(51, {"a line of the information file"});
        // EXPECT_EXIT matches its pattern against what the child writes to stderr, so the stop
        // text is sent there.
        std::fputs(stop_text([&] { io.close_all(); }).c_str(), stderr);
        // Leaves at once with the expected code, without exit handlers or the destructors of the
        // fixture.
        std::_Exit(0);
    };
    // The child is a process of its own, so the lowered file size limit and the ignored signal do
    // not reach the other tests.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "dpx: write error on unit 51, file dpx_info.txt");
}

TEST_F(IoSystem, BlocksOfRecordsKeepTheirPlaceAmongRecords)
{
    // Several megabytes, so that full buffers go to the background writer
    // while the next ones are filled; blocks and single records interleave,
    // two files at once, and a file is read back after being rewound. The
    // listing is written over a longer file.
    dir.write("listing.txt", std::string(14u << 20, 'z'));
    io.open(51, "listing.txt", "unknown");
    io.open(52, "second.txt", "unknown");
    // The repeat count 999 exceeds the 700 values of a row, so a row stays one record: 700 * 5
    // characters and a line end, 3501 bytes. The 3600 rows make about 12.6 million bytes, fewer
    // than the z's written before, so an uncut end would show.
    const real_rows rows{layout("(999f5.2)")};
    std::string expected;
    std::string expected_second;
    std::string block;
    std::vector<float> row(700);
    for (int k = 0; k < 12; ++k) {
        io.write(51, layout("(a,i3)"), {"station", k});
        expected += "station" + std::string(k < 10 ? "  " : " ") + std::to_string(k) + "\n";
        for (int r = 0; r < 300; ++r) {
            // The values run from 0.00 to 1.00 and so fit f5.2, while the shift by row and station
            // makes a misplaced block show up.
            for (std::size_t c = 0; c < row.size(); ++c) row[c] = static_cast<float>((c + r + k) % 101) / 100.0f;
            rows.append(block, row);
            if (block.size() > 400000) {
                // Must come before write_records, which leaves the block empty.
                expected += block;
                io.write_records(51, block);
                EXPECT_TRUE(block.empty());
            }
        }
        // The rows left over must go out before the next station line, or that line would stand in
        // the middle of its rows.
        expected += block;
        io.write_records(51, block);
        // The length grows by one each time, so the ends of these records do not fall at the same
        // place in a buffer.
        const std::string second(300000 + k, static_cast<char>('a' + k));
        block = second + "\n";
        expected_second += block;
        io.write_records(52, block);
    }
    ASSERT_GT(expected.size(), 3u << 20);
    // Blocks of this unit may still be on their way out; they must reach the file before it is
    // read from the start.
    io.rewind(52);
    std::string line(3, ' ');
    EXPECT_EQ(io.read_line(52, line), io_ok);
    EXPECT_EQ(line, "aaa");
    // Unit 52 now stands after its first record. Closing must not cut the file there, which the
    // comparison of second.txt checks.
    io.close_all();
    // Compared inside EXPECT_TRUE, so that a mismatch does not print megabytes of text.
    EXPECT_TRUE(dir.read("listing.txt") == expected);
    EXPECT_TRUE(dir.read("second.txt") == expected_second);

    block = " on the console\n";
    // Unit 6 is the console, which still takes blocks after close_all.
    io.write_records(6, block);
    EXPECT_EQ(con.str(), " on the console\n");
}

TEST_F(IoSystem, BlocksLostInTheBackgroundAreAFailure)
{
    auto child = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        // Eight blocks of 500000 bytes make 4,000,000, four times the limit, so writes fail while
        // blocks are still being handed over.
        const rlimit limit{1000000, 1000000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        io.open(51, "dpx_info.txt", "unknown");
        // This loop stands outside stop_text: a write lost in the background must not throw here
        // but be kept until close_all.
        for (int k = 0; k < 8; ++k) {
            std::string block(500000, 'x');
            block.back() = '\n';
            io.write_records(51, block);
        }
        std::fputs(stop_text([&] { io.close_all(); }).c_str(), stderr);
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "dpx: write error on unit 51, file dpx_info.txt");
}

// The same steps over a folder on disk and over one in memory: the same
// statuses, records and files.
TEST(MemoryFolder, BehavesAsTheFolderOnDisk)
{
    const std::map<std::string, std::string> start = {
        {"event/event.evt", "first\r\nsecond\n"}, {"data/list.txt", "1.5 2\n3\n"}, {"info.txt", "old\n"}};
    // What one run leaves behind: the texts noted on the way and the files at the end, by name
    // relative to the folder.
    struct outcome {
        std::vector<std::string> steps;
        std::map<std::string, std::string> files;
    };
    // Takes nothing but the io_system, so both folders go through identical steps. It ends with
    // close_all, without which buffered records would be absent from the files compared.
    auto run = [](io_system& io) {
        std::vector<std::string> steps;
        auto opened = [&](const char* name, const char* status) {
            steps.push_back(std::string(name) + " " + status + ": " +
                            std::to_string(io.open(20, name, status, on_fail::report)) + " exists " +
                            std::to_string(io.exists(name)));
            // Frees unit 20 for the next name, whether or not the open succeeded.
            io.close(20);
        };
        opened("event\\event.evt  ", "old");
        opened("./event//./event.evt", "old");
        opened("data/../event/event.evt", "old");
        opened("missing.txt", "old");
        opened("event", "old");
        opened("event", "unknown");
        opened("no_such_dir\\x.txt", "unknown");
        opened("event/new.txt", "unknown");
        opened("EVENT\\Event.evt", "old");
        // The folder is found as event, while the new file keeps its own capitals; both kinds of
        // folder must agree on the resulting name.
        opened("Event/NEW2.txt", "unknown");
        std::string line(8, ' ');
        io.open(99, "event\\event.evt", "old");
        io.read_line(99, line);
        steps.push_back(line);
        float a = 0, b = 0;
        int n = 0;
        io.open(30, "data\\list.txt", "old");
        // The first record gives 1.5 and 2, and the list runs on to the second for n, so the unit
        // then stands at the end of the file.
        io.read_free(30, {a, b, n});
        steps.push_back(std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(n));
        io.write_free(30, {"appended"});  // the file keeps what was read
        io.open(51, "info.txt", "unknown");
        io.write_free(51, {"new"});
        io.open(40, "junk1", "unknown");
        io.write_free(40, {"scratch"});
        io.rewind(40);
        std::string scratch(8, ' ');
        io.read_free(40, {scratch});
        steps.push_back(scratch);
        io.close(40, "delete");
        io.write_free(98, {"Info: to fort.98"});
        io.open(41, "big.txt", "unknown");  // more than one full buffer
        // Three blocks of 700001 bytes with a short record after each: blocks and single records
        // must keep their order in both folders.
        for (int k = 0; k < 3; ++k) {
            std::string block(700000, static_cast<char>('a' + k));
            block += '\n';
            io.write_records(41, block);
            io.write_free(41, {"between", k});
        }
        io.close_all();
        return steps;
    };

    test_folder dir;
    for (const auto& [name, bytes] : start) dir.write(name, bytes);
    std::ostringstream disk_console;
    outcome disk;
    {
        io_system io(dir.path(), disk_console);
        disk.steps = run(io);
    }
    // Folders are passed over, since the memory folder is compared by its files; generic_string
    // gives forward slashes, as the names in start have.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        if (e.is_regular_file())
            disk.files[std::filesystem::relative(e.path(), dir.path()).generic_string()] =
                dir.read(std::filesystem::relative(e.path(), dir.path()).string());

    memory_folder folder;
    for (const auto& [name, bytes] : start) folder.files[name] = bytes;
    std::ostringstream memory_console;
    outcome memory;
    {
        io_system io(folder, memory_console);
        memory.steps = run(io);
    }
    // Copied into the same kind of map as the disk files, so that the two can be compared as a
    // whole.
    memory.files.insert(folder.files.begin(), folder.files.end());

    EXPECT_EQ(memory.steps, disk.steps);
    EXPECT_EQ(memory.files, disk.files);
    EXPECT_EQ(memory_console.str(), disk_console.str());
    EXPECT_EQ(memory.files["info.txt"], " new\n");
    EXPECT_EQ(memory.files["data/list.txt"], "1.5 2\n3\n appended\n");
    // The file closed with "delete" must be gone, not left behind empty.
    EXPECT_EQ(memory.files.count("junk1"), 0u);
}

TEST(MemoryFolder, NamesOutsideTheFolderNameNoFile)
{
    memory_folder folder;
    folder.files["a.txt"] = "x\n";
    std::ostringstream con;
    io_system io(folder, con);
    // sub/../../a.txt goes into sub, back out and then above the folder. Such names are refused
    // although a.txt exists inside, and they are not bent to point at it.
    for (const char* name : {"/a.txt", "../a.txt", "sub/../../a.txt", "..", "\\etc\\passwd"}) {
        EXPECT_FALSE(io.exists(name)) << name;
        EXPECT_GT(io.open(10, name, "unknown", on_fail::report), 0) << name;
        EXPECT_TRUE(io.host_path(name).empty()) << name;
    }
    // Stepping back within the folder is allowed, even through sub, which holds no file.
    EXPECT_EQ(io.host_path("sub/../a.txt"), std::filesystem::path("a.txt"));
    try {
        io.open(10, "../out.txt", "unknown");
        ADD_FAILURE() << "no stop";
    } catch (const program_stop& s) {
        EXPECT_EQ(s.text, "dpx: cannot open file ../out.txt on unit 10: it is outside the folder");
    }
    // None of the refused opens may have added an entry.
    EXPECT_EQ(folder.files.size(), 1u);
}

TEST_F(IoSystem, SameFileByTextOrOnDisk)
{
    dir.write("basin/a_shd.r2c", "x\n");
    dir.write("basin/b_shd.r2c", "x\n");
    // A hard link is a second name for the same file, which no comparison of the names could find
    // out.
    std::filesystem::create_hard_link(dir.path() / "basin/a_shd.r2c", dir.path() / "a_link.r2c");
    struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"  .\\./basin\\x.r2c   ", "basin/x.r2c", true},  // neither exists
        {"basin\\a_shd.r2c", "basin\\..\\basin\\a_shd.r2c", true},
        {"a_link.r2c", "basin\\a_shd.r2c", true},
        {"basin\\a_shd.r2c", "basin\\b_shd.r2c", false},  // same content, two files
        {"basin\\x.r2c", "basin\\..\\basin\\x.r2c", false},  // not on disk: only the text counts
        {"basin\\a_shd.r2c", "basin\\a_shd.r2", false},
    };
    // Names that match after blanks, slashes and "./" are evened out are the same even with no
    // file there. A ".." is settled only by looking at the disk, so it helps a_shd.r2c but not the
    // absent x.r2c.
    for (const auto& c : cases) {
        EXPECT_EQ(io.same_file(c.a, c.b), c.same) << c.a << " / " << c.b;
        // Asked the other way round as well, since the answer must not depend on the order of the
        // names.
        EXPECT_EQ(io.same_file(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

TEST_F(IoSystem, ArgumentWithLength)
{
    std::ostringstream c2;
    io_system io2(dir.path(), c2, {"20180301", "x"});
    int len = 0;
    // Arguments count from 1, and the text comes back at the width asked for, with its own length
    // in len.
    EXPECT_EQ(io2.argument(1, 8, len), "20180301");
    EXPECT_EQ(len, 8);
    // Only two arguments were given: the third is eight blanks with length 0, not a failure.
    EXPECT_EQ(io2.argument(3, 8, len), "        ");
    EXPECT_EQ(len, 0);
    // The clock decides the content, so only the widths can be checked.
    EXPECT_EQ(io.date_text().size(), 8u);
    EXPECT_EQ(io.time_text().size(), 10u);
}

TEST(ZeroedArray, ArraysMadeBeforeCountUntilTheyAreFreed)
{
    // An array comes as untouched zero pages; what it may still take is
    // not there for the next one, as if it had been written at once.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer writes the shadow of a freed block: an eighth of most of the memory";
#endif
    const std::size_t before = max_array_bytes();
    // Six tenths of the limit: one such array fits, two together would need twelve tenths.
    const std::size_t part = before / 10 * 6;
    zeroed_array<char> first;
    ASSERT_TRUE(try_create(first, part));
    EXPECT_EQ(first.size(), part);
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[part - 1], 0);
    // Other programs move the free memory meanwhile, so a drop of only half the array's size is
    // required.
    EXPECT_LT(max_array_bytes(), before - part / 2);
    zeroed_array<char> second;
    EXPECT_FALSE(try_create(second, part));
    EXPECT_TRUE(second.empty());
    // Giving the first array back must make its room count again, so the same request now
    // succeeds.
    first.release();
    EXPECT_TRUE(try_create(second, part));
    EXPECT_EQ(second[part / 2], 0);
}

}  // namespace
}  // namespace dpx
