// Free-format input: items, separators, numbers and their errors.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "io_fixture.h"

namespace dpx {
namespace {

// Feeds free-format text to an io_system, from files through read_free and from strings through
// read_free_text, and checks the values stored, the status and the wording of stops. A read begins
// on a fresh record, takes as many records as its list needs and drops the rest of the last one.
// Zero means success, a positive status an error, a negative one the end of the file; without
// on_fail::report an error arrives as a program_stop.
TEST_F(IoSystem, FreeFormatInput)
{
    dir.write("list.txt",
              "1.5, 2 'a name' x/y\n"
              "3,,7 / ignored 9\n"
              "\n"
              "  4\t5\n"
              "6\n"
              "1.5D+03 .5 12. 1.5E+03\n");
    io.open(20, "list.txt", "old");
    float a = 0, b = 0;
    std::string name(12, ' '), word(4, ' ');
    EXPECT_EQ(io.read_free(20, {a, b, name, word}), 0);
    EXPECT_EQ(a, 1.5f);
    EXPECT_EQ(b, 2.0f);
    EXPECT_EQ(name, fixed_text("a name", 12));
    EXPECT_EQ(word, fixed_text("x", 4));  // an unquoted text ends at a slash

    int i = -1, j = -1, k = -1, m = -1;
    // The y left behind by the first read is gone; -1 marks the items that this record, 3,,7 /,
    // leaves alone.
    EXPECT_EQ(io.read_free(20, {i, j, k, m}), 0);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(j, -1);  // empty item: unchanged
    EXPECT_EQ(k, 7);
    EXPECT_EQ(m, -1);  // after the slash: unchanged

    // blank record passed over, tab separates, list runs over records
    std::vector<float> v(3, 0.0f);
    EXPECT_EQ(io.read_free(20, {std::span<float>(v)}), 0);
    EXPECT_EQ(v, (std::vector<float>{4, 5, 6}));

    float r[4];
    EXPECT_EQ(io.read_free(20, {r[0], r[1], r[2], r[3]}), 0);
    EXPECT_EQ(r[0], 1500.0f);
    EXPECT_EQ(r[1], 0.5f);
    EXPECT_EQ(r[2], 12.0f);
    EXPECT_EQ(r[3], 1500.0f);

    EXPECT_LT(io.read_free(20, {a}, on_fail::report), 0);  // end of file
}

TEST_F(IoSystem, HowAFreeFormatReadStoodInItsRecords)
{
    // Each read takes two reals and a name; the extent tells how many
    // records it took beyond its first and what its last one held after it.
    dir.write("list.txt",
              "1 2 a\n"
              "1 2 a extra\n"
              "1\n2 a\n"
              "1\n2 a extra\n"
              "1\n2 a / extra\n"
              "1\n2 a , \n"
              "1 2 'Bow\nSummit' 3\n"
              "1 / 2\n"
              "1 2 'never closed\n3 4 x\n");
    io.open(20, "list.txt", "old");
    struct {
        int records;
        bool items_left;
        bool slash;
        const char* name;
    } reads[] = {
        {0, false, false, "a"},         {0, true, false, "a"},  {1, false, false, "a"},
        {1, true, false, "a"},          {1, false, false, "a"}, {1, false, false, "a"},
        {1, true, false, "BowSummit"},  {0, false, true, "-"},
    };
    float x = 0, y = 0;
    std::string name(12, ' ');
    int n = 0;
    // After a full list a slash or a lone comma leaves nothing over (reads 5 and 6). A quoted text
    // running over a record end is joined without a blank, giving BowSummit in read 7.
    for (const auto& r : reads) {
        ++n;
        // Reset each time, since the slash of read 8 ends the list after x and the name must then
        // still be the dash.
        name = fixed_text("-", 12);
        ASSERT_EQ(io.read_free(20, {x, y, name}, on_fail::report), io_ok) << "read " << n;
        EXPECT_EQ(io.last_free_read().records, r.records) << "read " << n;
        EXPECT_EQ(io.last_free_read().items_left, r.items_left) << "read " << n;
        EXPECT_EQ(io.last_free_read().ended_by_slash, r.slash) << "read " << n;
        EXPECT_EQ(name, fixed_text(r.name, 12)) << "read " << n;
    }
    // a quoted text that the file never closes is an error, not its end
    EXPECT_GT(io.read_free(20, {x, y, name}, on_fail::report), 0);
}

TEST_F(IoSystem, BadNumbersAreErrors)
{
    struct {
        const char* text;
        bool integer;
    } cases[] = {{"abc", true}, {"6.5", true}, {"1e3", true}, {"abc", false}, {"1.2.3", false}, {"'5'", false},
                 {"1.5e", false}, {"-", false}};
    for (const auto& c : cases) {
        int i = 0;
        float f = 0;
        const int st = c.integer ? io.read_free_text(c.text, {i}, on_fail::report)
                                 : io.read_free_text(c.text, {f}, on_fail::report);
        // Quotes, a fraction or exponent for an integer, or an exponent without digits give a
        // positive status.
        EXPECT_GT(st, 0) << c.text;
    }
    int i = 0;
    // One item is asked for, so the word after the number does no harm.
    EXPECT_EQ(io.read_free_text("  -12 rest", {i}), 0);
    EXPECT_EQ(i, -12);
    char flag = 0;
    EXPECT_EQ(io.read_free_text("yes", {flag}), 0);
    EXPECT_EQ(flag, 'y');
    // the stop names the record the text came from
    dir.write("h.r2c", ":ClassCount abc\n");
    io.open(31, "h.r2c", "old");
    std::string line(40, ' ');
    io.read_line(31, line);
    // The text comes without a unit, so the place named is that of the record read just before.
    const std::string t = stop_text([&] { io.read_free_text("abc", {i}); });
    EXPECT_NE(t.find("record 1 of file h.r2c"), std::string::npos) << t;
    EXPECT_NE(t.find("'abc'"), std::string::npos) << t;
}

TEST_F(IoSystem, RealsBeyondTheRangeOfA32BitReal)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        std::string text;
        float expected;
    } cases[] = {
        {"1e-50", 0.0f}, {"-1.0D-60", -0.0f}, {"1e40", inf}, {"-1e40", -inf}, {"3.4e38", 3.4e38f}, {"1e-40", 1e-40f},
        // numbers of any length
        {"100." + std::string(85, '0'), 100.0f},
        {"-0." + std::string(99, '0') + "25e+100", -2.5f},
        {"1" + std::string(200, '0'), inf},
        {"0." + std::string(300, '0') + "1", 0.0f},
    };
    // Out of range is no error: too large gives infinity, too small a zero with its sign. In the
    // long case 99 zeros and 25 make 2.5e-100, which e+100 brings to 2.5.
    for (const auto& c : cases) {
        float v = 7.0f;
        EXPECT_EQ(io.read_free_text(c.text, {v}), 0) << c.text;
        EXPECT_EQ(v, c.expected) << c.text;
        // -0.0f equals 0.0f under ==, so the sign needs its own check.
        EXPECT_EQ(std::signbit(v), std::signbit(c.expected)) << c.text;
    }
    int i = 0;
    EXPECT_EQ(io.read_free_text(std::string(120, '0') + "42", {i}), 0);
    EXPECT_EQ(i, 42);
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
    // An item is shown up to 60 characters, then dots; the bytes 0 and 1 appear as question marks.
    for (const auto& c : cases) {
        dir.write("bad.pt2", c.record + "\n");
        io.open(20, "bad.pt2", "old");
        float v = 0;
        const std::string t = stop_text([&] { io.read_free(20, {v}); });
        EXPECT_NE(t.find("record 1 of file bad.pt2"), std::string::npos) << t.substr(0, 200);
        EXPECT_NE(t.find(c.shown), std::string::npos) << t.substr(0, 200);
        EXPECT_LT(t.size(), 200u);
        // Closed so that the next round opens the rewritten file at record 1.
        io.close(20);
    }
}

}  // namespace
}  // namespace dpx
