// The distribution methods over a run's grid: the plane the stations and the
// cells are put on, the stations' elevations, and the choice of a class's
// method by leave-one-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "run/run.h"

namespace dpx {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct station {
    float x, y;
    float elevation;  // surveyed; NaN: none
    float value;
};

/// A run over a 4 x 3 grid (xorigin 100, yorigin 50, cells 10 x 20) with
/// `projection`, the stations of one class and, when `with_elev`, an Elev
/// attribute whose cell (c, r) is 1000 + 10 c + r.
struct project {
    memory_folder folder;
    std::ostringstream console;
    run_state s{folder, console};

    project(const std::string& projection, const std::vector<station>& stations, bool with_elev,
            float xorigin = 100, float yorigin = 50, float xdelta = 10, float ydelta = 20)
    {
        watershed_grid& g = s.grid;
        g.xcount = 4;
        g.ycount = 3;
        g.xorigin = xorigin;
        g.yorigin = yorigin;
        g.xdelta = xdelta;
        g.ydelta = ydelta;
        g.classcount = 1;
        s.shd.r2c.coords.projection = fixed_text(projection, 12);
        g.kind = coordinate_kind_of(s.shd.r2c.coords.projection);
        if (with_elev) {
            attribute_info a;
            a.name = fixed_text("Elev", 64);
            a.number = 1;
            EXPECT_TRUE(try_create(a.values, 12));
            for (int r = 1; r <= 3; ++r)
                for (int c = 1; c <= 4; ++c) a.values[static_cast<std::size_t>((r - 1) * 4 + c - 1)] = 1000.0f + 10 * c + r;
            s.shd.r2c.ensim.attributes.push_back(std::move(a));
            s.shd.r2c.ensim.attribute_count = 1;
        }
        station_table& t = s.stations;
        t.ng = static_cast<int>(stations.size());
        t.classcount = 1;
        for (const station& st : stations) {
            t.xsta.push_back(st.x);
            t.ysta.push_back(st.y);
            t.sta_name.push_back(std::string(12, ' '));
            t.sta_radius.push_back(-1.0f);
            t.sta_swe.push_back(st.value);
            t.sta_elev.push_back(st.elevation);
            t.sta_col.push_back(cell_column(g, st.x));
            t.sta_row.push_back(cell_row(g, st.y));
        }
    }
};

void expect_same(double actual, double expected, double tolerance, const std::string& what)
{
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual;
    else
        EXPECT_NEAR(actual, expected, tolerance) << what;
}

TEST(RunMethods, StationsAndCellsOnThePlane)
{
    const float none = std::numeric_limits<float>::quiet_NaN();
    // The station at (125, 95) lies in cell (3, 3); a kilometre of a degree.
    const double km = 6371.0088 * std::numbers::pi / 180.0;
    const double middle = 50 + 0.5 * 3 * 20;  // the grid's middle latitude
    struct {
        const char* name;
        std::string projection;
        double x, y;      // the station on the plane
        double x0, y0;    // the first cell
        double dx, dy;
        plane_unit unit;
    } cases[] = {
        {"UTM: map metres", "UTM", 125, 95, 100, 50, 10, 20, plane_unit::metre},
        {"utm in other case, with blanks", "  utm", 125, 95, 100, 50, 10, 20, plane_unit::metre},
        {"LatLong: kilometres at the middle latitude", "LatLong", 25 * km * std::cos(middle * std::numbers::pi / 180),
         45 * km, 0, 0, 10 * km * std::cos(middle * std::numbers::pi / 180), 20 * km, plane_unit::kilometre},
        {"another: cell units", "Cartesian", 2.5, 2.25, 0, 0, 1, 1, plane_unit::cell},
    };
    for (const auto& c : cases) {
        project p(c.projection, {{125, 95, none, 3}}, false);
        const std::vector<station_point> st = class_stations(p.s, 1);
        ASSERT_EQ(st.size(), 1u) << c.name;
        EXPECT_NEAR(st[0].x, c.x, 1e-9 * std::fabs(c.x) + 1e-12) << c.name;
        EXPECT_NEAR(st[0].y, c.y, 1e-9 * std::fabs(c.y) + 1e-12) << c.name;
        EXPECT_EQ(st[0].value, 3.0) << c.name;
        const grid_points g = method_grid(p.s);
        EXPECT_EQ(g.rows, 3) << c.name;
        EXPECT_EQ(g.cols, 4) << c.name;
        EXPECT_NEAR(g.x0, c.x0, 1e-9) << c.name;
        EXPECT_NEAR(g.y0, c.y0, 1e-9) << c.name;
        EXPECT_NEAR(g.dx, c.dx, 1e-9 * c.dx) << c.name;
        EXPECT_NEAR(g.dy, c.dy, 1e-9 * c.dy) << c.name;
        EXPECT_EQ(method_plane_unit(p.s), c.unit) << c.name;
    }
}

TEST(RunMethods, StationElevations)
{
    const float none = std::numeric_limits<float>::quiet_NaN();
    struct {
        const char* name;
        station st;
        bool with_elev;
        double elevation;
    } cases[] = {
        {"surveyed, before the cell's", {125, 95, 870, 1}, true, 870},
        {"the cell it lies in (3, 3)", {125, 95, none, 1}, true, 1033},
        {"on a cell's south-west corner", {110, 70, none, 1}, true, 1022},
        {"just inside the last cell", {139.9f, 109.9f, none, 1}, true, 1043},
        {"west of the grid: its nearest cell (1, 1)", {99, 60, none, 1}, true, 1011},
        {"past the grid's north edge: its nearest cell (3, 3)", {125, 111, none, 1}, true, 1033},
        {"no Elev", {125, 95, none, 1}, false, nan},
        {"no Elev, surveyed", {125, 95, 870, 1}, false, 870},
    };
    for (const auto& c : cases) {
        project p("UTM", {c.st}, c.with_elev);
        expect_same(class_stations(p.s, 1)[0].elevation, c.elevation, 1e-3, c.name);
        EXPECT_EQ(cell_elevations(p.s).size(), c.with_elev ? 12u : 0u) << c.name;
        EXPECT_EQ(method_offered(p.s, method::kriging_elevation), c.with_elev) << c.name;
        EXPECT_EQ(method_offered(p.s, method::detrended_idw), c.with_elev) << c.name;
        EXPECT_TRUE(method_offered(p.s, method::kriging)) << c.name;
    }
}

TEST(RunMethods, ChoiceByLeaveOneOut)
{
    const float none = std::numeric_limits<float>::quiet_NaN();
    // Snow that follows the elevation alone, with the elevations scattered
    // over the grid: only the methods that use elevation estimate it well.
    std::vector<station> by_elevation;
    const float elevations[] = {900, 1400, 1100, 1600, 1000, 1300, 1500, 1200};
    for (int k = 0; k < 8; ++k) {
        const float e = elevations[k];
        by_elevation.push_back({100.0f + 5.0f * static_cast<float>(k % 4), 50.0f + 15.0f * static_cast<float>(k / 4),
                                e, 0.25f * e - 100.0f});
    }
    // Every method estimates stations that all have 0 exactly: a tie, which
    // goes to the method auto prefers (the most modelled one offered).
    std::vector<station> equal = {{100, 50, none, 0}, {130, 50, none, 0}, {100, 90, none, 0}, {130, 90, none, 0}};
    // A station without a value takes no part.
    std::vector<station> equal_and_missing = equal;
    equal_and_missing.push_back({115, 70, none, -1});
    // A checkerboard: no spatial structure, a pure-nugget variogram, so
    // kriging is the mean of the others reached by another sum; rounding
    // does not make it the better one.
    std::vector<station> checkerboard;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            checkerboard.push_back({100.0f + 7.0f * static_cast<float>(i) + static_cast<float>(j % 3),
                                    50.0f + 11.0f * static_cast<float>(j) + static_cast<float>(i % 2), none,
                                    (i + j) % 2 ? 140.0f : 100.0f + static_cast<float>((i * 7 + j * 3) % 5)});
    struct {
        const char* name;
        std::vector<station> stations;
        bool with_elev;
        std::vector<method> allowed;
    } cases[] = {
        {"a pure nugget's kriging is the mean", checkerboard, false, {method::mean, method::kriging}},
        {"elevation decides", by_elevation, true, {method::detrended_idw, method::kriging_elevation}},
        {"without Elev no elevation method", by_elevation, false,
         {method::legacy, method::mean, method::idw, method::kriging}},
        {"a tie goes to the preferred", equal, false, {method::kriging}},
        {"a missing value takes no part", equal_and_missing, true, {method::kriging_elevation}},
        {"one station: nothing to compare", {{110, 60, none, 5}}, true, {method::legacy}},
    };
    for (const auto& c : cases) {
        project p("UTM", c.stations, c.with_elev);
        const method m = choose_methods(p.s)[0];
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), m), c.allowed.end())
            << c.name << ": " << method_name(m);
    }
}

TEST(RunMethods, LeastRmseTakesTheEarlierOnATie)
{
    const double mean_rmse = 224.47;
    struct {
        const char* name;
        std::vector<double> rmse;  // NaN: the method cannot run
        int best;
    } cases[] = {
        {"the least", {250, 224.47, 230}, 1},
        {"an exact tie", {250, mean_rmse, mean_rmse}, 1},
        {"a tie but for rounding", {250, mean_rmse, mean_rmse * (1 - 4e-16)}, 1},
        {"lower by more than rounding", {250, mean_rmse, mean_rmse * (1 - 1e-6)}, 2},
        {"one that cannot run is left out", {nan, 300, 299}, 2},
        {"none", {nan, nan}, -1},
    };
    for (const auto& c : cases) {
        std::vector<loo_result> rows;
        for (double r : c.rmse) {
            loo_result row;
            row.ok = !std::isnan(r);
            row.rmse = r;
            rows.push_back(row);
        }
        EXPECT_EQ(least_rmse(rows), c.best) << c.name;
    }
}

TEST(RunMethods, EachClassWeighsAsItWouldAlone)
{
    // A class that weighs as the class before takes its weights as made:
    // proportional values (the same variogram but its sill), a station
    // without a value, and back to the first class's values. Each class's
    // grid is what a run of that class alone gives.
    const float elevations[] = {900, 1400, 1100, 1600, 1000, 1300, 1500, 1200};
    std::vector<station> stations;
    for (int k = 0; k < 8; ++k)
        stations.push_back({100.0f + 5.0f * static_cast<float>(k % 4), 50.0f + 15.0f * static_cast<float>(k / 4),
                            elevations[k], 0.0f});
    const std::vector<std::vector<float>> classes = {
        {200, 340, 260, 390, 240, 310, 350, 280},
        {400, 680, 520, 780, 480, 620, 700, 560},
        {200, 340, -1, 390, 240, 310, 350, 280},
        {200, 340, 260, 390, 240, 310, 350, 280},
        {200, 200, 200, 200, 200, 200, 200, 200},
    };
    auto with_classes = [&](project& p, const std::vector<int>& which) {
        station_table& t = p.s.stations;
        t.classcount = static_cast<int>(which.size());
        p.s.grid.classcount = t.classcount;
        t.sta_swe.clear();
        for (std::size_t k = 0; k < stations.size(); ++k)
            for (int c : which) t.sta_swe.push_back(classes[static_cast<std::size_t>(c)][k]);
        ASSERT_TRUE(p.s.swe_grid.create(p.s.grid.ycount, p.s.grid.xcount));
        ASSERT_TRUE(p.s.weights.station_weights.create(p.s.grid.ycount, p.s.grid.xcount, t.ng));
    };
    for (method m : {method::mean, method::idw, method::detrended_idw, method::kriging, method::kriging_elevation}) {
        project all("UTM", stations, true);
        with_classes(all, {0, 1, 2, 3, 4});
        for (int c = 1; c <= 5; ++c) {
            // between the classes, a legacy class that leaves weights of its own
            if (c == 4) weigh_and_sum_class(all.s, 3, method::legacy);
            weigh_and_sum_class(all.s, c, m);
            project alone("UTM", stations, true);
            with_classes(alone, {c - 1});
            weigh_and_sum_class(alone.s, 1, m);
            for (std::size_t i = 0; i < alone.s.swe_grid.data.size(); ++i)
                ASSERT_NEAR(all.s.swe_grid.data[i], alone.s.swe_grid.data[i], 1e-3)
                    << method_name(m) << ", class " << c << ", cell " << i;
        }
    }
}

TEST(RunMethods, LegacyWeightingReportsWhatItMadeOnTheConsole)
{
    // Two stations ten cells apart give a radius of 12 cells, reported in
    // kilometres of the nominal cell size; only the first class allocates.
    struct {
        const char* name;
        float nominalgridsize_al;
        float smoothing_distance;
        const char* radius;
        const char* smoothing;
    } cases[] = {
        {"1000 m cells", 1000.0f, 0.0f, "12.0", "0.0"},
        {"250 m cells", 250.0f, 2.0f, "3.0", "0.5"},
        {"no nominal size", 0.0f, 0.0f, "0.0", "0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        project p("UTM", {{105, 55, 0, 5}, {205, 55, 0, 8}}, false);
        p.s.stations.sta_col = {1, 11};
        p.s.stations.sta_row = {1, 1};
        p.s.grid.nominalgridsize_al = c.nominalgridsize_al;
        p.s.weights.smoothing_distance = c.smoothing_distance;
        create_class_arrays(p.s);
        weigh_and_sum_class(p.s, 1);
        const std::string report = std::string(" \n NEW:\n radius of influence ~ ") + c.radius +
                                   " km\n smoothing distance ~ " + c.smoothing +
                                   " km\n ---------------------------------------\n \n";
        EXPECT_EQ(p.console.str(), " Allocating with 2 stations\n" + report);
        p.console.str("");
        weigh_and_sum_class(p.s, 1);
        EXPECT_EQ(p.console.str(), report);
    }
}

}  // namespace
}  // namespace dpx
