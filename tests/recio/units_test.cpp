// Units: connecting files and the console, writing, positioning, failures.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <vector>
#include <sstream>

#include "io_fixture.h"

namespace dpx {
namespace {

// Drives io_system through files in a test folder, and in places through a memory_folder, and
// compares the bytes left behind. A unit is opened by number, written or read record by record,
// positioned and closed; records may wait in a buffer, so written files are compared after a
// close. With on_fail::report a failure comes back as a status, positive for an error and negative
// at the end of the file; without it a program_stop is thrown. A file opened with "replace" takes
// its place only on a completed close.
TEST_F(IoSystem, WritesRecordsAndReadsThemBack)
{
    ASSERT_EQ(io.open(51, "out.txt", "unknown"), 0);
    io.write(51, layout("(a,i3)"), {"n=", 7});
    io.write_free(51, {"value", 1.5f});
    io.close(51);
    EXPECT_EQ(dir.read("out.txt"), "n=  7\n value 1.5\n");
}

TEST_F(IoSystem, BackSlashNamesAndCrLfLines)
{
    dir.write("event/event.evt", "first\r\n:second  x \r\nlast");
    // The backslash and the trailing blanks of the name must not matter: this finds
    // event/event.evt.
    ASSERT_TRUE(io.exists("event\\event.evt   "));
    ASSERT_EQ(io.open(99, "event\\event.evt", "old", on_fail::report), 0);
    std::string line(20, ' ');
    EXPECT_EQ(io.read_line(99, line, on_fail::report), 0);
    EXPECT_EQ(line, fixed_text("first", 20));
    EXPECT_EQ(io.read_line(99, line, on_fail::report), 0);
    EXPECT_EQ(line, fixed_text(":second  x", 20));
    // Steps back over the record just read, so the next read gives ":second  x" again and not
    // "first".
    io.backspace(99);
    EXPECT_EQ(io.read_line(99, line, on_fail::report), 0);
    EXPECT_EQ(line, fixed_text(":second  x", 20));
    EXPECT_EQ(io.read_line(99, line, on_fail::report), 0);
    EXPECT_EQ(line, fixed_text("last", 20));
    // The third record has no line end and still counted as one; the fourth read finds the end.
    EXPECT_LT(io.read_line(99, line, on_fail::report), 0);
    io.rewind(99);
    EXPECT_EQ(io.read_line(99, line, on_fail::report), 0);
    EXPECT_EQ(line, fixed_text("first", 20));
}

TEST_F(IoSystem, OpenFailuresGivePositiveStatus)
{
    std::filesystem::create_directories(dir.path() / "folder");
    // "unknown" may create a missing file, but it cannot open a folder, nor does it make the
    // missing parent folder in the last case.
    EXPECT_GT(io.open(10, "folder", "unknown", on_fail::report), 0);
    EXPECT_GT(io.open(10, "folder", "old", on_fail::report), 0);
    EXPECT_GT(io.open(10, "missing.txt", "old", on_fail::report), 0);
    EXPECT_GT(io.open(10, "no_such_dir\\x.txt", "unknown", on_fail::report), 0);
    EXPECT_TRUE(io.exists("folder"));  // it exists, but does not open as a file
    // The default is to stop on failure, and the message has to name both file and unit.
    const std::string t = stop_text([&] { io.open(10, "missing.txt", "old"); });
    EXPECT_NE(t.find("missing.txt"), std::string::npos) << t;
    EXPECT_NE(t.find("unit 10"), std::string::npos) << t;
}

TEST_F(IoSystem, UnopenedUnitWritesFortN)
{
    // Unit 98 was never opened, so the write itself connects it to a file named after its number.
    io.write_free(98, {"Info: hello"});
    io.close_all();
    EXPECT_EQ(dir.read("fort.98"), " Info: hello\n");
}

TEST_F(IoSystem, DiscardedFileWritesTouchNoFile)
{
    dir.write("input.txt", "kept\n");
    dir.write("scratch", "also kept\n");
    io.discard_file_writes();
    io.write_free(98, {"Info: hello"});                    // an unopened unit
    // The open still reports success, so a caller runs on unchanged although info.txt is never
    // made.
    EXPECT_EQ(io.open(51, "info.txt", "unknown"), io_ok);  // a new file
    io.write_free(51, {"lost"});
    io.open(52, "input.txt", "unknown");                   // an existing one
    io.write_free(52, {"lost"});
    io.open(53, "scratch", "unknown");
    // A delete counts as a write to the folder too: scratch was there before and has to survive.
    io.close(53, "delete");
    io.print({"console"});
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
    // An empty list still writes a record, made of free format's leading blank and the line end.
    io.print({});
    EXPECT_EQ(con.str(), " banner\n free\n \n");
}

TEST_F(IoSystem, ConsoleWithoutBufferIsSilent)
{
    // A stream on a null buffer is in the bad state from the start; console writes to it must
    // neither stop the run nor hold back file output.
    std::ostream silent(nullptr);
    io_system quiet(dir.path(), silent);
    quiet.write(6, layout("(1x,a)"), {"banner"});
    quiet.print({"free", 1.5f});
    quiet.write_free(51, {"to the file"});
    quiet.close_all();
    EXPECT_EQ(dir.read("fort.51"), " to the file\n");
}

TEST_F(IoSystem, ScratchFileWrittenRewoundReadAndDeleted)
{
    io.open(99, "junk1", "unknown");
    // The record is 20 characters: "2018/11/26" takes 4+1+2+1+2 = 10, and two blanks with
    // "12:00:00" take 2+2+6 = 10, so 2a10 below splits it between d and t.
    io.write(99, layout("(i4,'/',i2,'/',i2,2x,i2,':00:00')"), {2018, 11, 26, 12});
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
        // The last old text begins with exactly the new record, so only a missing truncation would
        // show there, as a leftover " and more".
        dir.write("info.txt", old);
        io.open(51, "info.txt", "unknown");
        io.write_free(51, {"new"});
        io.close(51);
        EXPECT_EQ(dir.read("info.txt"), " new\n") << "over '" << old << "'";
    }
}

TEST(Units, ByteOrderMarks)
{
    // A UTF-8 mark before the first record is passed over; a UTF-16 one
    // stops the run on the first read, on disk and in a memory folder.
    const std::string utf16 = "Program aborted in dpx: event.evt is UTF-16 text; save it as ANSI or UTF-8";
    // A mark alone leaves no record, so the first read meets the end; two of its three bytes are
    // plain text. Two of the UTF-16 cases give their length because they hold zero bytes, at which
    // a bare literal would be cut short.
    const struct {
        std::string bytes;
        std::string first;  // the first record, or the stop text
    } cases[] = {
        {"\xEF\xBB\xBF:filetype\r\nsecond\n", ":filetype"},
        {"\xEF\xBB\xBF", "(end)"},
        {"\xEF\xBB:x\n", "\xEF\xBB:x"},
        {"plain\n\xEF\xBB\xBF\n", "plain"},
        {std::string("\xFF\xFE:\0f\0", 6), utf16},
        {std::string("\xFE\xFF\0:\0f", 6), utf16},
        {"\xFF\xFE", utf16},
    };
    for (const auto& c : cases) {
        test_folder dir;
        dir.write("event.evt", c.bytes);
        memory_folder memory;
        memory.files["event.evt"] = c.bytes;
        std::ostringstream con;
        io_system on_disk(dir.path(), con);
        io_system in_memory(memory, con);
        for (io_system* io : {&on_disk, &in_memory}) {
            io->open(31, "event.evt   ", "old");
            std::string line(20, ' ');
            std::string got;
            try {
                // Record, end and stop text share one string for the comparison. UTF-16 text stops
                // the run even though on_fail::report asks for a status.
                got = io->read_line(31, line, on_fail::report) == io_ok ? std::string(trim_right(line)) : "(end)";
            } catch (const program_stop& s) {
                got = s.text;
                EXPECT_EQ(s.exit_status, 1);
            }
            EXPECT_EQ(got, c.first) << c.bytes << (io == &in_memory ? " in memory" : " on disk");
        }
    }
    // free-format records after the mark read as without it
    memory_folder memory;
    // The literal is split because a hex escape takes in all hex digits after it: the 12 would
    // otherwise join \xBF.
    memory.files["list.txt"] = "\xEF\xBB\xBF" "12 3.5\n";
    std::ostringstream con;
    io_system io(memory, con);
    io.open(20, "list.txt", "old");
    int n = 0;
    float x = 0;
    EXPECT_EQ(io.read_free(20, {n, x}), io_ok);
    EXPECT_EQ(n, 12);
    EXPECT_EQ(x, 3.5f);
}

// The files of a folder on disk or in memory, each with its bytes.
std::map<std::string, std::string> files_of(const std::filesystem::path& dir)
{
    // Keys are bare file names in sorted order, and binary mode keeps line ends as they are, so
    // two listings compare exactly.
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

TEST(Units, ReplacedFileTakesItsPlaceOnlyWhenComplete)
{
    // Only close_keep and close_all_completed put the new file in place. For destroyed nothing is
    // closed by hand: the destructor alone has to drop the new records.
    enum class ending { close_keep, close_delete, close_all_completed, close_all_stopped, destroyed };
    const struct {
        ending end;
        bool earlier;         // a result of an earlier run is there
        bool replaced;        // the new records take its place
        std::string message;  // the failure reported, if any
    } cases[] = {
        {ending::close_keep, true, true, ""},
        {ending::close_keep, false, true, ""},
        {ending::close_all_completed, true, true, ""},
        {ending::close_delete, true, false, ""},
        {ending::close_all_stopped, true, false, "dpx: unit 266, file snow1\\result.r2c was not completed; the earlier file was kept"},
        {ending::close_all_stopped, false, false, "dpx: unit 266, file snow1\\result.r2c was not completed; no file was made"},
        {ending::destroyed, true, false, ""},
    };
    for (const auto& c : cases) {
        const std::string which = std::to_string(static_cast<int>(c.end)) + (c.earlier ? " over an earlier file" : "");
        test_folder dir;
        std::filesystem::create_directories(dir.path() / "snow1");
        memory_folder memory;
        memory.files["info.txt"] = "";
        memory.files["snow1/x"] = "";
        if (c.earlier) {
            dir.write("snow1/result.r2c", "earlier\n");
            memory.files["snow1/result.r2c"] = "earlier\n";
        }
        std::map<std::string, std::string> after_disk;
        std::map<std::string, std::string> after_memory;
        for (const bool in_memory : {false, true}) {
            std::ostringstream con;
            std::string message;
            {
                // The enclosing block destroys the system before the folder is examined, which
                // also finishes unit 51 where only unit 266 was closed.
                auto io = in_memory ? std::make_unique<io_system>(memory, con)
                                    : std::make_unique<io_system>(dir.path(), con);
                ASSERT_EQ(io->open(266, "snow1\\result.r2c", "replace"), io_ok) << which;
                io->write_free(266, {"new"});
                io->write_free(51, {"listing"});
                // until the end, the earlier file is as it was
                EXPECT_EQ(io->exists("snow1/result.r2c"), c.earlier) << which;
                // Of these endings only the stopped close_all throws, once the file's fate is
                // settled; destroyed drops the new file without a message.
                try {
                    if (c.end == ending::close_keep) io->close(266, "keep");
                    if (c.end == ending::close_delete) io->close(266, "delete");
                    if (c.end == ending::close_all_completed) io->close_all(run_end::completed);
                    if (c.end == ending::close_all_stopped) io->close_all();
                } catch (const program_stop& s) {
                    message = s.text;
                }
            }
            EXPECT_EQ(message, c.message) << which << (in_memory ? " in memory" : " on disk");
            if (in_memory)
                after_memory.insert(memory.files.begin(), memory.files.end());
            else
                after_disk = files_of(dir.path() / "snow1");
        }
        // For example, close_all_stopped without an earlier file expects "(none)", hence no file
        // on disk and three in memory.
        const std::string expected = c.replaced ? " new\n" : c.earlier ? "earlier\n" : "(none)";
        const auto held = [](const std::map<std::string, std::string>& m, const std::string& k) {
            const auto it = m.find(k);
            return it == m.end() ? std::string("(none)") : it->second;
        };
        EXPECT_EQ(held(after_disk, "result.r2c"), expected) << which;
        EXPECT_EQ(held(after_memory, "snow1/result.r2c"), expected) << which;
        // no temporary file is left: only the result (and the folder's other file)
        EXPECT_EQ(after_disk.size(), expected == "(none)" ? 0u : 1u) << which;
        EXPECT_EQ(after_memory.size(), expected == "(none)" ? 3u : 4u) << which;  // with info.txt, fort.51, snow1/x
    }
}

TEST(Units, ReplacedFileIsWrittenBesideTheEarlierOne)
{
    test_folder dir;
    dir.write("result.r2c", "earlier\n");
    std::ostringstream con;
    io_system io(dir.path(), con);
    io.open(266, "result.r2c", "replace");
    io.write_free(266, {"new"});
    std::vector<std::string> during;
    for (const auto& f : files_of(dir.path())) during.push_back(f.first);
    // The new records go to a hidden file with the process number in its name; it lists first
    // because '.' sorts before 'r'.
    EXPECT_EQ(during, (std::vector<std::string>{".result.r2c.tmp-" + std::to_string(::getpid()), "result.r2c"}));
    io.close(266);
    EXPECT_EQ(files_of(dir.path()), (std::map<std::string, std::string>{{"result.r2c", " new\n"}}));
}

TEST_F(IoSystem, RecordsLostAtTheEndAreAFailure)
{
    // The child may write no more than 1000 bytes to a file: the records
    // still buffered when the run ends cannot all be written out.
    auto child = [&] {
        // By default this signal ends the process; when it is ignored, a write beyond the limit
        // fails with an error that can be reported.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        io.open(51, "dpx_info.txt", "unknown");
        // Each record is 32 bytes, a blank, 30 characters and the line end, so 100 of them make
        // 3200, well over the limit.
        for (int k = 0; k < 100; ++k) io.write_free(51, {"a line of the information file"});
        // EXPECT_EXIT matches its pattern against the child's stderr, so the stop text is sent
        // there.
        std::fputs(stop_text([&] { io.close_all(); }).c_str(), stderr);
        // Leaves without running destructors or exit handlers, so the child's copy of the fixture
        // cleans nothing up.
        std::_Exit(0);
    };
    // The statement runs in a process of its own, which keeps the size limit and the ignored
    // signal away from the other tests.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "dpx: write error on unit 51, file dpx_info.txt");
}

TEST_F(IoSystem, ResultLostOnAFullDiskKeepsTheEarlierOne)
{
    // The child may write no more than 1000 bytes to a file: the new result
    // cannot be written whole, and the earlier one stays.
    dir.write("result.r2c", "earlier\n");
    auto child = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        io.open(266, "result.r2c", "replace");
        // 100 records of 27 bytes make 2700, so the new result cannot fit within the limit.
        for (int k = 0; k < 100; ++k) io.write_free(266, {"a line of the result file"});
        // The close has to notice the failed write before it puts the new file in the earlier
        // one's place.
        std::fputs(stop_text([&] { io.close(266); }).c_str(), stderr);
        std::_Exit(0);
    };
    // The anchors require this message to be the whole of the child's stderr.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0),
                "^dpx: write error on unit 266, file result.r2c: File too large; the earlier file was kept$");
    EXPECT_EQ(dir.read("result.r2c"), "earlier\n");
    // One file means that the failed close also removed its temporary file.
    EXPECT_EQ(files_of(dir.path()).size(), 1u);
}

}  // namespace
}  // namespace dpx
