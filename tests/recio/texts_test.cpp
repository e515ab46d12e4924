// Blank-padded texts.
#include <gtest/gtest.h>

#include <string>

#include "recio/recio.h"

namespace dpx {
namespace {

// Trailing blanks count for nothing in comparison and length, while leading ones do; positions
// count from 1, so that text_index can give 0 for a text that is not found.
TEST(Texts, PaddingComparisonAndIndex)
{
    EXPECT_EQ(fixed_text("ab", 4), "ab  ");
    EXPECT_EQ(fixed_text("abcdef", 4), "abcd");
    std::string s(5, 'x');
    assign_text(s, "hi");
    EXPECT_EQ(s, "hi   ");
    EXPECT_TRUE(text_equal("abc", "abc   "));
    EXPECT_FALSE(text_equal("abc", " abc"));
    EXPECT_EQ(len_trim("ab  "), 2u);
    EXPECT_EQ(len_trim("   "), 0u);
    std::string t = "  ab ";
    adjust_left(t);
    EXPECT_EQ(t, "ab   ");
    EXPECT_EQ(text_index("hello", "ll"), 3u);
    EXPECT_EQ(text_index("hello", "z"), 0u);
}

}  // namespace
}  // namespace dpx
