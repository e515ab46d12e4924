// The background writer: blocks of records written beside the formatting.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "io_fixture.h"
#include "recio/background_writer.h"

namespace dpx {
namespace {

// Several megabytes, so that full buffers go to the background writer
// while the next ones are filled; blocks and single records interleave, two
// files at once, and a file is read back after being rewound. The listing is
// written over a longer file. Where no thread can be started, each block is
// written at once, with the same files.
void write_blocks_and_records(io_system& io, test_folder& dir, std::ostringstream& con)
{
    dir.write("listing.txt", std::string(14u << 20, 'z'));
    io.open(51, "listing.txt", "unknown");
    io.open(52, "second.txt", "unknown");
    const real_rows rows{layout("(999f5.2)")};
    std::string expected;
    std::string expected_second;
    std::string block;
    std::vector<float> row(700);
    for (int k = 0; k < 12; ++k) {
        io.write(51, layout("(a,i3)"), {"station", k});
        expected += "station" + std::string(k < 10 ? "  " : " ") + std::to_string(k) + "\n";
        for (int r = 0; r < 300; ++r) {
            for (std::size_t c = 0; c < row.size(); ++c) row[c] = static_cast<float>((c + r + k) % 101) / 100.0f;
            rows.append(block, row);
            if (block.size() > 400000) {
                expected += block;
                io.write_records(51, block);
                EXPECT_TRUE(block.empty());
            }
        }
        expected += block;
        io.write_records(51, block);
        const std::string second(300000 + k, static_cast<char>('a' + k));
        block = second + "\n";
        expected_second += block;
        io.write_records(52, block);
    }
    ASSERT_GT(expected.size(), 3u << 20);
    io.rewind(52);
    std::string line(3, ' ');
    EXPECT_EQ(io.read_line(52, line), io_ok);
    EXPECT_EQ(line, "aaa");
    io.close_all();
    EXPECT_TRUE(dir.read("listing.txt") == expected);
    EXPECT_TRUE(dir.read("second.txt") == expected_second);

    block = " on the console\n";
    io.write_records(6, block);
    EXPECT_EQ(con.str(), " on the console\n");
}

TEST_F(IoSystem, BlocksOfRecordsKeepTheirPlaceAmongRecords)
{
    write_blocks_and_records(io, dir, con);
}

TEST(BackgroundWriter, WithoutAThreadBlocksAreWrittenAtOnce)
{
    test_folder dir;
    std::ostringstream con;
    io_system io(dir.path(), con);
    io.refuse_writer_thread();
    write_blocks_and_records(io, dir, con);
}

TEST_F(IoSystem, BlocksLostInTheBackgroundAreAFailure)
{
    auto child = [&](bool refuse_thread) {
        if (refuse_thread) io.refuse_writer_thread();
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000000, 1000000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        io.open(51, "dpx_info.txt", "unknown");
        for (int k = 0; k < 8; ++k) {
            std::string block(500000, 'x');
            block.back() = '\n';
            io.write_records(51, block);
        }
        std::fputs(stop_text([&] { io.close_all(); }).c_str(), stderr);
        std::_Exit(0);
    };
    for (const bool refuse_thread : {false, true})
        EXPECT_EXIT(child(refuse_thread), ::testing::ExitedWithCode(0), "dpx: write error on unit 51, file dpx_info.txt")
            << refuse_thread;
}

TEST(BackgroundWriter, AFullDiskIsNamedAsSuch)
{
    // /dev/full refuses every write for want of room: the writing thread
    // keeps why, and the failure says the disk is full.
    io_system::connection c;
    c.unit = 51;
    c.file = std::fopen("/dev/full", "wb");
    ASSERT_NE(c.file, nullptr);
    c.wbuf.assign(1 << 18, 'x');
    {
        io_system::background_writer writer;
        ASSERT_TRUE(writer.hand_over(c));
        writer.wait_for(c);
    }
    std::fclose(c.file);
    EXPECT_EQ(c.write_error, ENOSPC);
    EXPECT_EQ(write_failure(c.write_error), "the disk is full");
}

}  // namespace
}  // namespace dpx
