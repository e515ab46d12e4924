// The leave-one-out of mean, idw and detrended_idw works out every fold from
// all the stations at once; each estimate must be, to the bit, what the
// method prepared anew on the others gives (refit_leave_one_out, one
// preparation per station left out).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "interp/method_steps.h"

namespace {

using dpx::method;
using dpx::station_point;

/// `n` stations scattered over 10 x 8, values and elevations rising to the
/// north-east with a wobble; every `gap`-th has no value (0: none).
std::vector<station_point> scattered(int n, int gap = 0, double slope = 0.08)
{
    std::vector<station_point> s;
    for (int k = 0; k < n; ++k) {
        const double x = std::fmod(k * 3.7, 10.0), y = std::fmod(k * 2.3 + 0.5, 8.0);
        const double z = 1000 + 60 * y + 10 * x;
        s.push_back({x, y, z, 20 + slope * (z - 1000) + 15 * std::sin(k * 1.3)});
        if (gap > 0 && k % gap == gap - 1) s.back().value = -1;
    }
    return s;
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

TEST(LeaveOneOut, FoldsSideBySideAreTheMethodPreparedOnTheOthers)
{
    struct layout {
        std::string name;
        std::vector<station_point> stations;
    };
    std::vector<layout> layouts = {
        {"one station", scattered(1)},
        {"two stations", scattered(2)},
        {"four: detrended_idw fits no trend without one", scattered(4)},
        {"five: a trend in every fold", scattered(5)},
        {"seventeen: a block of sixteen and one", scattered(17)},
        {"twenty-five, every third without a value", scattered(25, 3)},
        {"forty, no trend in the values", scattered(40, 0, 0.0)},
        // enough stations for a fold's trend test to be decided from the
        // line of all of them, where it is clear
        {"two hundred, a trend", scattered(200)},
        {"two hundred, no trend", scattered(200, 0, 0.0)},
        {"two hundred, a weak trend", scattered(200, 7, 0.012)},
    };
    {
        // Two stations at one position: idw takes them alike at it, and the
        // fold of each leaves the other standing on the point.
        std::vector<station_point> s = scattered(11);
        s[4].x = s[7].x;
        s[4].y = s[7].y;
        layouts.push_back({"two at one position", s});
    }
    {
        // Ties at the lowest and the highest elevation, one of them alone
        // at its own: held at the others' range in its fold.
        std::vector<station_point> s = scattered(12);
        s[2].elevation = s[5].elevation = 900;
        s[8].elevation = 1800;
        s[9].value = s[10].value;
        layouts.push_back({"ties of elevation and value", s});
    }
    {
        // One station far beyond the others, and one without a value at
        // the same position as one with.
        std::vector<station_point> s = scattered(10);
        s[0] = {1e4, -3e3, 2500, 90};
        s[6].value = -1;
        s[6].x = s[3].x;
        s[6].y = s[3].y;
        layouts.push_back({"one far away, one without a value on another", s});
    }
    {
        // Every elevation the same but one: without it no trend can be
        // fitted.
        std::vector<station_point> s = scattered(9);
        for (station_point& p : s) p.elevation = 1200;
        s[4].elevation = 1500;
        layouts.push_back({"the same elevation but one", s});
    }
    {
        std::vector<station_point> s = scattered(9);
        for (station_point& p : s) p.value = 40;
        layouts.push_back({"the same value everywhere", s});
    }

    for (const layout& l : layouts)
        for (const method m : {method::mean, method::idw, method::detrended_idw})
            for (const dpx::trend_rule rule :
                 {dpx::trend_rule::press, dpx::trend_rule::adjusted_r2, dpx::trend_rule::f_test}) {
                if (m != method::detrended_idw && rule != dpx::trend_rule::press) continue;
                dpx::method_options options;
                options.trend = rule;
                const dpx::loo_result fast = dpx::leave_one_out(m, l.stations, options);
                const dpx::loo_result slow = dpx::refit_leave_one_out(m, l.stations, options);
                const std::string what = l.name + ", " + std::string(dpx::method_name(m)) + " rule " +
                                         std::to_string(static_cast<int>(rule));
                ASSERT_EQ(fast.ok, slow.ok) << what;
                EXPECT_EQ(fast.problem, slow.problem) << what;
                ASSERT_EQ(fast.estimate.size(), slow.estimate.size()) << what;
                for (std::size_t k = 0; k < fast.estimate.size(); ++k)
                    EXPECT_EQ(bits(fast.estimate[k]), bits(slow.estimate[k]))
                        << what << ", station " << k + 1 << ": " << fast.estimate[k] << " against " << slow.estimate[k];
                EXPECT_EQ(fast.n, slow.n) << what;
                EXPECT_EQ(fast.failed, slow.failed) << what;
                EXPECT_EQ(bits(fast.rmse), bits(slow.rmse)) << what;
                EXPECT_EQ(fast.trend.has_value(), slow.trend.has_value()) << what;
            }
}

TEST(LeaveOneOut, FoldsUseTheTrendOnlyWhereItsRuleHolds)
{
    // The layouts above must reach both sides of the trend rule in the
    // folds, or the test above would not tell a trend from none.
    int with = 0, without = 0;
    for (const double slope : {0.0, 0.08}) {
        const std::vector<station_point> s = scattered(19, 0, slope);
        for (std::size_t k = 0; k < s.size(); ++k) {
            std::vector<station_point> others = s;
            others[k].value = -1;
            const dpx::class_method fold(method::detrended_idw, others);
            (fold.trend()->used ? with : without) += 1;
        }
    }
    EXPECT_GT(with, 0);
    EXPECT_GT(without, 0);
}

}  // namespace
