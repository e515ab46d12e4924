// Units: connecting files and the console, writing, positioning, failures.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "io_fixture.h"

namespace dpx {
namespace {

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
    ASSERT_TRUE(io.exists("event\\event.evt   "));
    ASSERT_EQ(io.open(99, "event\\event.evt", "old", on_fail::report), 0);
    std::string line(20, ' ');
    EXPECT_EQ(io.read_line(99, line, on_fail::report), 0);
    EXPECT_EQ(line, fixed_text("first", 20));
    EXPECT_EQ(io.read_line(99, line, on_fail::report), 0);
    EXPECT_EQ(line, fixed_text(":second  x", 20));
    io.backspace(99);
    EXPECT_EQ(io.read_line(99, line, on_fail::report), 0);
    EXPECT_EQ(line, fixed_text(":second  x", 20));
    EXPECT_EQ(io.read_line(99, line, on_fail::report), 0);
    EXPECT_EQ(line, fixed_text("last", 20));
    EXPECT_LT(io.read_line(99, line, on_fail::report), 0);
    io.rewind(99);
    EXPECT_EQ(io.read_line(99, line, on_fail::report), 0);
    EXPECT_EQ(line, fixed_text("first", 20));
}

TEST_F(IoSystem, OpenFailuresGivePositiveStatus)
{
    std::filesystem::create_directories(dir.path() / "folder");
    EXPECT_GT(io.open(10, "folder", "unknown", on_fail::report), 0);
    EXPECT_GT(io.open(10, "folder", "old", on_fail::report), 0);
    EXPECT_GT(io.open(10, "missing.txt", "old", on_fail::report), 0);
    EXPECT_GT(io.open(10, "no_such_dir\\x.txt", "unknown", on_fail::report), 0);
    EXPECT_TRUE(io.exists("folder"));  // it exists, but does not open as a file
    const std::string t = stop_text([&] { io.open(10, "missing.txt", "old"); });
    EXPECT_NE(t.find("missing.txt"), std::string::npos) << t;
    EXPECT_NE(t.find("unit 10"), std::string::npos) << t;
}

TEST_F(IoSystem, UnopenedUnitWritesFortN)
{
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
    EXPECT_EQ(io.open(51, "info.txt", "unknown"), io_ok);  // a new file
    io.write_free(51, {"lost"});
    io.open(52, "input.txt", "unknown");                   // an existing one
    io.write_free(52, {"lost"});
    io.open(53, "scratch", "unknown");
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
    io.print({});
    EXPECT_EQ(con.str(), " banner\n free\n \n");
}

TEST_F(IoSystem, ConsoleWithoutBufferIsSilent)
{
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
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        io.open(51, "dpx_info.txt", "unknown");
        for (int k = 0; k < 100; ++k) io.write_free(51, {"a line of the information file"});
        std::fputs(stop_text([&] { io.close_all(); }).c_str(), stderr);
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "dpx: write error on unit 51, file dpx_info.txt");
}

}  // namespace
}  // namespace dpx
