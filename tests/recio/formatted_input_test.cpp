// Records in: whole lines and records under a layout.
#include <gtest/gtest.h>

#include <fstream>

#include "io_fixture.h"

namespace dpx {
namespace {

TEST_F(IoSystem, ReadLineBlanksOnlyWhatTheLastLineUsed)
{
    dir.write("lines.txt", "a long first line\nshort\n\n" + std::string(30, 'x') + "\nend  \n");
    ASSERT_EQ(io.open(52, "lines.txt", "old"), 0);
    std::string line(20, ' ');
    std::size_t used = 0;
    // Each line as the plain form reads it; `used` is the record's length
    // within the line.
    for (const std::string& record : std::initializer_list<std::string>{"a long first line", "short", "", std::string(30, 'x'), "end  "}) {
        ASSERT_EQ(io.read_line(52, line, used), io_ok) << record;
        EXPECT_EQ(line, fixed_text(record, 20)) << record;
        EXPECT_EQ(used, std::min<std::size_t>(record.size(), 20)) << record;
    }
    EXPECT_LT(io.read_line(52, line, used, on_fail::report), 0);
}

TEST_F(IoSystem, FormattedInput)
{
    dir.write("junk", "2018/ 3/ 1   6:00:00\nabcdef\n");
    io.open(99, "junk", "old");
    std::string d(10, ' '), t(10, ' ');
    EXPECT_EQ(io.read(99, layout("(2a10)"), {d, t}), 0);
    EXPECT_EQ(d, "2018/ 3/ 1");
    EXPECT_EQ(t, "   6:00:00");
    std::string s(3, ' ');
    EXPECT_EQ(io.read(99, layout("(a12)"), {s}), 0);
    EXPECT_EQ(s, "abc");
    EXPECT_LT(io.read(99, layout("(a12)"), {s}, on_fail::report), 0);
}

}  // namespace
}  // namespace dpx
