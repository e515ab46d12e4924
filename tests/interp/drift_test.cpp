// kriging_drift: the trend chosen among the nested trends on fields of a
// known drift, its PRESS against least squares refitted without each
// station, the rules a trend needs, covariates held within the stations'
// range, the weights against universal kriging's bordered system solved
// directly, and leave-one-out against the method prepared anew without
// each station.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "interp/interp.h"

namespace {

using dpx::drift_terms;
using dpx::method;
using dpx::station_point;
using dpx::variogram_model;
using dpx::variogram_shape;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

const variogram_model exp_model{variogram_shape::exponential, 20.0, 400.0, 6.0};
const variogram_model nugget_model{variogram_shape::nugget, 100.0, 0.0, 0.0};

dpx::method_options given(const variogram_model& m)
{
    dpx::method_options o;
    o.variogram = m;
    return o;
}

/// Stations scattered over 40 x 30 km, their elevations from a relief
/// that follows neither easting nor northing, their values
/// a + b elevation + c easting + d northing and a deterministic noise of
/// amplitude `noise`.
std::vector<station_point> field(int n, double b, double c, double d, double noise = 10.0)
{
    std::vector<station_point> s;
    for (int k = 0; k < n; ++k) {
        const double x = std::fmod(k * 13.7, 40.0), y = std::fmod(k * 7.3 + 2.1, 30.0);
        const double z = 1500 + 400 * std::sin(x / 6.0) * std::cos(y / 5.0) + 3.0 * (k % 4);
        s.push_back({x, y, z, 300 + b * z + c * x + d * y + noise * std::sin(k * 2.3)});
    }
    return s;
}

/// x solving a x = b, by Gaussian elimination with partial pivoting.
std::vector<double> solve(std::vector<std::vector<double>> a, std::vector<double> b)
{
    const std::size_t n = b.size();
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const double f = a[r][c] / a[c][c];
            for (std::size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x(n);
    for (std::size_t c = n; c-- > 0;) {
        double v = b[c];
        for (std::size_t k = c + 1; k < n; ++k) v -= a[c][k] * x[k];
        x[c] = v / a[c][c];
    }
    return x;
}

/// The covariates of each trend of drift_terms: 0 elevation, 1 easting, 2 northing.
std::vector<int> covariates_of(drift_terms t)
{
    switch (t) {
    case drift_terms::none: return {};
    case drift_terms::elevation: return {0};
    case drift_terms::elevation_easting: return {0, 1};
    case drift_terms::elevation_northing: return {0, 2};
    case drift_terms::elevation_position: return {0, 1, 2};
    case drift_terms::position: return {1, 2};
    }
    return {};
}

std::vector<double> design_row(drift_terms t, double x, double y, double z)
{
    std::vector<double> r{1.0};
    for (int c : covariates_of(t)) r.push_back(c == 0 ? z : c == 1 ? x : y);
    return r;
}

/// The sum of the squared residuals of each station from the least-squares
/// fit of trend `t` to the others, refitted without it.
double refitted_press(drift_terms t, const std::vector<station_point>& s)
{
    double press = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        const std::size_t m = covariates_of(t).size() + 1;
        std::vector<std::vector<double>> ff(m, std::vector<double>(m, 0.0));
        std::vector<double> fv(m, 0.0);
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (i == k) continue;
            const std::vector<double> r = design_row(t, s[i].x, s[i].y, s[i].elevation);
            for (std::size_t a = 0; a < m; ++a) {
                fv[a] += r[a] * s[i].value;
                for (std::size_t b = 0; b < m; ++b) ff[a][b] += r[a] * r[b];
            }
        }
        const std::vector<double> beta = solve(ff, fv);
        const std::vector<double> r = design_row(t, s[k].x, s[k].y, s[k].elevation);
        const double e = s[k].value - std::inner_product(r.begin(), r.end(), beta.begin(), 0.0);
        press += e * e;
    }
    return press;
}

TEST(Drift, TheTrendOfAKnownDriftIsChosen)
{
    struct test_case {
        const char* name;
        double b, c, d;  // mm per m of elevation, per km eastwards, per km northwards
        drift_terms expected;
    };
    const test_case cases[] = {
        {"no drift", 0, 0, 0, drift_terms::none},
        {"elevation", 0.2, 0, 0, drift_terms::elevation},
        {"elevation and easting", 0.2, 3, 0, drift_terms::elevation_easting},
        {"elevation and northing", 0.2, 0, -4, drift_terms::elevation_northing},
        {"elevation and position", 0.2, 3, -4, drift_terms::elevation_position},
        {"position", 0, 3, -4, drift_terms::position},
    };
    for (const test_case& c : cases) {
        const std::vector<station_point> s = field(30, c.b, c.c, c.d);
        // A pure nugget: the coefficients are the least-squares ones.
        const dpx::class_method cm(method::kriging_drift, s, given(nugget_model));
        ASSERT_TRUE(cm.ok()) << c.name << ": " << cm.problem();
        const dpx::drift_trend* t = cm.drift();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->terms, c.expected) << c.name << ": chose " << dpx::drift_terms_name(t->terms);
        EXPECT_EQ(t->n, 30);
        EXPECT_NEAR(t->per_elevation, c.b, 0.02) << c.name;
        EXPECT_NEAR(t->per_easting, c.c, 0.3) << c.name;
        EXPECT_NEAR(t->per_northing, c.d, 0.3) << c.name;
        // Every trend's PRESS is that of least squares refitted without
        // each station; thirty stations allow them all.
        for (std::size_t k = 0; k < dpx::drift_terms_count; ++k) {
            const double expected = refitted_press(static_cast<drift_terms>(k), s);
            EXPECT_NEAR(t->press[k], expected, 1e-9 * expected) << c.name << " trend " << k;
        }
        // The least of them is the one chosen.
        EXPECT_EQ(t->press[static_cast<std::size_t>(t->terms)], *std::min_element(t->press.begin(), t->press.end()))
            << c.name;
    }
    // Other methods have no such trend.
    EXPECT_EQ(dpx::class_method(method::kriging_elevation, field(30, 0.2, 0, 0)).drift(), nullptr);
}

TEST(Drift, ATrendNeedsStationsAndCovariatesApart)
{
    // Three stations per covariate and one more (two for the mean); no
    // covariate without a spread, none collinear with the others of its
    // trend (variance inflation above 10).
    std::vector<station_point> collinear = field(30, 0.2, 3, 0);
    for (station_point& p : collinear) p.elevation = 1000 + 10 * p.x;
    std::vector<station_point> nearly = field(30, 0.2, 3, 0);
    for (std::size_t k = 0; k < nearly.size(); ++k) nearly[k].elevation = 1000 + 10 * nearly[k].x + 3 * std::sin(k * 1.1);
    std::vector<station_point> flat = field(30, 0, 3, -4);
    for (station_point& p : flat) p.elevation = 1500;
    struct test_case {
        const char* name;
        std::vector<station_point> stations;
        std::vector<drift_terms> allowed;
    };
    const test_case cases[] = {
        {"one station", field(1, 0.2, 3, -4), {}},
        {"three stations", field(3, 0.2, 3, -4), {drift_terms::none}},
        {"four: a single covariate", field(4, 0.2, 3, -4),
         {drift_terms::none, drift_terms::elevation}},
        {"six", field(6, 0.2, 3, -4), {drift_terms::none, drift_terms::elevation}},
        {"seven: two covariates", field(7, 0.2, 3, -4),
         {drift_terms::none, drift_terms::elevation, drift_terms::elevation_easting, drift_terms::elevation_northing,
          drift_terms::position}},
        {"ten: all three", field(10, 0.2, 3, -4),
         {drift_terms::none, drift_terms::elevation, drift_terms::elevation_easting, drift_terms::elevation_northing,
          drift_terms::elevation_position, drift_terms::position}},
        {"elevation a line of easting", collinear,
         {drift_terms::none, drift_terms::elevation, drift_terms::elevation_northing, drift_terms::position}},
        {"elevation nearly a line of easting", nearly,
         {drift_terms::none, drift_terms::elevation, drift_terms::elevation_northing, drift_terms::position}},
        {"flat", flat, {drift_terms::none, drift_terms::position}},
    };
    for (const test_case& c : cases) {
        const dpx::class_method cm(method::kriging_drift, c.stations, given(nugget_model));
        ASSERT_TRUE(cm.ok()) << c.name << ": " << cm.problem();
        const dpx::drift_trend* t = cm.drift();
        ASSERT_NE(t, nullptr);
        for (std::size_t k = 0; k < dpx::drift_terms_count; ++k) {
            const bool allowed =
                std::find(c.allowed.begin(), c.allowed.end(), static_cast<drift_terms>(k)) != c.allowed.end();
            EXPECT_EQ(std::isfinite(t->press[k]), allowed) << c.name << " trend " << dpx::drift_terms_name(static_cast<drift_terms>(k));
        }
        EXPECT_TRUE(t->terms == drift_terms::none || std::isfinite(t->press[static_cast<std::size_t>(t->terms)]))
            << c.name;
        // Whatever it chose, it weighs: one station is its own estimate.
        std::vector<double> w(c.stations.size());
        EXPECT_TRUE(cm.weigh_point(20, 15, 1500, w).ok) << c.name;
    }
}

/// The covariates of a point as the trend holds them: within the stations' range.
std::array<double, 3> held(const std::vector<station_point>& s, double x, double y, double z)
{
    std::array<double, 3> lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    for (const station_point& p : s) {
        if (!dpx::has_value(p.value)) continue;
        const double c[3] = {p.elevation, p.x, p.y};
        for (int j = 0; j < 3; ++j) {
            lo[j] = std::min(lo[j], c[j]);
            hi[j] = std::max(hi[j], c[j]);
        }
    }
    const double c[3] = {z, x, y};
    std::array<double, 3> out{};
    for (int j = 0; j < 3; ++j) out[j] = std::clamp(c[j], lo[j], hi[j]);
    return out;
}

TEST(Drift, TheTrendHoldsOnlyWithinTheStationsRange)
{
    // Beyond the stations' elevations or their bounding box the trend is
    // that at the nearest edge. With a pure nugget the residuals weigh
    // alike everywhere off the stations: the estimate is the trend there.
    const std::vector<station_point> s = field(30, 0.2, 3, -4);
    const dpx::class_method cm(method::kriging_drift, s, given(nugget_model));
    ASSERT_TRUE(cm.ok()) << cm.problem();
    ASSERT_EQ(cm.drift()->terms, drift_terms::elevation_position);
    double xmax = -inf, ymin = inf, zmin = inf, zmax = -inf;
    for (const station_point& p : s) {
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        zmin = std::min(zmin, p.elevation);
        zmax = std::max(zmax, p.elevation);
    }
    std::vector<double> w(s.size());
    const auto at = [&](double x, double y, double z) { return cm.weigh_point(x, y, z, w).value; };
    struct test_case {
        const char* name;
        double x, y, z;         // beyond
        double hx, hy, hz;      // where the trend is held
    };
    const test_case cases[] = {
        {"east", xmax + 25, 12.2, 1600, xmax, 12.2, 1600},
        {"south", 17.3, ymin - 40, 1600, 17.3, ymin, 1600},
        {"south-east, below", xmax + 3, ymin - 3, zmin - 300, xmax, ymin, zmin},
        {"above", 17.3, 12.2, zmax + 900, 17.3, 12.2, zmax},
        {"no elevation (-9999)", 17.3, 12.2, -9999, 17.3, 12.2, zmin},
    };
    for (const test_case& c : cases) {
        EXPECT_NEAR(at(c.x, c.y, c.z), at(c.hx, c.hy, c.hz), 1e-9) << c.name;
        EXPECT_GT(std::fabs(at(c.hx, c.hy, c.hz) - at(17.3, 12.2, 1600)), 1.0) << c.name << ": the trend is there";
    }
    // With spatial structure and by neighbourhoods, the weights reproduce
    // the trend's covariates as held: sum 1, and sum w x covariate = held.
    for (const int limit : {100, 8}) {
        dpx::method_options o = given(exp_model);
        o.global_limit = limit;
        o.neighbours = 10;
        const dpx::class_method k(method::kriging_drift, s, o);
        ASSERT_TRUE(k.ok()) << k.problem();
        for (const test_case& c : cases) {
            const dpx::point_estimate e = k.weigh_point(c.x, c.y, c.z, w);
            ASSERT_TRUE(e.ok);
            const std::array<double, 3> h = held(s, c.x, c.y, c.z);
            double sum = 0, z = 0, x = 0, y = 0;
            for (std::size_t i = 0; i < s.size(); ++i) {
                sum += w[i];
                z += w[i] * s[i].elevation;
                x += w[i] * s[i].x;
                y += w[i] * s[i].y;
            }
            EXPECT_NEAR(sum, 1.0, 1e-9) << c.name << " limit " << limit;
            EXPECT_NEAR(z, h[0], 1e-6) << c.name << " limit " << limit;
            EXPECT_NEAR(x, h[1], 1e-9) << c.name << " limit " << limit;
            EXPECT_NEAR(y, h[2], 1e-9) << c.name << " limit " << limit;
        }
    }
}

TEST(Drift, OneSystemIsUniversalKriging)
{
    // Over one system of all stations the weights and the standard
    // deviation are universal kriging's with the chosen trend as drift
    // (held within the stations' range): the bordered system
    // [C F; F' 0] [w; mu] = [c; f] solved directly, sd^2 = C(0) - w'c - mu'f.
    const std::vector<station_point> s = field(14, 0.2, 3, 0, 25.0);
    const dpx::class_method cm(method::kriging_drift, s, given(exp_model));
    ASSERT_TRUE(cm.ok()) << cm.problem();
    const drift_terms t = cm.drift()->terms;
    ASSERT_NE(t, drift_terms::none);
    const std::size_t n = s.size(), m = covariates_of(t).size() + 1;
    for (const auto& [x, y, z] : {std::array<double, 3>{17.3, 12.2, 1600}, {45.0, 3.0, 900}, {s[2].x, s[2].y, 2500}}) {
        std::vector<std::vector<double>> a(n + m, std::vector<double>(n + m, 0.0));
        std::vector<double> b(n + m, 0.0);
        const std::array<double, 3> h = held(s, x, y, z);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j)
                a[i][j] = exp_model.covariance(std::hypot(s[i].x - s[j].x, s[i].y - s[j].y));
            const std::vector<double> r = design_row(t, s[i].x, s[i].y, s[i].elevation);
            for (std::size_t k = 0; k < m; ++k) a[i][n + k] = a[n + k][i] = r[k];
            b[i] = exp_model.covariance(std::hypot(s[i].x - x, s[i].y - y));
        }
        const std::vector<double> f = design_row(t, h[1], h[2], h[0]);
        for (std::size_t k = 0; k < m; ++k) b[n + k] = f[k];
        const std::vector<double> sol = solve(a, b);
        std::vector<double> w(n);
        const dpx::point_estimate e = cm.weigh_point(x, y, z, w);
        ASSERT_TRUE(e.ok);
        double expected = 0, variance = exp_model.sill();
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_NEAR(w[i], sol[i], 1e-9) << "at " << x << "," << y << " station " << i;
            expected += sol[i] * s[i].value;
            variance -= sol[i] * b[i];
        }
        for (std::size_t k = 0; k < m; ++k) variance -= sol[n + k] * b[n + k];
        EXPECT_NEAR(e.value, expected, 1e-7);
        EXPECT_NEAR(e.sd * e.sd, variance, 1e-7 * variance + 1e-9);
    }
}

TEST(Drift, LeaveOneOutIsTheMethodPreparedWithoutEachStation)
{
    // The trend chosen and fitted anew without each station, held within
    // the others' range, the variogram kept: what the method prepared on
    // the others gives at the station. From one system of all stations and
    // by neighbourhoods, a station without a value; by neighbourhoods, two
    // stations at one position too, left to the others' own preparation
    // (as one system with them would be: kriging merges them).
    for (const bool by_neighbourhoods : {false, true}) {
        std::vector<station_point> s = field(16, 0.05, 2.0, 0, 40.0);
        s[5].value = -1;
        dpx::method_options o = given(exp_model);
        if (by_neighbourhoods) {
            o.global_limit = 6;
            o.neighbours = 7;
            s[3].x = s[0].x;
            s[3].y = s[0].y;
        }
        const std::string label = by_neighbourhoods ? "by neighbourhoods" : "one system";
        const dpx::class_method all(method::kriging_drift, s, o);
        ASSERT_TRUE(all.ok()) << all.problem();
        const std::vector<double> closed = all.drift_leave_one_out();
        const dpx::loo_result r = dpx::leave_one_out(method::kriging_drift, s, o);
        ASSERT_TRUE(r.ok) << r.problem;
        EXPECT_EQ(r.n, 15) << label;
        ASSERT_TRUE(r.drift);
        EXPECT_EQ(r.drift->terms, all.drift()->terms);
        std::set<drift_terms> chosen;
        int in_closed_form = 0;
        std::vector<double> w(s.size());
        for (std::size_t k = 0; k < s.size(); ++k) {
            if (k == 5) {
                EXPECT_TRUE(std::isnan(r.estimate[k]) && std::isnan(r.sd[k]));
                continue;
            }
            std::vector<station_point> others = s;
            others[k].value = -1;
            const dpx::class_method fold(method::kriging_drift, others, o);
            ASSERT_TRUE(fold.ok()) << fold.problem();
            chosen.insert(fold.drift()->terms);
            const dpx::point_estimate p = fold.weigh_point(s[k].x, s[k].y, s[k].elevation, w);
            const double e = p.value;
            EXPECT_NEAR(r.estimate[k], e, 1e-9 * std::fabs(e)) << label << " station " << k + 1;
            // and, from one system, its standard deviation (for the
            // coverage of the residuals)
            ASSERT_EQ(r.sd.size(), s.size());
            if (!by_neighbourhoods) {
                EXPECT_GT(p.sd, 0) << label << " station " << k + 1;
                EXPECT_NEAR(r.sd[k], p.sd, 1e-9 * p.sd) << label << " station " << k + 1;
            }
            if (std::isfinite(closed[k])) {
                ++in_closed_form;
                EXPECT_NEAR(closed[k], e, 1e-9 * std::fabs(e)) << label << " station " << k + 1;
            }
        }
        if (by_neighbourhoods) {
            EXPECT_EQ(in_closed_form, 13) << label;
            EXPECT_TRUE(std::isnan(closed[0]) && std::isnan(closed[3])) << label << ": stations at one position";
        } else {
            EXPECT_EQ(in_closed_form, 15) << label;
        }
        EXPECT_GE(chosen.size(), 2u) << label << ": the folds choose more than one trend";
    }
}

}  // namespace
