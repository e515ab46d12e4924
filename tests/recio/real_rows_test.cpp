// Rows of reals: the block writer gives exactly the records a layout write
// gives, value for value, on its dedicated path and off it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "recio/recio.h"

namespace dpx {
namespace {

/// The records of `values` under `fmt` as the general formatter writes them.
std::string general(const layout& fmt, std::span<const float> values)
{
    std::vector<std::string> records;
    format_records(fmt, {values}, records);
    std::string out;
    for (const std::string& r : records) {
        out += r;
        out += record_end;
    }
    return out;
}

std::string block_of(const layout& fmt, std::span<const float> values)
{
    std::string out;
    real_rows(fmt).append(out, values);
    return out;
}

layout widened(std::string_view text)
{
    layout f(text);
    f.widen_on_overflow();
    return f;
}

float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }
std::uint32_t bits_of(float v) { return std::bit_cast<std::uint32_t>(v); }

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(RealRows, SameRecordsAsALayoutWrite)
{
    // Values on and off the dedicated paths, in rows that fill, split and
    // miss records.
    const std::vector<float> values = {0.0f,  -0.0f,   0.125f, 0.375f, 1.0f,     1.0000001f, 0.994999f, 0.995f,
                                       -0.004f, 999.0f, 999.05f, -99.0f, -99.05f, -99.96f,    1000.0f,   12345.67f,
                                       -1.0e30f, 1.0e-40f, nan,   inf,    -inf,     0.04f,      0.05f,     0.15f};
    const layout layouts[] = {
        layout("(999f5.2)"),         layout("(3f5.2)"),           widened("(9999(1x,f5.1))"),
        layout("(2(1x,f5.1))"),      widened("(4(1x,f5.2))"),     layout("(5f5.1)"),
        widened("(3(2x,f6.3))"),     layout("(2(1x,f10.0))"),     widened("(9999(1x,e12.6))"),
        layout("(2(1x,e10.3))"),     layout("(2f5.0)"),           layout("(999(1x,f5.2))"),
    };
    for (const layout& fmt : layouts) {
        for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 24u}) {
            const std::span<const float> row(values.data(), n);
            EXPECT_EQ(block_of(fmt, row), general(fmt, row)) << fmt.text() << " with " << n << " values";
        }
    }
    // Rows follow one another in the same block.
    std::string block;
    const real_rows rows(layout("(2f5.2)"));
    rows.append(block, std::span<const float>(values.data(), 3));
    rows.append(block, std::span<const float>(values.data() + 3, 2));
    EXPECT_EQ(block, " 0.00-0.00\n 0.12\n 0.38 1.00\n");  // 0.125 and 0.375: ties to even
}

TEST(RealRows, OtherLayoutsAreRefused)
{
    for (const char* text : {"(a5)", "(3i5)", "(2f5.2,i3)", "(2(1x,f5.1),a)", "(2(f5.1,1x))", "(0f5.2)"}) {
        bool stopped = false;
        try {
            real_rows rows{layout(text)};
        } catch (const program_stop&) {
            stopped = true;
        }
        EXPECT_TRUE(stopped) << text;
    }
}

/// Proves the dedicated path of the field `fw.d` of `fmt` equal to the
/// general formatter from 0 up to `last` (`sign` 1) or down to -`last`
/// (`sign` -1). Both paths round the value times 10^d to an integer, which
/// is monotonic in the value, so their texts change only where that integer
/// does, at the odd multiples of half a unit of the last decimal. The check
/// compares the two paths on the three floats on either side of every such
/// step and at the two ends, and that the general text changes inside each
/// window and nowhere between windows.
void check_every_step(const layout& fmt, int d, float last, float sign)
{
    const double unit = std::pow(10.0, -d);
    std::vector<float> points;  // ends of the ranges of equal text, in order
    auto text = [&](float v) { return general(fmt, std::span<const float>(&v, 1)); };
    auto check = [&](float v) {
        const std::string block = block_of(fmt, std::span<const float>(&v, 1));
        if (block == text(v)) return true;
        ADD_FAILURE() << fmt.text() << " at " << v << " (bits " << std::hex << bits_of(v) << "): " << text(v)
                      << " written as " << block;
        return false;
    };
    std::string previous = text(sign * 0.0f);
    if (!check(sign * 0.0f) || !check(from_bits(bits_of(sign * 0.0f) + 1))) return;  // zero, least subnormal
    const auto steps = static_cast<int>(std::floor(last / unit + 0.5));
    for (int n = 1; n <= steps; ++n) {
        const auto step = static_cast<float>(sign * (n - 0.5) * unit);
        const std::uint32_t at = bits_of(step);
        const std::string before = text(from_bits(at - 3));
        const std::string after = text(from_bits(at + 3));
        // Between windows the text stays; inside one it changes.
        ASSERT_EQ(before, previous) << fmt.text() << " step " << n;
        ASSERT_NE(before, after) << fmt.text() << " step " << n;
        for (std::uint32_t b = at - 3; b <= at + 3; ++b)
            if (!check(from_bits(b))) return;
        previous = after;
    }
    ASSERT_EQ(text(sign * last), previous) << fmt.text() << " at the end";
    EXPECT_TRUE(check(sign * last));
}

TEST(RealRows, HundredthsMatchAtEveryRoundingStep)
{
    // Weights of 0 … 1, and the kriging weights' -9.99 … 99.99.
    for (const layout& fmt : {layout("(999f5.2)"), widened("(9999(1x,f5.2))")}) {
        check_every_step(fmt, 2, 99.99f, 1.0f);
        check_every_step(fmt, 2, 9.99f, -1.0f);
    }
}

TEST(RealRows, TenthsMatchAtEveryRoundingStep)
{
    check_every_step(widened("(9999(1x,f5.1))"), 1, 999.0f, 1.0f);
    check_every_step(widened("(9999(1x,f5.1))"), 1, 99.0f, -1.0f);
    check_every_step(layout("(3f5.1)"), 1, 999.0f, 1.0f);
    check_every_step(layout("(3f5.1)"), 1, 99.0f, -1.0f);
}

/// Compares block and general records for the bit patterns first, first +
/// stride, … up to last, in rows of 999; returns the first value that
/// differs, or "".
std::string first_difference(const layout& fmt, std::uint64_t first, std::uint64_t last, std::uint64_t stride)
{
    const real_rows rows(fmt);
    std::vector<float> row;
    std::string block;
    for (std::uint64_t b = first; b <= last; b += stride) {
        row.push_back(from_bits(static_cast<std::uint32_t>(b)));
        if (row.size() == 999 || b + stride > last) {
            block.clear();
            rows.append(block, row);
            if (block != general(fmt, row)) {
                for (float v : row) {
                    const std::span<const float> one(&v, 1);
                    if (block_of(fmt, one) != general(fmt, one))
                        return std::string(fmt.text()) + ": " + general(fmt, one) + " written as " + block_of(fmt, one);
                }
                return std::string(fmt.text()) + ": rows differ";
            }
            row.clear();
        }
    }
    return "";
}

TEST(RealRows, EveryPathMatchesAcrossAllFloats)
{
    // A sample of every sign, exponent and not-a-number: the dedicated
    // paths' ranges and the general editors beyond them.
    const layout layouts[] = {layout("(999f5.2)"), widened("(9999(1x,f5.1))"), layout("(9999(1x,f5.1))"),
                              widened("(9999(1x,f5.2))"), layout("(999(1x,f5.2))")};
    for (const layout& fmt : layouts) EXPECT_EQ(first_difference(fmt, 0, 0xffffffffu, 65521), "");
    // The floats next to each end of the dedicated ranges.
    for (const layout& fmt : layouts)
        for (float end : {1.0f, 99.0f, -99.0f, 999.0f, -999.0f, 999.95f, -99.95f, 9.995f, -9.995f, 99.995f, 100.0f})
            EXPECT_EQ(first_difference(fmt, bits_of(end) - 64, bits_of(end) + 64, 1), "") << end;
}

TEST(RealRows, HundredthsMatchForEveryFloatOfMinusOneToOne)
{
    // Every float of 0 … 1, the weights' range, and of -1 … -0, the kriging
    // weights' below 0, on both cores. The sanitizer build is an order of
    // magnitude slower: it takes every 257th.
#ifdef DPX_SANITIZE
    constexpr std::uint64_t stride = 257;
#else
    constexpr std::uint64_t stride = 1;
#endif
    const layout fmt("(999f5.2)");
    for (const float sign : {1.0f, -1.0f}) {
        const std::uint64_t first = bits_of(sign * 0.0f);
        const std::uint64_t last = bits_of(sign * 1.0f);
        const std::uint64_t half = first + (last - first) / 2;
        std::string upper;
        std::thread second([&] { upper = first_difference(fmt, half + 1, last, stride); });
        const std::string lower = first_difference(fmt, first, half, stride);
        second.join();
        EXPECT_EQ(lower, "") << sign;
        EXPECT_EQ(upper, "") << sign;
    }
}

}  // namespace
}  // namespace dpx
