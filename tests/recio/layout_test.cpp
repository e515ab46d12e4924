// Layouts: every descriptor, groups, reversion, asterisks and rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "recio/recio.h"

namespace dpx {
namespace {

// Parses the layout text afresh on each call, so a malformed layout throws from here as well. The
// result starts as an empty vector and therefore holds the records of this one call only.
std::vector<std::string> records(std::string_view text, std::initializer_list<out_item> items)
{
    std::vector<std::string> out;
    format_records(layout(text), items, out);
    return out;
}

// The expected text spans the full field width, blanks included, so a wrong width fails as surely
// as a wrong digit.
struct real_case {
    const char* layout;
    float value;
    const char* expected;
};

TEST(Format, RealFieldsRoundCorrectly)
{
    // A field that cannot hold its value is filled with asterisks over its whole width: 999.96 at
    // one decimal becomes 1000.0, six characters for a field of five. Before that happens, the
    // optional zero in front of the point is given up: -0.04 under e12.6 would be -0.400000E-01,
    // thirteen characters, and fits in twelve as -.400000E-01. A negative value that rounds to
    // zero keeps its sign.
    const real_case cases[] = {
        {"(f5.2)", 0.125f, " 0.12"},       // tie goes to even
        {"(f5.1)", 0.375f, "  0.4"},       // tie goes to even
        {"(f5.1)", 0.04f, "  0.0"},
        {"(f5.1)", -0.04f, " -0.0"},
        {"(f5.1)", 0.25f, "  0.2"},
        {"(f5.1)", 0.35f, "  0.3"},        // 0.35f is a little below 0.35
        {"(f5.1)", 999.94f, "999.9"},
        {"(f5.1)", 999.96f, "*****"},      // rounds to 1000.0
        {"(f5.1)", -99.94f, "-99.9"},
        {"(f5.1)", -99.96f, "*****"},
        {"(f5.2)", 1.0f, " 1.00"},
        {"(f5.2)", 0.0f, " 0.00"},
        {"(f4.2)", 0.5f, "0.50"},
        {"(f3.2)", 0.5f, ".50"},           // no room for the leading zero
        {"(f4.2)", -0.5f, "-.50"},
        {"(f5.0)", 12.0f, "  12."},
        {"(f5.0)", 2.5f, "   2."},
        {"(f16.6)", 452300.5f, "   452300.500000"},
        {"(f16.6)", -1.0e10f, "****************"},
        {"(f20.6)", 6123456.5f, "      6123456.500000"},
        {"(f8.1)", 1.0e30f, "********"},
        {"(e12.6)", 0.25f, "0.250000E+00"},
        {"(e12.6)", -0.04f, "-.400000E-01"},
        {"(e12.6)", 0.0f, "0.000000E+00"},
        {"(e12.6)", 1234.5f, "0.123450E+04"},
        {"(e10.3)", 0.123f, " 0.123E+00"},
        {"(e10.3)", -6.03e8f, "-0.603E+09"},
        {"(e10.3)", 1.0e-30f, " 0.100E-29"},
        {"(e8.3)", 12.0f, ".120E+02"},  // the leading zero gives way
        {"(e7.3)", 12.0f, "*******"},
        {"(f7.1)", std::numeric_limits<float>::quiet_NaN(), "    NaN"},
        {"(f5.1)", std::numeric_limits<float>::infinity(), "  Inf"},
    };
    for (const auto& c : cases) {
        const auto r = records(c.layout, {c.value});
        // The ASSERT leaves the test before r[0] is read from an empty result. Several cases share
        // a layout, so the value is needed in the message to tell them apart.
        ASSERT_EQ(r.size(), 1u) << c.layout << " " << c.value;
        EXPECT_EQ(r[0], c.expected) << c.layout << " " << c.value;
    }
}

TEST(Format, WidenedFieldKeepsItsDecimals)
{
    std::vector<std::string> out;
    // The group may repeat 9999 times, but output ends with the third item and no blanks trail
    // behind it. 1234.5 and -123.4 need six characters, so their five-wide fields grow by one,
    // while 2.0 stays right-justified in five. The span views a temporary vector, which lives
    // until the end of this full expression, long enough for the call.
    format_records(layout("(9999(1x,f5.1))").widen_on_overflow(), {std::span<const float>(std::vector<float>{1234.5f, 2.0f, -123.4f})}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], " 1234.5   2.0 -123.4");
    // a value that fits once its leading zero is dropped keeps its field
    out.clear();
    // 12.50 needs five characters even at its shortest, so the field of three widens to five.
    format_records(layout("(2(1x,f3.2))").widen_on_overflow(), {std::span<const float>(std::vector<float>{0.5f, 12.5f})}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], " .50 12.50");
}

TEST(Format, IntegersTextsAndPositions)
{
    // Padded to 40 characters, so under a40 the text fills its field and starts at the left edge;
    // the bare seven characters would be right-justified.
    const std::string written_by = fixed_text("dpx.exe", 40);
    struct {
        const char* layout;
        // The number of items must be one that the switch below handles: 0, 1, 2, 4 or 7.
        std::vector<out_item> items;
        const char* expected;
    } cases[] = {
        {"(i5)", {42}, "   42"},
        {"(i5)", {-42}, "  -42"},
        {"(i2)", {100}, "**"},
        {"(i2.2)", {3}, "03"},
        {"(i4.3)", {-7}, "-007"},
        {"(a5)", {"ab"}, "   ab"},        // short text stands right-justified
        {"(a2)", {"abc"}, "ab"},
        {"(a)", {"abc "}, "abc "},
        {"(1x,a)", {"x"}, " x"},
        {"(a20,10x,a40)", {":WrittenBy          ", written_by},
         ":WrittenBy                    dpx.exe                                 "},
        {"(a14,i5,a6,i5)", {":AttributeName", 1, " Class", 1}, ":AttributeName    1 Class    1"},
        {"('it''s',i2)", {5}, "it's 5"},
        {"(i4,'/',i2,'/',i2,2x,i2,':00:00')", {2018, 3, 1, 6}, "2018/ 3/ 1   6:00:00"},
        {"(' Input files from event.evt')", {}, " Input files from event.evt"},
        {"(a6,2i10,3x,'\"',i4,'/',i2.2,'/',i2.2,1x,i2.2,':00:00.000\"',2x,a5,2i5,2x,a5)",
         {":Frame", 1, 1, 2018, 3, 1, 6},
         ":Frame         1         1   \"2018/03/01 06:00:00.000\""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> out;
        // the item list of a case is built from a vector: hand it over through a span of records
        const dpx::layout f(c.layout);
        // format_records is given a braced list, whose length is fixed at compile time, so each
        // item count needs its own branch. A case with another count ends in FAIL until a branch
        // is added for it.
        switch (c.items.size()) {
        case 0: format_records(f, {}, out); break;
        case 1: format_records(f, {c.items[0]}, out); break;
        case 2: format_records(f, {c.items[0], c.items[1]}, out); break;
        case 4: format_records(f, {c.items[0], c.items[1], c.items[2], c.items[3]}, out); break;
        case 7:
            format_records(f, {c.items[0], c.items[1], c.items[2], c.items[3], c.items[4], c.items[5], c.items[6]}, out);
            break;
        default: FAIL() << c.layout;
        }
        ASSERT_EQ(out.size(), 1u) << c.layout;
        EXPECT_EQ(out[0], c.expected) << c.layout;
    }
}

TEST(Format, SlashAndStopAtFirstDataDescriptorWithoutItem)
{
    // The slash closes the first record and opens a second, and 17f8.1 then finds no item, which
    // leaves that second record empty but present. 2.25 is an exact tie and goes to the even
    // digit, 2.2.
    const auto r = records("(' ','sta(',i2,') xsta,ysta :',2f7.1,/,17f8.1)", {3, 1.5f, 2.25f});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], " sta( 3) xsta,ysta :    1.5    2.2");
    EXPECT_EQ(r[1], "");
    // 100 does not fit i2, and only that field turns to asterisks; the literal text before it
    // stays as it was.
    EXPECT_EQ(records("(' ','sta(',i2,') xsta,ysta :',2f7.1,/,17f8.1)", {100, 1.0f, 1.0f})[0].substr(0, 7),
              " sta(**");
    // literal text before the first data descriptor is written even with no items
    EXPECT_EQ(records("('x=',i3,' end')", {}), std::vector<std::string>{"x="});
}

TEST(Format, ReversionStartsNewRecordWithLastGroup)
{
    std::vector<float> v(5, 1.0f);
    // two per record, the last group repeats
    const auto r = records("('row',2(1x,f3.1))", {std::span<const float>(v)});
    // Going back resumes at the last group together with its repeat count, so 'row' appears once
    // and five values split as 2, 2 and 1.
    EXPECT_EQ(r, (std::vector<std::string>{"row 1.0 1.0", " 1.0 1.0", " 1.0"}));
    // no group: the whole layout again
    const auto s = records("(2i3)", {1, 2, 3});
    EXPECT_EQ(s, (std::vector<std::string>{"  1  2", "  3"}));
    // a row longer than the repeat count goes on in a further record
    std::vector<float> w(12, 0.5f);
    // Twelve values at five per record give records of 5, 5 and 2.
    const auto t = records("(5(1x,f5.2))", {std::span<const float>(w)});
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[2], "  0.50  0.50");
}

TEST(Format, FreeFormatRecords)
{
    std::string rec;
    format_free({"  ios=", 2}, rec);
    // The record opens with one blank of its own, which adds to the two that the text already
    // starts with.
    EXPECT_EQ(rec, "   ios= 2");
    rec.clear();
    format_free({"Allocating with ", 15, " stations"}, rec);
    // Both texts bring a blank next to the number, and the record shows just one on each side of
    // 15. In the next case the text ends in '=' and a blank is put in before the 7.
    EXPECT_EQ(rec, " Allocating with 15 stations");
    rec.clear();
    format_free({"# classes =", 7}, rec);
    EXPECT_EQ(rec, " # classes = 7");
    rec.clear();
    format_free({1.5f, 12.0f, -3, "km"}, rec);
    // A whole real keeps its decimal, 12.0, and so stays distinct from an integer such as -3.
    EXPECT_EQ(rec, " 1.5 12.0 -3 km");
    rec.clear();
    // 5003000.5 is exact as a float, since the spacing between floats of that size is 0.5, so the
    // expected digits hide no rounding.
    format_free({500000.0f, 5003000.5f, 1.0e20f, 0.0f}, rec);
    EXPECT_EQ(rec, " 500000.0 5003000.5 1e+20 0.0");  // coordinates in fixed point
    rec.clear();
    format_free({}, rec);
    EXPECT_EQ(rec, " ");
}

TEST(Format, BadLayoutIsAStop)
{
    EXPECT_THROW(layout("(a5"), program_stop);
    EXPECT_THROW(layout("(q5)"), program_stop);
    EXPECT_THROW(layout("(e80.70)"), program_stop);  // more decimals than a field buffer holds
    // The layout itself is valid here; the stop comes from formatting, when a text item meets an
    // integer descriptor.
    EXPECT_THROW(records("(i5)", {"text"}), program_stop);
}

}  // namespace
}  // namespace dpx
