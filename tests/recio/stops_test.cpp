// Stops.
#include <gtest/gtest.h>

#include "recio/recio.h"

namespace dpx {
namespace {

// Catches what stop throws and checks that the exit status follows from the text: 0 for a normal
// ending, 1 for an abort.
TEST(Stop, CarriesTextAndStatus)
{
    try {
        stop("Normal ending");
    } catch (const program_stop& s) {
        EXPECT_EQ(s.text, "Normal ending");
        EXPECT_EQ(s.exit_status, 0);
    }
    try {
        stop("Program aborted in dpx @ 664");
    } catch (const program_stop& s) {
        EXPECT_EQ(s.exit_status, 1);
    }
}

}  // namespace
}  // namespace dpx
