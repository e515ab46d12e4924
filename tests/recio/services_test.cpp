// Services: arguments, date and time.
#include <gtest/gtest.h>

#include <sstream>

#include "io_fixture.h"

namespace dpx {
namespace {

// Arguments count from 1 and come back blank-padded to the asked width, with their length apart:
// argument 3 of two gives eight blanks and length 0.
TEST_F(IoSystem, ArgumentWithLength)
{
    std::ostringstream c2;
    io_system io2(dir.path(), c2, {"20180301", "x"});
    int len = 0;
    EXPECT_EQ(io2.argument(1, 8, len), "20180301");
    EXPECT_EQ(len, 8);
    EXPECT_EQ(io2.argument(3, 8, len), "        ");
    EXPECT_EQ(len, 0);
    EXPECT_EQ(io.date_text().size(), 8u);
    EXPECT_EQ(io.time_text().size(), 10u);
}

}  // namespace
}  // namespace dpx
