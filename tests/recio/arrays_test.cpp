// Guarded arrays: element counts, the limit, zero pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "recio/recio.h"

namespace dpx {
namespace {

// Tests how array sizes are multiplied out, how DPX_ARRAY_LIMIT_MB bounds them, and how a live
// zeroed_array lowers what the next may take. The tests meet in try_create and max_array_bytes, so
// a leftover setting or array would shift later results.
TEST(Arrays, ElementCountNeverOverflows)
{
    EXPECT_EQ(element_count(100000, 100000), 10000000000ull);
    EXPECT_EQ(element_count(0, 5), 0u);
    EXPECT_EQ(element_count(-3, 5), 0u);
    std::vector<float> v;
    // 10,000,000,000 * 100 floats is about 4 TB: the refusal comes back as false, not as an
    // exception.
    EXPECT_FALSE(try_create(v, element_count(100000, 100000) * 100, 0.0f));
    EXPECT_TRUE(v.empty());
}

TEST(Arrays, ArrayLimitFromTheEnvironment)
{
    const std::size_t system = max_array_bytes();
    struct {
        const char* value;
        std::size_t limit;  // 0: the system's
    } cases[] = {{"1", 1u << 20}, {"64", 64u << 20}, {"0", 0}, {"-5", 0}, {"12x", 0}, {"", 0}};
    for (const auto& c : cases) {
        ::setenv("DPX_ARRAY_LIMIT_MB", c.value, 1);
        const std::size_t limit = max_array_bytes();
        if (c.limit) {
            EXPECT_EQ(limit, c.limit) << c.value;
        } else {
            EXPECT_GT(limit, 64u << 20) << c.value;
        }
    }
    ::setenv("DPX_ARRAY_LIMIT_MB", "1", 1);
    std::vector<float> v;
    EXPECT_TRUE(try_create(v, (1u << 20) / sizeof(float), 0.0f));
    // 1 MB holds exactly 262144 floats of 4 bytes; one more passes the limit.
    EXPECT_FALSE(try_create(v, (1u << 20) / sizeof(float) + 1, 0.0f));
    ::unsetenv("DPX_ARRAY_LIMIT_MB");
    // Free memory moves between calls, so only half the first figure is required.
    EXPECT_GT(max_array_bytes(), system / 2);
}

TEST(ZeroedArray, ArraysMadeBeforeCountUntilTheyAreFreed)
{
    // An array comes as untouched zero pages; what it may still take is
    // not there for the next one, as if it had been written at once.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer writes the shadow of a freed block: an eighth of most of the memory";
#endif
    const std::size_t before = max_array_bytes();
    // At six tenths of the limit one array fits and a second beside it does not.
    const std::size_t part = before / 10 * 6;
    zeroed_array<char> first;
    ASSERT_TRUE(try_create(first, part));
    EXPECT_EQ(first.size(), part);
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[part - 1], 0);
    EXPECT_LT(max_array_bytes(), before - part / 2);
    zeroed_array<char> second;
    EXPECT_FALSE(try_create(second, part));
    EXPECT_TRUE(second.empty());
    first.release();
    EXPECT_TRUE(try_create(second, part));
    EXPECT_EQ(second[part / 2], 0);
}

}  // namespace
}  // namespace dpx
