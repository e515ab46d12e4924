// The progress line: quiet for short work, then at most a record a second.
#include <gtest/gtest.h>

#include "io_fixture.h"

namespace dpx {
namespace {

TEST_F(IoSystem, ProgressLineOnlyForLongWorkAndAtMostOnceASecond)
{
    double t = 100.0;
    progress_line p(io, "comparing", 3.0, [&] { return t; });
    // (seconds since the start, share done)
    const std::pair<double, double> steps[] = {
        {0.5, 0.10},   // quiet: work that ends soon writes nothing
        {2.9, 0.20},   //
        {3.0, 0.25},   // written
        {3.5, 0.40},   // within the second
        {4.0, 0.253},  // a second on, but the same percent
        {4.2, 0.50},   // written
        {9.0, 1.20},   // written, as 100 %
    };
    for (const auto& [at, done] : steps) {
        t = 100.0 + at;
        p.reached(done);
    }
    EXPECT_EQ(con.str(), " comparing: 25 %\n comparing: 50 %\n comparing: 100 %\n");
}

}  // namespace
}  // namespace dpx
