// Station weights: the weighting rules over a table of station layouts, what
// a call tells its caller (the radius, the work arrays made), the first-call
// record, the reset between calls, a call after another that changed
// something or nothing, and the allocation stops.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "interp/interp.h"
#include "recio/recio.h"

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

struct station {
    float col;
    float row;
    float value;
};

/// A one-class station table with the stations at the given cell positions.
dpx::station_table make_table(const std::vector<station>& stations)
{
    dpx::station_table t;
    t.ng = static_cast<int>(stations.size());
    t.classcount = 1;
    for (const station& s : stations) {
        t.xsta.push_back(s.col);
        t.ysta.push_back(s.row);
        t.sta_name.push_back(dpx::fixed_text("st", 12));
        t.sta_radius.push_back(0.0f);
        t.sta_swe.push_back(s.value);
        t.sta_col.push_back(s.col);
        t.sta_row.push_back(s.row);
    }
    return t;
}

/// What the weighting takes of class `hr` of `t`: the positions and that
/// class's values.
dpx::weight_request request_of(const dpx::station_table& t, int hr, int xcount, int ycount, int power = 2,
                               float threshold = 0.0f)
{
    const std::span<const float> values =
        t.sta_swe.empty() ? std::span<const float>() : std::span<const float>(t.sta_swe).subspan(static_cast<std::size_t>(hr - 1));
    return {t.sta_col, t.sta_row, values, static_cast<std::size_t>(t.classcount), threshold, power, xcount, ycount};
}

struct cell_weights {
    int row;
    int col;
    std::vector<float> w;  // expected weight of each station
};

struct layout_case {
    const char* name;
    int ycount;
    int xcount;
    std::vector<station> stations;
    float base_radius;
    float rad_influence;  // expected after the call; it starts at 7.5
    bool report;          // whether the radius is worth a report (new_radius)
    bool partition;       // every cell's weights add up to 1 or are all 0
    std::vector<cell_weights> cells;
};

TEST(weight, station_layouts)
{
    // Far-apart stations at columns 1 and 11 of row 1: R = 12, C = 14. Column
    // 14 is 13 from one and 3 from the other: 1/13² and 1/3² normalised.
    const float near = 169.0f / 178.0f;
    const float far = 9.0f / 178.0f;
    const layout_case cases[] = {
        {"one station, value below the threshold", 3, 4, {{2.5f, 1.5f, -1.0f}}, 0.0f, 7.5f, false, true,
         {{1, 1, {1.0f}}, {3, 4, {1.0f}}}},
        {"two stations ten cells apart", 1, 30, {{1, 1, 5}, {11, 1, 8}}, 0.0f, 12.0f, true, true,
         {{1, 1, {1, 0}}, {1, 14, {far, near}}, {1, 25, {0, 1}}, {1, 26, {0, 0}}}},
        {"a value of exactly 0 takes part", 1, 30, {{1, 1, 0}, {11, 1, 8}}, 0.0f, 12.0f, true, true,
         {{1, 14, {far, near}}}},
        {"a close station takes the cell alone", 3, 10, {{3.5f, 2, 1}, {8, 2, 1}}, 0.0f, 6.5f, true, true,
         {{2, 3, {1, 0}},
          {2, 4, {1, 0}},
          {2, 6, {0.16f / 0.41f, 0.25f / 0.41f}},
          {1, 1, {50.0f / 57.25f, 7.25f / 57.25f}}}},
        // 0.99 is a 32-bit real: a distance equal to it is close.
        {"a station exactly 0.99 away is close", 1, 12, {{1.99f, 1, 5}, {11, 1, 8}}, 0.0f, 11.0f - 1.99f + 2.0f, true,
         true, {{1, 1, {1, 0}}, {1, 2, {1, 0}}}},
        {"two stations half a cell apart", 3, 5, {{2.75f, 2, 1}, {3.25f, 2, 2}}, 0.0f, 2.5f, true, true,
         {{2, 3, {0.5f, 0.5f}}, {2, 1, {5.0625f / 8.125f, 3.0625f / 8.125f}}}},
        {"a base radius that is not a number counts as 0", 3, 5, {{2.75f, 2, 1}, {3.25f, 2, 2}}, nan, 2.5f, true,
         true, {{2, 3, {0.5f, 0.5f}}}},
        {"a base radius of 20 widens the cut-off, same integer part", 1, 30, {{1, 1, 5}, {11, 1, 8}}, 20.0f, 20.0f,
         false, true, {{1, 26, {0, 1}}, {1, 14, {far, near}}}},
        {"a missing station still sets the spacing", 1, 30, {{1, 1, 5}, {3, 1, -1}, {11, 1, 5}}, 0.0f, 10.0f, true,
         true, {{1, 3, {16.0f / 17.0f, 0, 1.0f / 17.0f}}, {1, 14, {0, 0, 1}}}},
        {"a value that is not a number is missing", 1, 30, {{1, 1, nan}, {11, 1, 5}}, 0.0f, 12.0f, true, true,
         {{1, 1, {0, 1}}, {1, 14, {0, 1}}, {1, 26, {0, 0}}}},
        // A position that is not a number never lies beyond the cut-off nor
        // farther than 0.99: it counts as close without a weight of its own.
        {"a position that is not a number", 1, 6, {{nan, 1, 5}, {3, 1, 5}}, 0.0f, 1.0e32f, true, false,
         {{1, 3, {0, 0.5f}}, {1, 5, {0, 0}}}},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.name);
        const dpx::station_table table = make_table(c.stations);
        const int ng = table.ng;
        dpx::weight_state w;
        w.base_radius = c.base_radius;
        w.rad_influence = 7.5f;
        ASSERT_TRUE(w.station_weights.create(c.ycount, c.xcount, ng));
        const dpx::weight_result r = dpx::weight(w, request_of(table, 1, c.xcount, c.ycount));

        EXPECT_EQ(w.rad_influence, c.rad_influence);
        EXPECT_EQ(r.radius, c.rad_influence);
        EXPECT_EQ(r.new_radius, c.report);
        EXPECT_TRUE(r.allocated);
        for (const cell_weights& cw : c.cells)
            for (int k = 1; k <= ng; ++k)
                EXPECT_NEAR(w.station_weights(cw.row, cw.col, k), cw.w[static_cast<std::size_t>(k - 1)], 1e-6)
                    << "row " << cw.row << " column " << cw.col << " station " << k;
        if (!c.partition) continue;
        for (int i = 1; i <= c.ycount; ++i)
            for (int j = 1; j <= c.xcount; ++j) {
                float sum = 0;
                for (int k = 1; k <= ng; ++k) sum += w.station_weights(i, j, k);
                EXPECT_TRUE(sum == 0.0f || std::fabs(sum - 1.0f) < 1e-5f) << "row " << i << " column " << j;
            }
    }
}

TEST(weight, what_a_call_tells_its_caller)
{
    // Two stations ten cells apart give R = 12 cells. The first call makes
    // the work arrays; the next ones find them made, and a call that would
    // weigh as the latest keeps its weights.
    dpx::station_table table = make_table({{1, 1, 5}, {11, 1, 8}});
    table.classcount = 2;
    table.sta_swe = {5, 6, 8, 9};
    dpx::weight_state w;
    w.smoothing_distance = 2.0f;
    ASSERT_TRUE(w.station_weights.create(1, 3, 2));
    struct {
        const char* name;
        int hr;
        float base_radius;
        bool allocated, new_radius, reused;
    } calls[] = {
        {"first", 1, 0.0f, true, true, false},
        {"the next class, the same stations", 2, 0.0f, false, true, true},
        {"a base radius of the same integer part", 2, 12.5f, false, false, false},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        w.base_radius = c.base_radius;
        const dpx::weight_result r = dpx::weight(w, request_of(table, c.hr, 3, 1));
        EXPECT_EQ(r.allocated, c.allocated);
        EXPECT_EQ(r.new_radius, c.new_radius);
        EXPECT_EQ(r.reused, c.reused);
        EXPECT_EQ(r.radius, c.base_radius > 12.0f ? c.base_radius : 12.0f);
        EXPECT_EQ(r.smoothing, 2.0f);
    }
}

TEST(weight, later_call_resets_the_weights)
{
    // Class 1: both stations present; class 2: the first is missing.
    dpx::station_table table = make_table({{1, 1, 5}, {11, 1, 8}});
    table.classcount = 2;
    table.sta_swe = {5, -1, 8, 3};
    dpx::weight_state w;
    ASSERT_TRUE(w.station_weights.create(1, 30, 2));
    dpx::weight(w, request_of(table, 1, 30, 1));
    EXPECT_EQ(w.station_weights(1, 1, 1), 1.0f);
    dpx::weight(w, request_of(table, 2, 30, 1));
    for (int j = 1; j <= 30; ++j) EXPECT_EQ(w.station_weights(1, j, 1), 0.0f) << "column " << j;
    EXPECT_EQ(w.station_weights(1, 1, 2), 1.0f);
}

TEST(weight, a_call_after_another_is_what_it_would_be_on_its_own)
{
    // Two calls on one state: whatever changed between them (or nothing),
    // the second call's weights and relevance flags are, to the bit, those
    // of the same call on a fresh state.
    struct change {
        const char* name;
        int hr = 1;              // class of the second call
        float threshold = 0.0f;  // of the second call
        int power = 2;
        float smoothing = 0.0f;
        float base_radius = 0.0f;
        int moved = -1;  // station moved a hair east before the second call
    };
    const change changes[] = {
        {"nothing"},
        {"the next class, the same stations taking part", 2},
        {"a class where a station has no value", 3},
        {"a class where a value is no number", 4},
        {"a threshold above a value", 1, 4.5f},
        {"another power", 1, 0.0f, 3},
        {"a smoothing distance", 1, 0.0f, 2, 0.5f},
        {"a larger base radius", 1, 0.0f, 2, 0.0f, 40.0f},
        {"a station moved", 1, 0.0f, 2, 0.0f, 0.0f, 2},
    };
    constexpr int xcount = 9, ycount = 7, ng = 4, classes = 4;
    dpx::station_table table = make_table({{1, 1, 5}, {8, 2, 8}, {4, 6, 3}, {9, 7, 6}});
    table.classcount = classes;
    table.sta_swe = {5, 5, 5, 5,  //
                     8, 9, -1, 8,  //
                     3, 3, 3, nan, //
                     6, 1, 6, 6};
    struct outcome {
        std::vector<std::uint32_t> weights;
        std::vector<unsigned char> relevance;
    };
    auto call = [&](dpx::weight_state& w, const dpx::station_table& t, const change& c) {
        w.smoothing_distance = c.smoothing;
        w.base_radius = c.base_radius;
        dpx::weight(w, request_of(t, c.hr, xcount, ycount, c.power, c.threshold));
        outcome o;
        for (float v : w.station_weights.data) o.weights.push_back(std::bit_cast<std::uint32_t>(v));
        o.relevance.assign(w.sta_relv.data(), w.sta_relv.data() + std::size_t{xcount * ycount * ng});
        return o;
    };
    for (const change& c : changes) {
        dpx::station_table second = table;
        if (c.moved >= 0) {
            float& col = second.sta_col[static_cast<std::size_t>(c.moved)];
            col = std::nextafter(col, 100.0f);
        }
        dpx::weight_state fresh;
        ASSERT_TRUE(fresh.station_weights.create(ycount, xcount, ng));
        const outcome alone = call(fresh, second, c);

        dpx::weight_state w;
        ASSERT_TRUE(w.station_weights.create(ycount, xcount, ng));
        call(w, table, change{"first"});
        const outcome after = call(w, second, c);
        EXPECT_EQ(after.weights, alone.weights) << c.name;
        EXPECT_EQ(after.relevance, alone.relevance) << c.name;
    }
}

/// The weights of one call (class 1) worked out cell by cell and station by
/// station, straight from the rules, with the radius the call found.
std::vector<float> weights_by_the_rules(const dpx::station_table& t, int power, int xcount, int ycount,
                                        float cutoff, float smoothing, float threshold)
{
    const auto ng = static_cast<std::size_t>(t.ng);
    const std::size_t cells = static_cast<std::size_t>(xcount) * static_cast<std::size_t>(ycount);
    std::vector<float> w(cells * ng, 0.0f);
    auto to_power = [&](float d) {
        if (power == 0) return 1.0f;
        float r = d;
        for (int m = 1; m < std::abs(power); ++m) r *= d;
        return power < 0 ? 1.0f / r : r;
    };
    for (int i = 1; i <= ycount; ++i) {
        for (int j = 1; j <= xcount; ++j) {
            const std::size_t cell = static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(xcount) +
                                     static_cast<std::size_t>(j - 1);
            std::vector<float> d(ng), inverse(ng);
            std::vector<bool> counts(ng), takes_part(ng);
            float sum = 0.0f;
            int n_close = 0;
            for (std::size_t k = 0; k < ng; ++k) {
                const float v = t.sta_swe[k];
                takes_part[k] = !(v < threshold || std::isnan(v));
                if (!takes_part[k]) continue;
                const float dx = t.sta_col[k] - static_cast<float>(j);
                const float dy = t.sta_row[k] - static_cast<float>(i);
                d[k] = std::sqrt(dx * dx + dy * dy) + smoothing;
                counts[k] = !(d[k] > cutoff);
                if (!counts[k]) continue;
                if (d[k] > 0.99f) {
                    inverse[k] = 1.0f / to_power(d[k]);
                    sum = sum + inverse[k];
                } else {
                    ++n_close;
                }
            }
            for (std::size_t k = 0; k < ng; ++k) {
                if (!takes_part[k]) continue;
                float& wk = w[k * cells + cell];
                if (d[k] <= 0.99f) wk = 1.0f / static_cast<float>(n_close);
                if (d[k] > 0.99f && counts[k] && n_close == 0) wk = inverse[k] / sum;
            }
        }
    }
    return w;
}

TEST(weight, every_cell_as_the_rules_give_it_bit_for_bit)
{
    // Grids whose rows are and are not whole runs of the cells weighed at
    // once, one large enough to be shared between two threads; stations on
    // cell centres, 0.99 and a hair more from them, sharing a cell, off the
    // grid, missing or no number; powers other than 2.
    std::mt19937 random(20190315);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto check = [&](int xcount, int ycount, int ng, int power, float smoothing) {
        std::vector<station> layout;
        for (int k = 0; k < ng; ++k) {
            float col = -3.0f + unit(random) * static_cast<float>(xcount + 6);
            float row = -3.0f + unit(random) * static_cast<float>(ycount + 6);
            switch (k % 5) {
            case 0:  // on a cell centre
                col = std::round(col);
                row = std::round(row);
                break;
            case 1:  // 0.99 from a cell centre, or a hair more
                col = std::round(col) + (k % 2 ? 0.99f : std::nextafter(0.99f, 1.0f));
                row = std::round(row);
                break;
            case 2:  // beside the station before
                col = layout.back().col + 0.25f;
                row = layout.back().row;
                break;
            default:
                break;
            }
            const float value = k % 9 == 3 ? -1.0f : k % 9 == 8 ? nan : static_cast<float>(k);
            layout.push_back({col, row, value});
        }
        const dpx::station_table table = make_table(layout);
        dpx::weight_state w;
        w.smoothing_distance = smoothing;
        ASSERT_TRUE(w.station_weights.create(ycount, xcount, ng));
        dpx::weight(w, request_of(table, 1, xcount, ycount, power));
        const std::vector<float> expected =
            weights_by_the_rules(table, power, xcount, ycount, w.rad_influence + 2.0f, smoothing, 0.0f);
        ASSERT_EQ(w.station_weights.data.size(), expected.size());
        for (std::size_t e = 0; e < expected.size(); ++e)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(w.station_weights.data[e]), std::bit_cast<std::uint32_t>(expected[e]))
                << xcount << " x " << ycount << " cells, " << ng << " stations, power " << power << ", smoothing "
                << smoothing << ": element " << e << " is " << w.station_weights.data[e] << " instead of "
                << expected[e];
    };
    int n = 0;
    for (const int xcount : {1, 3, 4, 5, 8, 11, 23})
        for (const int power : {2, 1, 3, 0, -1})
            for (const float smoothing : {0.0f, 0.5f}) {
                ++n;
                check(xcount, 1 + n % 6, 2 + n % 9, power, smoothing);
            }
    check(70, 61, 64, 2, 0.0f);
}

TEST(weight, no_stations)
{
    dpx::station_table table;
    table.classcount = 3;  // no station, so no value column to read for any class
    dpx::weight_state w;
    w.base_radius = 3.5f;
    w.rad_influence = 7.5f;
    ASSERT_TRUE(w.station_weights.create(2, 3, 0));
    const dpx::weight_result r = dpx::weight(w, request_of(table, 2, 3, 2));
    EXPECT_EQ(w.rad_influence, 3.5f);  // the base radius
    EXPECT_TRUE(r.allocated);
    EXPECT_FALSE(r.new_radius);
}

TEST(weight, one_station_takes_every_cell_and_tells_no_radius)
{
    const dpx::station_table table = make_table({{40, 40, 3}});  // far off the grid
    dpx::weight_state w;
    ASSERT_TRUE(w.station_weights.create(2, 2, 1));
    const dpx::weight_result r = dpx::weight(w, request_of(table, 1, 2, 2));
    EXPECT_TRUE(r.allocated);
    EXPECT_FALSE(r.new_radius);
    EXPECT_EQ(w.rad_influence, 0.0f);
    EXPECT_EQ(std::vector<float>(w.station_weights.data.begin(), w.station_weights.data.end()),
              std::vector<float>(4, 1.0f));
}

TEST(weight, allocation_failures_stop)
{
    struct {
        int ng, xcount, ycount;
        const char* text;
    } cases[] = {
        {1000, 1000000, 1000000, "**Allocation failed for sta_relv array in weight @ 47**"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        dpx::weight_state w;
        try {
            dpx::create_work_arrays(w, c.ng, c.xcount, c.ycount);
            ADD_FAILURE() << "no stop";
        } catch (const dpx::program_stop& s) {
            EXPECT_EQ(s.text, c.text);
            EXPECT_EQ(s.exit_status, 1);
        }
        EXPECT_FALSE(w.work_arrays);
    }
}

TEST(weight, leave_one_out_is_the_weighting_of_the_others_at_the_station)
{
    // Each station's leave-one-out estimate is, to the bit, what a run makes
    // of the other stations at the station's cell: weighed over the whole
    // grid, summed in the order of the stations. Stations on cell centres;
    // one without a value for the class, one too far for the others to reach.
    constexpr int xcount = 45, ycount = 40;
    dpx::station_table table = make_table({{2, 2, 0}, {5, 3, 0}, {9, 7, 0}, {3, 8, 0}, {11, 5, 0}, {44, 38, 0}});
    table.classcount = 2;  // class 2 is the one left out in turn
    table.sta_swe = {1, 10, 1, 20, 1, 35, 1, -1, 1, 50, 1, 7};
    const dpx::cross_validation cv = dpx::leave_one_out(table, 2, 2);
    ASSERT_TRUE(cv.done);
    EXPECT_EQ(cv.n, 4);
    EXPECT_EQ(cv.not_reached, 1);
    for (int o = 1; o <= table.ng; ++o) {
        SCOPED_TRACE("station " + std::to_string(o));
        const auto left = static_cast<std::size_t>(o - 1);
        const float estimate = cv.estimate[left];
        if (table.swe(o, 2) < 0.0f) {
            EXPECT_TRUE(std::isnan(estimate));
            continue;
        }
        std::vector<float> col, row, value;
        for (std::size_t k = 0; k < table.sta_col.size(); ++k)
            if (k != left) {
                col.push_back(table.sta_col[k]);
                row.push_back(table.sta_row[k]);
                value.push_back(table.sta_swe[2 * k + 1]);
            }
        dpx::weight_state w;
        ASSERT_TRUE(w.station_weights.create(ycount, xcount, table.ng - 1));
        dpx::weight(w, {col, row, value, 1, 0.0f, 2, xcount, ycount});
        const int r = static_cast<int>(table.sta_row[left]), c = static_cast<int>(table.sta_col[left]);
        float sum = 0.0f;
        bool reached = false;
        for (int k = 1; k < table.ng; ++k) {
            const float wk = w.station_weights(r, c, k);
            dpx::add_weighted(&sum, &wk, value[static_cast<std::size_t>(k - 1)], 1);
            reached = reached || wk != 0.0f;
        }
        if (!reached) {
            EXPECT_TRUE(std::isnan(estimate)) << estimate;
            continue;
        }
        EXPECT_EQ(std::bit_cast<std::uint32_t>(estimate), std::bit_cast<std::uint32_t>(sum)) << estimate << " " << sum;
    }
}

/// Station o's leave-one-out estimate as the weighting alone makes it: the
/// other stations moved so that o stands on a one-cell grid, every
/// separation worked out again; not a number when none reaches it.
float slow_estimate(const dpx::station_table& t, int o)
{
    std::vector<float> col, row, value;
    const auto left = static_cast<std::size_t>(o - 1);
    for (std::size_t k = 0; k < static_cast<std::size_t>(t.ng); ++k)
        if (k != left) {
            col.push_back(t.sta_col[k] - t.sta_col[left] + 1.0f);
            row.push_back(t.sta_row[k] - t.sta_row[left] + 1.0f);
            value.push_back(t.sta_swe[k]);
        }
    dpx::weight_state w;
    EXPECT_TRUE(w.station_weights.create(1, 1, t.ng - 1));
    dpx::weight(w, {col, row, value, 1, 0.0f, 2, 1, 1});
    float sum = 0.0f;
    bool reached = false;
    for (std::size_t k = 0; k < value.size(); ++k) {
        dpx::add_weighted(&sum, &w.station_weights.data[k], value[k], 1);
        reached = reached || w.station_weights.data[k] != 0.0f;
    }
    return reached ? sum : std::numeric_limits<float>::quiet_NaN();
}

TEST(weight, leave_one_out_finds_each_radius_as_the_weighting_does)
{
    // The leave-one-out finds the radius of the stations that remain from
    // each station's nearest few; these layouts put that where it could
    // differ from looking at every pair again.
    std::mt19937 random(20261218);
    std::uniform_real_distribution<float> along(0.0f, 300.0f);
    std::vector<station> scattered, clustered, far_off;
    for (int k = 0; k < 400; ++k) scattered.push_back({along(random), along(random), static_cast<float>(k % 37)});
    for (int k = 0; k < 60; ++k)  // groups of stations a hair apart
        clustered.push_back({100.0f + (k / 6) * 7.5f + (k % 6) * 1e-3f, 5000.25f + (k % 6) * 1e-4f,
                             static_cast<float>(k)});
    for (int k = 0; k < 30; ++k)  // one far off alone: it sets every radius
        far_off.push_back({static_cast<float>(k % 5), static_cast<float>(k / 5), k == 7 ? -1.0f : 10.0f + k});
    far_off.push_back({900.0f, 900.0f, 5.0f});
    std::vector<station> pair_far_off, dense;
    for (int k = 0; k < 40; ++k)  // two far off together: without one, the other's nearest is far
        pair_far_off.push_back({static_cast<float>(k % 8) * 2.5f, static_cast<float>(k / 8) * 2.5f, 3.0f + k});
    pair_far_off.push_back({500.0f, 500.0f, 60.0f});
    pair_far_off.push_back({503.0f, 500.5f, 70.0f});
    for (int k = 0; k < 300; ++k)  // many within a cell of each other, every third without a value
        dense.push_back({along(random) / 15.0f, along(random) / 15.0f, k % 3 == 1 ? -1.0f : static_cast<float>(k % 41)});
    const struct {
        const char* name;
        std::vector<station> stations;
    } cases[] = {
        {"a square lattice: four nearest at one distance", [] {
             std::vector<station> v;
             for (int k = 0; k < 49; ++k) v.push_back({static_cast<float>(k % 7 * 3), static_cast<float>(k / 7 * 3), 1.0f + k});
             return v;
         }()},
        {"stations at one position", {{5, 5, 10}, {5, 5, 20}, {5, 5, 30}, {9, 5, 40}, {20, 30, 50}}},
        {"scattered, positions far from the origin", scattered},
        {"clusters a thousandth of a cell apart", clustered},
        {"one station far off, one without a value", far_off},
        {"three stations", {{1, 1, 1}, {4, 5, 2}, {30, 1, 3}}},
        {"two stations far off together", pair_far_off},
        {"dense, a third without a value", dense},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dpx::station_table t = make_table(c.stations);
        if (c.stations.size() == 400)  // far from the grid's origin, in cells
            for (float& col : t.sta_col) col += 40000.0f;
        const dpx::cross_validation cv = dpx::leave_one_out(t, 1, 2);
        int compared = 0;
        for (int o = 1; o <= t.ng; ++o) {
            if (t.sta_swe[static_cast<std::size_t>(o - 1)] < 0.0f) continue;
            const float slow = slow_estimate(t, o);
            const float fast = cv.estimate[static_cast<std::size_t>(o - 1)];
            if (std::isnan(slow)) {
                EXPECT_TRUE(std::isnan(fast)) << "station " << o;
                continue;
            }
            EXPECT_EQ(std::bit_cast<std::uint32_t>(fast), std::bit_cast<std::uint32_t>(slow))
                << "station " << o << ": " << fast << " against " << slow;
            ++compared;
        }
        EXPECT_GT(compared, 0);
    }
}

TEST(weight_grid, create)
{
    dpx::weight_grid g;
    ASSERT_TRUE(g.create(2, 3, 4));
    EXPECT_EQ(std::vector<float>(g.data.begin(), g.data.end()), std::vector<float>(24, 0.0f));
    g(2, 3, 4) = 1.0f;
    EXPECT_EQ(g.data.back(), 1.0f);
    EXPECT_EQ(g.row(2, 4)[2], 1.0f);
    EXPECT_FALSE(g.create(1000000, 1000000, 1000));
    EXPECT_TRUE(g.data.empty());
    EXPECT_EQ(g.stations, 0);
}

}  // namespace
