// Distribution methods on a few stations, against values worked out apart
// from this code (the kriging ones from the bordered kriging system solved
// directly): estimates, weights, kriging standard deviations, leave-one-out,
// the elevation trend's test, merged stations, singular systems, and the
// grid paths against the point path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "interp/interp.h"
#include "recio/recio.h"

namespace {

using dpx::method;
using dpx::station_point;
using dpx::variogram_model;
using dpx::variogram_shape;

// Stands in these tests for a missing elevation, a missing value and an expected variance that
// does not exist. NaN never compares equal, not even to itself, so results that should be NaN are
// tested with std::isnan rather than EXPECT_EQ.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

/// Four stations on a 4 x 3 rectangle, their values rising with elevation.
std::vector<station_point> four(std::vector<double> values = {10, 20, 30, 60})
{
    // Reads values[0] to values[3] without a check, so a caller must pass at least four values.
    // The sides are 4 and 3 and the diagonal 5, which keeps distances easy to work out by hand.
    return {{0, 0, 100, values[0]}, {4, 0, 200, values[1]}, {0, 3, 300, values[2]}, {4, 3, 500, values[3]}};
}

/// The four and a fifth, values close to 0.1 x elevation.
std::vector<station_point> five()
{
    // The fifth station lies outside the rectangle but at 400, inside the elevations of the
    // others, so the lowest and highest elevations stay 100 and 500.
    return {{0, 0, 100, 11}, {4, 0, 200, 19}, {0, 3, 300, 31}, {4, 3, 500, 52}, {2, 5, 400, 39}};
}

// After the shape come the nugget, the part of the sill above it and the range. This one has no
// nugget; the spherical one below has both parts, so the two exercise different terms of the
// kriging system.
const variogram_model exp_model{variogram_shape::exponential, 0.0, 100.0, 2.0};
const variogram_model sph_model{variogram_shape::spherical, 10.0, 90.0, 3.0};

// Sets only the variogram and leaves the other options at their defaults. With a model given,
// kriging uses it instead of fitting one to a handful of stations, so the expected numbers depend
// on the model alone.
dpx::method_options given(const variogram_model& m)
{
    dpx::method_options o;
    o.variogram = m;
    return o;
}

// Each method is asked for the point (1, 1) at elevation 150. For idw the squared distances to the
// four stations are 2, 10, 5 and 13; their inverses 0.5, 0.1, 0.2 and 0.0769 sum to 0.8769, so the
// first weight is 0.5 / 0.8769 = 0.570.
TEST(Methods, PointEstimates)
{
    struct test_case {
        const char* name;
        method m;
        std::vector<double> values;
        std::optional<variogram_model> model;
        std::vector<double> weights;  // empty: not checked
        double estimate;
        double variance;  // NaN: no standard deviation
    };
    // The detrended cases can be checked from the idw row. Its weights give a weighted elevation
    // of 192.1, and with the slope 0.12571 the estimate becomes 20.088 + 0.12571 x (150 - 192.1) =
    // 14.794. In the spherical case stations 2 and 4 lie beyond the range 3 from the point and at
    // least 3 from the other stations, so their weights are equal.
    const test_case cases[] = {
        {"mean", method::mean, {10, 20, 30, 60}, {}, {0.25, 0.25, 0.25, 0.25}, 30, nan},
        {"idw", method::idw, {10, 20, 30, 60}, {},
         {0.5701754385964912, 0.11403508771929825, 0.2280701754385965, 0.08771929824561404}, 20.087719298245617, nan},
        {"detrended_idw, trend significant", method::detrended_idw, {10, 20, 30, 60}, {}, {}, 14.794486215538846, nan},
        {"detrended_idw, trend 2", method::detrended_idw, {10, 22, 29, 51}, {}, {}, 15.063659147869675, nan},
        {"detrended_idw, no trend: idw", method::detrended_idw, {30, 10, 40, 20}, {}, {}, 29.12280701754386, nan},
        {"kriging, exponential", method::kriging, {10, 20, 30, 60}, exp_model,
         {0.467339838600342, 0.15736906585749635, 0.2560890153956208, 0.11920208014654086}, 22.655574973814424,
         69.63162992499845},
        {"kriging, spherical with nugget", method::kriging, {10, 20, 30, 60}, sph_model,
         {0.46303115969588854, 0.15228681068467814, 0.2323952189347552, 0.15228681068467814}, 23.785113019775793,
         98.97856833192822},
        {"kriging_elevation, exponential", method::kriging_elevation, {10, 20, 30, 60}, exp_model,
         {0.5891777900064136, 0.22803720818344794, 0.22958860771200099, -0.04680360590186251}, 14.531963940981376,
         73.76321603272315},
        {"kriging_elevation, spherical with nugget", method::kriging_elevation, {10, 20, 30, 60}, sph_model,
         {0.6082760579544688, 0.21453462422406971, 0.2116459477549579, -0.03445662993349637}, 14.65543370066504,
         105.00601989482686},
    };
    for (const test_case& c : cases) {
        dpx::method_options o;
        // An empty model leaves the variogram unset, which is enough for the methods that are not
        // kriging; the kriging rows all carry one.
        o.variogram = c.model;
        const dpx::class_method cm(c.m, four(c.values), o);
        ASSERT_TRUE(cm.ok()) << c.name << ": " << cm.problem();
        // One weight per station, in the order of the stations given. The vector must have that
        // size before the call, because weigh_point fills it in place.
        std::vector<double> w(4);
        const dpx::point_estimate e = cm.weigh_point(1, 1, 150, w);
        ASSERT_TRUE(e.ok) << c.name;
        EXPECT_NEAR(e.value, c.estimate, 1e-9) << c.name;
        // Holds for detrended_idw as well: its trend is folded into the station weights without
        // changing their sum. Single weights may be negative, as that of station 4 is in
        // kriging_elevation with the exponential model.
        EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0), 1.0, 1e-12) << c.name;
        for (std::size_t k = 0; k < c.weights.size(); ++k) EXPECT_NEAR(w[k], c.weights[k], 1e-12) << c.name << " " << k;
        // The table holds variances and the estimate a standard deviation, hence the square. A NaN
        // variance demands a NaN standard deviation, so a method without one may not report 0
        // instead.
        if (std::isnan(c.variance))
            EXPECT_TRUE(std::isnan(e.sd)) << c.name;
        else
            EXPECT_NEAR(e.sd * e.sd, c.variance, 1e-9) << c.name;
        if (c.m == method::kriging_elevation) {  // the drift reproduces elevation
            EXPECT_NEAR(w[0] * 100 + w[1] * 200 + w[2] * 300 + w[3] * 500, 150.0, 1e-9) << c.name;
        }
    }
}

// Runs each set of values through the three rules for accepting a trend. The sets are chosen so
// that the rules disagree: the fourth passes PRESS and adjusted R2 but not the F test, and the
// fifth passes PRESS only.
TEST(Methods, ElevationTrendTest)
{
    // PRESS worked out by refitting the line without each station; p of
    // F(1, 2) is 1 - sqrt(f / (f + 2)), of F(1, 4) the t density integrated.
    struct test_case {
        std::vector<double> elevations;
        std::vector<double> values;
        double slope;
        double p;
        double press, press_mean;
        bool by_press, by_adjusted_r2, by_f_test;
    };
    const std::vector<double> z4{100, 200, 300, 500}, z6{100, 200, 300, 400, 500, 600};
    // In the first case f is about 161.3, so p = 1 - sqrt(161.3 / 163.3) = 0.0061. In the fifth R2
    // is 0.1984, and adjusted for six stations 1 - 0.8016 x 5 / 4 = -0.002, just below 0, while
    // its PRESS of 750.8 is under the 840 of the mean. Small changes to these values can flip a
    // rule.
    const test_case cases[] = {
        {z4, {10, 20, 30, 60}, 0.12571428571428572, 0.006141306804223645, 143.5938527284685, 2488.8888888888887, true,
         true, true},
        {z4, {10, 22, 29, 51}, 0.10057142857142858, 0.00279684858067053, 14.912269888231418, 1582.2222222222224, true,
         true, true},
        {z4, {30, 10, 40, 20}, -0.005714285714285714, 0.9244071053981545, 1491.226988823141, 888.8888888888889, false,
         false, false},
        {z6, {20, 10, 35, 25, 45, 30}, 0.041428571428571426, 0.17269379363371398, 988.8308872069103, 1062.0, true, true,
         false},
        {z6, {20, 30, 10, 40, 25, 35}, 0.025714285714285714, 0.3760981390589024, 750.7938806477835, 840.0, true, false,
         false},
        {z6, {30, 10, 20, 40, 15, 35}, 0.017142857142857144, 0.6033784779825749, 1477.1857739223742, 1008.0, false,
         false, false},
    };
    for (const test_case& c : cases) {
        std::vector<station_point> s;
        // Positions only have to differ from one another here; the fit of value on elevation does
        // not depend on them.
        for (std::size_t k = 0; k < c.values.size(); ++k)
            s.push_back({static_cast<double>(k), static_cast<double>(k % 2), c.elevations[k], c.values[k]});
        const std::string name = "values from " + std::to_string(c.values[0]) + ", " + std::to_string(c.values[1]);
        for (dpx::trend_rule rule : {dpx::trend_rule::press, dpx::trend_rule::adjusted_r2, dpx::trend_rule::f_test}) {
            dpx::method_options o;
            o.trend = rule;
            const dpx::class_method cm(method::detrended_idw, s, o);
            const dpx::elevation_trend* t = cm.trend();
            ASSERT_NE(t, nullptr);
            // The rule decides only whether the trend is used. The slope, the p value and both
            // PRESS sums are expected to be the same under each rule, also when the trend is
            // turned down, so they are checked outside this choice.
            const bool used = rule == dpx::trend_rule::press         ? c.by_press
                              : rule == dpx::trend_rule::adjusted_r2 ? c.by_adjusted_r2
                                                                     : c.by_f_test;
            EXPECT_EQ(t->used, used) << name << " rule " << static_cast<int>(rule);
            EXPECT_EQ(t->reason, used ? dpx::trend_reason::used : dpx::trend_reason::no_better) << name;
            EXPECT_NEAR(t->slope, c.slope, 1e-12) << name;
            EXPECT_NEAR(t->p_value, c.p, 1e-6) << name;
            EXPECT_NEAR(t->press, c.press, 1e-9) << name;
            // The PRESS of the plain mean, the sum a trend has to beat: the squared deviations
            // from the mean times (n / (n - 1)) squared. In the first case that is 1400 x 16 / 9 =
            // 2488.9.
            EXPECT_NEAR(t->press_mean, c.press_mean, 1e-9) << name;
        }
    }
    // Three stations are too few for a trend.
    std::vector<station_point> three = four();
    // Drops the station at 500, leaving three whose values still rise with elevation in a straight
    // line, so it is the count and not a poor fit that rules the trend out.
    three.pop_back();
    const dpx::class_method cm(method::detrended_idw, three);
    EXPECT_FALSE(cm.trend()->used);
    EXPECT_EQ(cm.trend()->reason, dpx::trend_reason::few_stations);
    // Nor is there one when every value is the same.
    const dpx::class_method same(method::detrended_idw, four({40, 40, 40, 40}));
    EXPECT_FALSE(same.trend()->used);
    EXPECT_EQ(same.trend()->reason, dpx::trend_reason::same_value);
}

TEST(Methods, ATrendOnElevationHoldsOnlyBetweenTheStations)
{
    // A cell below the lowest station (the valley floor, or -9999 for no
    // elevation) or above the highest is estimated as at that station's
    // elevation, by a point and over a grid alike.
    for (method m : {method::detrended_idw, method::kriging_elevation}) {
        const dpx::class_method cm(m, five(), given(exp_model));
        ASSERT_TRUE(cm.ok()) << cm.problem();
        ASSERT_TRUE(cm.elevation_range());
        // The range is the lowest and highest elevation among the stations, and both methods must
        // report the same one.
        EXPECT_EQ(*cm.elevation_range(), (std::pair<double, double>{100, 500})) << dpx::method_name(m);
        std::vector<double> w(5);
        // Writes its weights into the shared w and returns only the value; the weights themselves
        // are not looked at in this test.
        const auto at = [&](double z) { return cm.weigh_point(1.5, 2.5, z, w).value; };
        // The comparison is exact because both calls should compute with the same held elevation.
        // 350 lies inside the range and maps to itself. The first pair names its type so that the
        // bare braces after it can convert to it.
        for (const auto& [z, held] : {std::pair{-9999.0, 100.0}, {40.0, 100.0}, {2600.0, 500.0}, {350.0, 350.0}})
            EXPECT_EQ(at(z), at(held)) << dpx::method_name(m) << " at " << z;
        // Without this the checks above would also pass for a method that ignored elevation
        // altogether.
        EXPECT_NE(at(350.0), at(100.0));
        // One row of three cells starting at the point used above, so the grid path meets a cell
        // below the range, one inside it and one above it.
        const dpx::grid_points g{1, 3, 1.5, 2.5, 1.0, 1.0};
        std::vector<float> values(3), held_values(3);
        cm.estimate_grid(g, std::vector<float>{-9999.0f, 300.0f, 2600.0f}, values);
        cm.estimate_grid(g, std::vector<float>{100.0f, 300.0f, 500.0f}, held_values);
        EXPECT_EQ(values, held_values) << dpx::method_name(m);
    }
    // Methods without elevation have no range.
    EXPECT_FALSE(dpx::class_method(method::idw, five()).elevation_range());
}

// Each station is estimated from the others and compared with its own value. For the mean, station
// 1 gets (20 + 30 + 60) / 3 = 36.67 against 10. The four errors 26.67, 13.33, 0 and -40 give an
// rmse of 24.94 and an mae of 20.
TEST(Methods, LeaveOneOut)
{
    struct test_case {
        const char* name;
        method m;
        std::vector<station_point> stations;
        std::optional<variogram_model> model;
        std::vector<double> estimate;
        double rmse, mae, bias, skill;
    };
    // Bias is the mean of estimate minus value, so the -3.93 of kriging_elevation means estimates
    // that are too low on average. Skill is 1 minus the rmse divided by that of the mean method:
    // for idw 1 - 24.669 / 24.944 = 0.011, and 0 for the mean itself.
    const test_case cases[] = {
        {"mean", method::mean, four(), {}, {36.666666666666664, 33.333333333333336, 30, 20}, 24.94438257849294, 20, 0, 0},
        {"idw", method::idw, four(), {},
         {32.69180754226268, 39.752925877763325, 26.501950585175553, 21.05331599479844}, 24.668688427726952,
         21.222366710013002, 0, 0.01105235416825645},
        {"kriging", method::kriging, four(), exp_model,
         {33.572998286978276, 36.79590999206938, 28.64085873650595, 20.990232984446386}, 24.297109027009178,
         20.18445413952383, 0, 0.02594866998399248},
        // The lowest and the highest station, left out, lie beyond the
        // others' elevations: each is estimated at the nearest elevation the
        // others span (station 4 at 300 m, where the others' values are 0.1
        // x elevation: 30), not on the trend carried on beyond them.
        {"kriging_elevation", method::kriging_elevation, four(), exp_model,
         {18.248625853501579, 21.473794840232998, 34.54758644234083, 30}, 15.7392220436138, 11.067501784018855,
         -3.9324982159811448, 0.36902739548325536},
        {"detrended_idw, trend in every fold", method::detrended_idw, five(), {},
         {19.532736187791976, 21.126138538500996, 30.21722723543888, 39.127317473338806, 41.407335907335906},
         7.0631721873284352, 5.3443331849702371, -0.11784893151868374, 0.60955490972606396},
    };
    for (const test_case& c : cases) {
        dpx::method_options o;
        o.variogram = c.model;
        const dpx::loo_result r = dpx::leave_one_out(c.m, c.stations, o);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.problem;
        EXPECT_EQ(r.n, static_cast<int>(c.stations.size())) << c.name;
        EXPECT_EQ(r.failed, 0) << c.name;
        for (std::size_t k = 0; k < c.estimate.size(); ++k) EXPECT_NEAR(r.estimate[k], c.estimate[k], 1e-9) << c.name << k;
        EXPECT_NEAR(r.rmse, c.rmse, 1e-9) << c.name;
        EXPECT_NEAR(r.mae, c.mae, 1e-9) << c.name;
        EXPECT_NEAR(r.bias, c.bias, 1e-9) << c.name;
        EXPECT_NEAR(r.skill, c.skill, 1e-9) << c.name;
        // What the all-station preparation rests on is kept.
        EXPECT_EQ(r.variogram.has_value(), dpx::is_kriging(c.m)) << c.name;
        // The variogram given in the options must come back unchanged, not replaced by one fitted
        // along the way.
        if (r.variogram && c.model) {
            EXPECT_EQ(r.variogram->model.range, c.model->range) << c.name;
        }
        EXPECT_EQ(r.trend.has_value(), c.m == method::detrended_idw) << c.name;
        if (r.trend) {
            // The trend reported is that of all stations together, not that of one of the folds,
            // so it equals the one a plain class_method finds.
            EXPECT_EQ(r.trend->slope, dpx::class_method(c.m, c.stations).trend()->slope) << c.name;
        }
    }
}

// A station without a value is neither estimated nor counted in n, but it keeps its place in the
// results. The inserted station has index 1, so the last of the original four moves to index 4,
// and the rmse is the idw one of the test above.
TEST(Methods, LeaveOneOutSkipsStationsWithoutValue)
{
    std::vector<station_point> s = four();
    // The value -1 marks a station without a value. Its position in the middle of the rectangle
    // would change the estimates noticeably if it took part.
    s.insert(s.begin() + 1, station_point{2, 2, 250, -1});
    const dpx::loo_result r = dpx::leave_one_out(method::idw, s);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.n, 4);
    EXPECT_TRUE(std::isnan(r.estimate[1]));
    EXPECT_NEAR(r.estimate[4], 21.05331599479844, 1e-9);
    EXPECT_NEAR(r.rmse, 24.668688427726952, 1e-9);
}

TEST(Methods, KrigingIsExactAtTheStations)
{
    // Weights sum to 1 everywhere; at a station's own position its weight
    // is 1 and the standard deviation 0, with or without a nugget.
    const variogram_model models[] = {exp_model, sph_model, {variogram_shape::nugget, 5.0, 0, 0}};
    for (method m : {method::kriging, method::kriging_elevation, method::kriging_drift})
        for (const variogram_model& model : models) {
            const std::vector<station_point> s = five();
            const dpx::class_method cm(m, s, given(model));
            ASSERT_TRUE(cm.ok()) << cm.problem();
            std::vector<double> w(s.size());
            for (std::size_t k = 0; k < s.size(); ++k) {
                const dpx::point_estimate e = cm.weigh_point(s[k].x, s[k].y, s[k].elevation, w);
                const std::string label = std::string(dpx::method_name(m)) + " " +
                                          std::string(dpx::shape_name(model.shape)) + " station " + std::to_string(k);
                EXPECT_NEAR(e.value, s[k].value, 1e-9) << label;
                // Looser than the bound on the value because the standard deviation is a square
                // root: a rounding error of 1e-12 in the variance already shows as 1e-6 here.
                EXPECT_NEAR(e.sd, 0.0, 1e-6) << label;
                for (std::size_t j = 0; j < s.size(); ++j) EXPECT_NEAR(w[j], j == k ? 1.0 : 0.0, 1e-9) << label << j;
            }
            // Points to the left of the stations, between them and to the right, since the
            // condition on the sum must hold outside the area they span too.
            for (double x : {-3.0, 1.3, 2.0, 9.0}) {
                cm.weigh_point(x, 1.7, 250, w);
                EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0), 1.0, 1e-12);
            }
        }
}

// With a pure nugget no station tells more about the point than another, so each weighs 1/4 and
// the estimate is (10 + 20 + 30 + 60) / 4 = 30. The variance is the nugget plus its share in the
// error of the mean: 5 + 5 / 4 = 6.25.
TEST(Methods, PureNuggetKrigingIsTheMean)
{
    const dpx::class_method cm(method::kriging, four(), given({variogram_shape::nugget, 5.0, 0, 0}));
    std::vector<double> w(4);
    // Plain kriging does not look at the elevation, so NaN is allowed here; the same holds for the
    // other calls of plain kriging with it.
    const dpx::point_estimate e = cm.weigh_point(1, 1, nan, w);
    EXPECT_NEAR(e.value, 30.0, 1e-12);
    EXPECT_NEAR(e.sd * e.sd, 5.0 * (1 + 1.0 / 4), 1e-9);
    // Too few pairs to fit a variogram: the fit is a pure nugget.
    const dpx::class_method fitted(method::kriging, four());
    ASSERT_TRUE(fitted.ok());
    EXPECT_EQ(fitted.variogram()->outcome, dpx::fit_outcome::pure_nugget);
    EXPECT_NEAR(fitted.weigh_point(1, 1, nan, w).value, 30.0, 1e-12);
}

// With equal values the fitted variogram has no variance to describe. Kriging must still be ready
// to use, return the common value and report a standard deviation of exactly 0, not NaN or a
// failure.
TEST(Methods, EqualValuesKrigeExactly)
{
    std::vector<station_point> s = five();
    for (station_point& p : s) p.value = 7;
    for (method m : {method::kriging, method::kriging_elevation}) {
        const dpx::class_method cm(m, s);
        ASSERT_TRUE(cm.ok()) << cm.problem();
        std::vector<double> w(s.size());
        const dpx::point_estimate e = cm.weigh_point(1, 2, 320, w);
        EXPECT_NEAR(e.value, 7.0, 1e-12);
        EXPECT_EQ(e.sd, 0.0);
    }
}

// Two stations at one position would give the kriging system two equal rows and make it singular,
// so they enter as one point. The weights still come back per station: the merged weight is split
// evenly, which gives the same estimate as the mean value (60 + 40) / 2 = 50.
TEST(Methods, StationsAtOnePositionAreMergedForKriging)
{
    std::vector<station_point> s = four();
    s.push_back({4, 3, 500, 40});  // beside station 4 (value 60)
    const dpx::class_method cm(method::kriging, s, given(exp_model));
    ASSERT_TRUE(cm.ok()) << cm.problem();
    ASSERT_EQ(cm.warnings().size(), 1u);
    // Station numbers in messages count from 1, while the weights are indexed from 0: stations 4
    // and 5 are w[3] and w[4].
    EXPECT_EQ(cm.warnings()[0], "stations 4 and 5 stand at the same position (4, 3): kriging takes their mean");
    std::vector<double> w(5);
    const dpx::point_estimate e = cm.weigh_point(1, 1, nan, w);
    // As four stations with station 4 at the mean 50, its weight shared.
    const dpx::class_method four_only(method::kriging, four({10, 20, 30, 50}), given(exp_model));
    std::vector<double> w4(4);
    const dpx::point_estimate e4 = four_only.weigh_point(1, 1, nan, w4);
    EXPECT_NEAR(e.value, e4.value, 1e-12);
    EXPECT_NEAR(w[3], w4[3] / 2, 1e-12);
    EXPECT_NEAR(w[4], w4[3] / 2, 1e-12);
}

// Each failure must show in four ways: ok() is false, problem() holds the text, require_ok throws
// program_stop with that same text, and leave_one_out reports it through its own ok. The
// constructor itself does not throw.
TEST(Methods, WhatCannotBeDoneIsSaid)
{
    struct test_case {
        const char* name;
        method m;
        std::vector<station_point> stations;
        const char* problem;
    };
    std::vector<station_point> flat = four();
    for (station_point& p : flat) p.elevation = 1500;
    std::vector<station_point> no_elevation = four();
    no_elevation[2].elevation = nan;
    std::vector<station_point> none = four();
    for (station_point& p : none) p.value = -1;
    // The text starts with the label from the options and the method's name, then the reason. The
    // literals are compared whole, so a change of wording in the library has to be made here too.
    const test_case cases[] = {
        {"flat", method::kriging_elevation, flat,
         "class 2 (forest), kriging_elevation: the elevations of the stations are all the same: elevation gives the "
         "kriging no drift"},
        {"no elevation", method::detrended_idw, no_elevation, "class 2 (forest), detrended_idw: station 3 has no elevation"},
        {"no value", method::idw, none, "class 2 (forest), idw: no station has a value"},
    };
    for (const test_case& c : cases) {
        dpx::method_options o;
        o.label = "class 2 (forest)";
        const dpx::class_method cm(c.m, c.stations, o);
        EXPECT_FALSE(cm.ok()) << c.name;
        EXPECT_EQ(cm.problem(), c.problem) << c.name;
        try {
            dpx::require_ok(cm);
            // Reached only when require_ok returns normally; without it a missing exception would
            // go unnoticed.
            ADD_FAILURE() << c.name << ": no stop";
        } catch (const dpx::program_stop& s) {
            EXPECT_EQ(s.text, c.problem) << c.name;
        }
        EXPECT_FALSE(dpx::leave_one_out(c.m, c.stations, o).ok) << c.name;
    }
    // Flat elevations are still fine for the detrended idw: no trend.
    const dpx::class_method d(method::detrended_idw, flat);
    EXPECT_TRUE(d.ok());
    EXPECT_FALSE(d.trend()->used);
    EXPECT_EQ(d.trend()->reason, dpx::trend_reason::same_elevation);
}

// Both markers of a missing value are covered, -1 at the front and NaN at the back. The front
// station stands exactly on the point asked for, so a method that let it take part would give it a
// large weight at once.
TEST(Methods, StationsWithoutValueWeighNothing)
{
    std::vector<station_point> s = four();
    s.insert(s.begin(), station_point{1, 1, 150, -1});
    s.push_back({2, 2, 250, nan});
    for (method m : {method::mean, method::idw, method::detrended_idw, method::kriging, method::kriging_elevation,
                     method::kriging_drift}) {
        const dpx::class_method cm(m, s, given(exp_model));
        ASSERT_TRUE(cm.ok()) << cm.problem();
        // Counts the stations with a value, not the six passed in; the weights still have six
        // entries.
        EXPECT_EQ(cm.stations_used(), 4);
        std::vector<double> w(s.size());
        cm.weigh_point(1, 1, 150, w);
        EXPECT_EQ(w.front(), 0.0) << dpx::method_name(m);
        EXPECT_EQ(w.back(), 0.0) << dpx::method_name(m);
    }
}

/// Twelve stations scattered over a 10 x 8 area.
std::vector<station_point> scattered()
{
    std::vector<station_point> s;
    for (int k = 0; k < 12; ++k) {
        // The remainders spread the stations without a random generator, so each run sees the same
        // twelve positions and none coincide. The values stay above 100 - 15 = 85, so no station
        // counts as missing by accident.
        const double x = std::fmod(k * 3.7, 10.0), y = std::fmod(k * 2.3 + 0.5, 8.0);
        s.push_back({x, y, 1000 + 60 * y + 10 * x, 100 + 8 * y + std::sin(k) * 15});
    }
    return s;
}

TEST(Methods, KrigingLeaveOneOutIsTheOthersOwnSystem)
{
    // Kriging's leave-one-out comes from the system of all stations at once,
    // or by neighbourhoods from each station's nearest others; each estimate
    // is what the others' own kriging gives with the same variogram. Two
    // stations at one position, merged into one point, are each estimated
    // from the others' own kriging.
    std::vector<station_point> s = scattered();
    // Index 3 is left without a value, and index 9 moves onto the position of index 10 while
    // keeping its own elevation and value, so the two differ in everything but position.
    s[3].value = -1;
    s[9].x = s[10].x;
    s[9].y = s[10].y;
    for (const variogram_model& model : {exp_model, sph_model})
        for (method m : {method::kriging, method::kriging_elevation})
            for (const bool by_neighbourhoods : {false, true}) {
            dpx::method_options options = given(model);
            if (by_neighbourhoods) {
                // Ten or more stations with a value remain in each fold, well above a limit of 5,
                // so both the full run and the folds go by neighbourhoods of the six nearest.
                // Raising the limit past that count would quietly test the global system twice.
                options.global_limit = 5;
                options.neighbours = 6;
            }
            const dpx::loo_result r = dpx::leave_one_out(m, s, options);
            ASSERT_TRUE(r.ok) << r.problem;
            std::vector<double> w(s.size());
            for (std::size_t k = 0; k < s.size(); ++k) {
                if (k == 3) {
                    EXPECT_TRUE(std::isnan(r.estimate[k]));
                    continue;
                }
                std::vector<station_point> others = s;
                // Blanking the value instead of erasing the station keeps the indices and the size
                // of w the same in each fold.
                others[k].value = -1;
                const dpx::class_method fold(m, others, options);
                ASSERT_TRUE(fold.ok()) << fold.problem();
                // For one of the two stations at the same position, the fold still holds the other
                // one there, so plain kriging returns that other station's value.
                const double e = fold.weigh_point(s[k].x, s[k].y, s[k].elevation, w).value;
                EXPECT_NEAR(r.estimate[k], e, 1e-9 * std::fabs(e))
                    << dpx::method_name(m) << (by_neighbourhoods ? " by neighbourhoods" : "") << " station " << k + 1;
            }
        }
    // Without the third station the others' elevations are the same: no
    // drift, no estimate of it.
    const std::vector<station_point> flat = {{0, 0, 100, 10}, {4, 0, 100, 20}, {0, 3, 200, 30}, {4, 3, 100, 25}};
    // One fold that cannot be solved does not fail the whole: the result stays ok, the station's
    // estimate is NaN and failed counts it.
    const dpx::loo_result r = dpx::leave_one_out(method::kriging_elevation, flat, given(exp_model));
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_TRUE(std::isnan(r.estimate[2])) << r.estimate[2];
    EXPECT_EQ(r.failed, 1);
}

// Compares the three grid calls, weights, values with standard deviation and values alone, with
// weigh_point cell by cell. The limits 100 and 5 lie on either side of the twelve stations, so
// each kriging method runs once with the system of all stations and once by neighbourhoods.
TEST(Methods, GridPathsAgreeWithPoints)
{
    const std::vector<station_point> s = scattered();
    const dpx::grid_points g{5, 7, -0.5, 0.25, 1.5, 1.75};
    std::vector<float> elevation;
    // Filled row by row, the order the grid calls read. The first row reaches only 900 + 70 + 35 =
    // 1005, below the lowest station at 1030, so the holding of elevations at the range is
    // exercised here as well.
    for (int r = 1; r <= g.rows; ++r)
        for (int c = 1; c <= g.cols; ++c) elevation.push_back(static_cast<float>(900 + 70 * r + 5 * c));
    struct test_case {
        method m;
        int global_limit;
    };
    const test_case cases[] = {{method::mean, 100},    {method::idw, 100},     {method::detrended_idw, 100},
                               {method::kriging, 100}, {method::kriging, 5},   {method::kriging_elevation, 100},
                               {method::kriging_elevation, 5}, {method::kriging_drift, 100}, {method::kriging_drift, 5}};
    for (const test_case& c : cases) {
        dpx::method_options o = given(exp_model);
        o.global_limit = c.global_limit;
        o.neighbours = 6;
        const dpx::class_method cm(c.m, s, o);
        ASSERT_TRUE(cm.ok()) << cm.problem();
        dpx::weight_grid w;
        ASSERT_TRUE(w.create(g.rows, g.cols, static_cast<int>(s.size())));
        cm.weigh_grid(g, elevation, w);
        std::vector<float> values(elevation.size()), sd(elevation.size()), dual(elevation.size());
        cm.estimate_grid(g, elevation, values, sd);
        // Called without a standard deviation so that the values alone are checked against the
        // points too, and not only those computed together with it.
        cm.estimate_grid(g, elevation, dual);
        std::vector<double> pw(s.size());
        const std::string label = std::string(dpx::method_name(c.m)) + " limit " + std::to_string(c.global_limit);
        for (int r = 1; r <= g.rows; ++r)
            for (int col = 1; col <= g.cols; ++col) {
                // Rows and columns count from 1 and the flat arrays from 0: row 2, column 3 of
                // seven columns is (2 - 1) x 7 + 3 - 1 = 9. The weight grid takes all three of its
                // indices from 1, hence k + 1 below.
                const std::size_t i = static_cast<std::size_t>((r - 1) * g.cols + col - 1);
                const dpx::point_estimate e =
                    cm.weigh_point(g.x0 + (col - 1) * g.dx, g.y0 + (r - 1) * g.dy, elevation[i], pw);
                for (std::size_t k = 0; k < s.size(); ++k)
                    EXPECT_NEAR(w(r, col, static_cast<int>(k) + 1), pw[k], 1e-6) << label << " cell " << r << "," << col;
                EXPECT_NEAR(values[i], e.value, 1e-3 * std::fabs(e.value)) << label;
                EXPECT_NEAR(dual[i], e.value, 1e-3 * std::fabs(e.value)) << label;
                if (dpx::is_kriging(c.m)) {
                    EXPECT_NEAR(sd[i], e.sd, 1e-3 * e.sd + 1e-6) << label;
                }
                if (c.global_limit < 12 && c.m != method::kriging_drift) {
                    // Only the six nearest stations weigh (but for
                    // kriging_drift, whose trend all stations fit).
                    int weighing = 0;
                    for (double x : pw) weighing += x != 0.0;
                    EXPECT_LE(weighing, 6) << label;
                }
            }
    }
}

TEST(Methods, KrigingGridsLeaveOutOnlyStationsThatCannotReach)
{
    // A grid row leaves out the stations whose covariance is 0 at every one
    // of its cells: beyond a spherical model's range, or anywhere but on the
    // station for a pure nugget. A station on a cell and a grid large enough
    // to be shared between two threads; each cell as the point path has it.
    std::vector<station_point> s = scattered();
    const dpx::grid_points g{150, 150, -0.5, -0.3, 0.07, 0.06};
    // Placed on row 31, column 21 by the same arithmetic as the cell coordinates below, so the two
    // positions agree to the last bit. Typing the rounded coordinates instead could miss the cell
    // and the zero distance with it.
    s.push_back({g.x0 + 20.0 * g.dx, g.y0 + 30.0 * g.dy, 1400, 130});
    std::vector<float> elevation;
    for (int r = 1; r <= g.rows; ++r)
        for (int c = 1; c <= g.cols; ++c) elevation.push_back(static_cast<float>(900 + 3 * r + 2 * c));
    // With the range 1.5 a row at y = -0.3 is out of reach of a station at y = 7.4, so stations
    // drop out of rows. The exponential covariance never falls to 0, so its rows must keep all of
    // them.
    const variogram_model models[] = {{variogram_shape::spherical, 5.0, 80.0, 1.5},
                                      {variogram_shape::nugget, 50.0, 0.0, 0.0},
                                      {variogram_shape::exponential, 0.0, 100.0, 2.0}};
    for (const variogram_model& model : models)
        for (method m : {method::kriging, method::kriging_elevation}) {
            const dpx::class_method cm(m, s, given(model));
            ASSERT_TRUE(cm.ok()) << cm.problem();
            dpx::weight_grid w;
            ASSERT_TRUE(w.create(g.rows, g.cols, static_cast<int>(s.size())));
            std::vector<float> weighed_sd(elevation.size());
            cm.weigh_grid(g, elevation, w, weighed_sd);
            std::vector<float> values(elevation.size()), sd(elevation.size());
            cm.estimate_grid(g, elevation, values, sd);
            // Exact equality: asking for weights or for values must not change the standard
            // deviation in a single bit.
            EXPECT_EQ(weighed_sd, sd) << "the standard deviation of the weights' pass";
            const std::string label = std::string(dpx::method_name(m)) + " " + std::string(dpx::shape_name(model.shape));
            std::vector<double> pw(s.size());
            for (int r = 1; r <= g.rows; ++r)
                for (int col = 1; col <= g.cols; ++col) {
                    const std::size_t i = static_cast<std::size_t>((r - 1) * g.cols + col - 1);
                    const dpx::point_estimate e =
                        cm.weigh_point(g.x0 + (col - 1) * g.dx, g.y0 + (r - 1) * g.dy, elevation[i], pw);
                    // ASSERT ends the test at the first difference; there are 22500 cells with 13
                    // weights each, and one fault could otherwise print a message for a great many
                    // of them.
                    for (std::size_t k = 0; k < s.size(); ++k)
                        ASSERT_NEAR(w(r, col, static_cast<int>(k) + 1), pw[k], 1e-6)
                            << label << " cell " << r << "," << col << " station " << k + 1;
                    ASSERT_NEAR(values[i], e.value, 1e-3 * std::fabs(e.value)) << label;
                    ASSERT_NEAR(sd[i], e.sd, 1e-3 * e.sd + 1e-6) << label << " cell " << r << "," << col;
                }
        }
}

TEST(Methods, GridsSharedByTwoThreadsAgreeWithPoints)
{
    // A grid large enough to be weighed on two threads (cells x stations
    // with a value from 2^18 on), cell by cell: the methods without a
    // kriging system of all stations, kriging by neighbourhoods among them.
    std::vector<station_point> s = scattered();
    s[4].value = -1;  // without a value: 0 everywhere
    const dpx::grid_points g{160, 160, -0.5, -0.3, 0.066, 0.056};
    // Guards the purpose of the test: 25600 cells x 11 stations = 281600, above 2^18 = 262144. A
    // smaller grid would still pass the comparisons but could run on a single thread.
    ASSERT_GE(static_cast<std::size_t>(g.rows * g.cols) * (s.size() - 1), std::size_t{1} << 18);
    std::vector<float> elevation;
    for (int r = 1; r <= g.rows; ++r)
        for (int c = 1; c <= g.cols; ++c) elevation.push_back(static_cast<float>(900 + 3 * r + 2 * c));
    dpx::method_options by_neighbourhood = given(exp_model);
    by_neighbourhood.global_limit = 5;
    by_neighbourhood.neighbours = 6;
    const struct {
        method m;
        dpx::method_options options;
    } cases[] = {{method::mean, {}},
                 {method::idw, {}},
                 {method::detrended_idw, {}},
                 {method::kriging, by_neighbourhood},
                 {method::kriging_elevation, by_neighbourhood},
                 {method::kriging_drift, by_neighbourhood}};
    for (const auto& c : cases) {
        const dpx::class_method cm(c.m, s, c.options);
        ASSERT_TRUE(cm.ok()) << cm.problem();
        dpx::weight_grid w;
        ASSERT_TRUE(w.create(g.rows, g.cols, static_cast<int>(s.size())));
        std::fill(w.data.begin(), w.data.end(), 7.0f);  // nothing may stay of what was there
        // A marker no standard deviation can equal, so it shows whether the call wrote to the
        // array.
        std::vector<float> sd(elevation.size(), -1.0f);
        cm.weigh_grid(g, elevation, w, sd);
        std::vector<double> pw(s.size());
        for (int r = 1; r <= g.rows; ++r)
            for (int col = 1; col <= g.cols; ++col) {
                const std::size_t i = static_cast<std::size_t>((r - 1) * g.cols + col - 1);
                // The comparisons with it are exact after the cast to float, unlike in the tests
                // with the system of all stations: cell by cell the grid should do the same
                // arithmetic as the point, whichever thread takes the cell.
                const dpx::point_estimate e = cm.weigh_point(g.x0 + (col - 1) * g.dx, g.y0 + (r - 1) * g.dy, elevation[i], pw);
                // a standard deviation from kriging only; the others leave it
                ASSERT_EQ(sd[i], dpx::is_kriging(c.m) ? static_cast<float>(e.sd) : -1.0f) << dpx::method_name(c.m);
                for (std::size_t k = 0; k < s.size(); ++k)
                    ASSERT_EQ(w(r, col, static_cast<int>(k) + 1), static_cast<float>(pw[k]))
                        << dpx::method_name(c.m) << " cell " << r << "," << col << " station " << k + 1;
            }
    }
}

// The local method sees all twelve stations with a limit of 4, so it must pick five for itself;
// the direct one is handed those five. Value, standard deviation and weights then have to agree.
TEST(Methods, NeighbourhoodIsTheNearestStations)
{
    // Kriging over the nearest stations equals kriging over just those.
    const std::vector<station_point> s = scattered();
    dpx::method_options o = given(sph_model);
    o.global_limit = 4;
    o.neighbours = 5;
    const dpx::class_method local(method::kriging, s, o);
    ASSERT_TRUE(local.ok()) << local.problem();
    const double x = 4.2, y = 3.1;
    std::vector<std::size_t> order(s.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indices, not stations, so that order[i] leads from the i-th nearest station back to
    // its weight in wl. The fifth lies about 3.73 from the point and the next two both about 3.77,
    // so five neighbours are a clear choice, while six would hang on a tie.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::hypot(s[a].x - x, s[a].y - y) < std::hypot(s[b].x - x, s[b].y - y);
    });
    std::vector<station_point> nearest;
    for (std::size_t i = 0; i < 5; ++i) nearest.push_back(s[order[i]]);
    const dpx::class_method direct(method::kriging, nearest, given(sph_model));
    std::vector<double> wl(s.size()), wd(5);
    const dpx::point_estimate el = local.weigh_point(x, y, nan, wl);
    const dpx::point_estimate ed = direct.weigh_point(x, y, nan, wd);
    EXPECT_NEAR(el.value, ed.value, 1e-9);
    EXPECT_NEAR(el.sd, ed.sd, 1e-9);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(wl[order[i]], wd[i], 1e-12);
}

}  // namespace
