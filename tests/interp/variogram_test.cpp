// Variograms: the empirical classes on a hand-counted case, the fit of
// exact model values, how fits end, and the parameters of a simulated field
// recovered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "interp/interp.h"

namespace {

using dpx::fit_outcome;
using dpx::variogram_bin;
using dpx::variogram_model;
using dpx::variogram_shape;

TEST(Variogram, EmpiricalClasses)
{
    // Diagonal 9, cut-off 3, classes 0.2 wide: the pairs 1 apart (0-2 and
    // 2-6) and the one 2 apart (0-6); the rest lie beyond the cut-off.
    const std::vector<double> x{0, 1, 2, 9}, y{0, 0, 0, 0}, v{0, 2, 6, 100};
    const std::vector<variogram_bin> b = dpx::empirical_variogram(x, y, v);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_DOUBLE_EQ(b[0].distance, 1.0);
    EXPECT_DOUBLE_EQ(b[0].gamma, (4.0 + 16.0) / 4.0);
    EXPECT_EQ(b[0].pairs, 2);
    EXPECT_DOUBLE_EQ(b[1].distance, 2.0);
    EXPECT_DOUBLE_EQ(b[1].gamma, 18.0);
    EXPECT_EQ(b[1].pairs, 1);
}

/// The classes as every pair gives them, one pair after the other.
std::vector<variogram_bin> every_pair(const std::vector<double>& x, const std::vector<double>& y,
                                      const std::vector<double>& v)
{
    const double cutoff = std::hypot(*std::max_element(x.begin(), x.end()) - *std::min_element(x.begin(), x.end()),
                                     *std::max_element(y.begin(), y.end()) - *std::min_element(y.begin(), y.end())) /
                          3.0;
    const double width = cutoff / 15;
    std::vector<double> dist(15), sq(15);
    std::vector<int> pairs(15);
    for (std::size_t a = 0; a < x.size(); ++a)
        for (std::size_t b = a + 1; b < x.size(); ++b) {
            const double dx = x[a] - x[b], dy = y[a] - y[b];
            const double h = std::sqrt(dx * dx + dy * dy);
            if (!(h <= cutoff)) continue;
            const auto k = static_cast<std::size_t>(std::min(14, static_cast<int>(h / width)));
            dist[k] += h;
            sq[k] += (v[a] - v[b]) * (v[a] - v[b]);
            ++pairs[k];
        }
    std::vector<variogram_bin> bins;
    for (std::size_t k = 0; k < 15; ++k)
        if (pairs[k] > 0) bins.push_back({dist[k] / pairs[k], sq[k] / (2.0 * pairs[k]), pairs[k]});
    return bins;
}

/// `n` points on a 50 x 40 area (ties of position and value among them)
/// with values of a smooth field and noise.
void field_points(std::size_t n, std::vector<double>& x, std::vector<double>& y, std::vector<double>& v)
{
    std::mt19937_64 g(11);
    x.clear();
    y.clear();
    v.clear();
    for (std::size_t i = 0; i < n; ++i) {
        x.push_back(i % 7 == 3 && i > 0 ? x[i - 1] : 50.0 * static_cast<double>(g() >> 11) / 9007199254740992.0);
        y.push_back(i % 7 == 3 && i > 0 ? y[i - 1] : 40.0 * static_cast<double>(g() >> 11) / 9007199254740992.0);
        const double noise = static_cast<double>(g() >> 11) / 9007199254740992.0;
        v.push_back(i % 5 == 2 ? 7.0 : 10 * std::sin(x[i] / 9) + 8 * std::cos(y[i] / 7) + 4 * noise);
    }
}

TEST(Variogram, EveryPairUpToTheSampleSize)
{
    for (const std::size_t n : {2u, 3u, 17u, 400u, 2896u}) {
        std::vector<double> x, y, v;
        field_points(n, x, y, v);
        const std::vector<variogram_bin> expected = every_pair(x, y, v);
        const std::vector<variogram_bin> b = dpx::empirical_variogram(x, y, v);
        ASSERT_EQ(b.size(), expected.size()) << n;
        for (std::size_t k = 0; k < b.size(); ++k) {
            EXPECT_EQ(b[k].distance, expected[k].distance) << n << " points, class " << k;
            EXPECT_EQ(b[k].gamma, expected[k].gamma) << n << " points, class " << k;
            EXPECT_EQ(b[k].pairs, expected[k].pairs) << n << " points, class " << k;
        }
    }
}

TEST(Variogram, ASampleOfThePairsBeyond)
{
    // 4 000 points: 8 million pairs, about half of them in the sample. Its
    // classes hold the mean distance and gamma of all the pairs within a
    // few percent, their counts are about half, and it is the same sample
    // every time.
    std::vector<double> x, y, v;
    field_points(4000, x, y, v);
    const std::vector<variogram_bin> all = every_pair(x, y, v);
    const std::vector<variogram_bin> b = dpx::empirical_variogram(x, y, v);
    ASSERT_EQ(b.size(), all.size());
    for (std::size_t k = 0; k < b.size(); ++k) {
        EXPECT_NEAR(b[k].distance, all[k].distance, 0.01 * all[k].distance) << k;
        EXPECT_NEAR(b[k].gamma, all[k].gamma, 0.03 * all[k].gamma) << k;
        EXPECT_NEAR(b[k].pairs, all[k].pairs / 2.0, 0.05 * all[k].pairs) << k;
    }
    const std::vector<variogram_bin> again = dpx::empirical_variogram(x, y, v);
    ASSERT_EQ(again.size(), b.size());
    for (std::size_t k = 0; k < b.size(); ++k) {
        EXPECT_EQ(again[k].gamma, b[k].gamma);
        EXPECT_EQ(again[k].pairs, b[k].pairs);
    }
}

TEST(Variogram, ModelValues)
{
    const variogram_model e{variogram_shape::exponential, 1, 4, 3};
    const variogram_model s{variogram_shape::spherical, 1, 4, 3};
    EXPECT_EQ(e.gamma(0), 0.0);
    EXPECT_DOUBLE_EQ(e.gamma(3), 1 + 4 * (1 - std::exp(-1.0)));
    EXPECT_DOUBLE_EQ(s.gamma(1.5), 1 + 4 * (0.75 - 0.0625));
    EXPECT_DOUBLE_EQ(s.gamma(7), 5.0);
    EXPECT_DOUBLE_EQ(s.covariance(0), 5.0);
    EXPECT_DOUBLE_EQ(s.covariance(7), 0.0);
}

/// Classes at 0.5, 1, ... 10 of `m`'s exact values, 10 pairs each, or of
/// gamma(h) when given.
std::vector<variogram_bin> exact_bins(const variogram_model& m, double (*gamma)(double) = nullptr)
{
    std::vector<variogram_bin> b;
    for (int j = 1; j <= 20; ++j) {
        const double h = 0.5 * j;
        b.push_back({h, gamma ? gamma(h) : m.gamma(h), 10});
    }
    return b;
}

TEST(Variogram, FitsEndAsTheyShould)
{
    struct test_case {
        const char* name;
        std::vector<variogram_bin> bins;
        fit_outcome outcome;
        variogram_shape shape;  // either, for a grid fallback
        variogram_model expected;  // checked when converged
    };
    const variogram_model e{variogram_shape::exponential, 1, 4, 2.5};
    const variogram_model s{variogram_shape::spherical, 0.5, 3, 6};
    const variogram_model e0{variogram_shape::exponential, 0, 2, 1.5};
    const test_case cases[] = {
        {"exponential", exact_bins(e), fit_outcome::converged, variogram_shape::exponential, e},
        {"spherical", exact_bins(s), fit_outcome::converged, variogram_shape::spherical, s},
        {"exponential without nugget", exact_bins(e0), fit_outcome::converged, variogram_shape::exponential, e0},
        {"linear: no sill", exact_bins(e, [](double h) { return 2 + h; }), fit_outcome::grid_fallback, {}, {}},
        {"flat", exact_bins(e, [](double) { return 3.0; }), fit_outcome::pure_nugget, variogram_shape::nugget,
         {variogram_shape::nugget, 3, 0, 0}},
        {"two classes", {{1, 2, 5}, {2, 4, 5}}, fit_outcome::pure_nugget, variogram_shape::nugget, {}},
    };
    for (const test_case& c : cases) {
        const dpx::variogram_fit f = dpx::fit_variogram(c.bins);
        EXPECT_EQ(f.outcome, c.outcome) << c.name;
        if (c.outcome != fit_outcome::grid_fallback) {
            EXPECT_EQ(f.model.shape, c.shape) << c.name;
        }
        EXPECT_GE(f.model.nugget, 0.0) << c.name;
        EXPECT_GE(f.model.partial_sill, 0.0) << c.name;
        if (c.outcome == fit_outcome::grid_fallback) {
            EXPECT_GT(f.model.range, 10.0) << c.name;
        }
        if (c.outcome == fit_outcome::converged || c.name == std::string("flat")) {
            EXPECT_NEAR(f.model.nugget, c.expected.nugget, 1e-4) << c.name;
            EXPECT_NEAR(f.model.partial_sill, c.expected.partial_sill, 1e-4) << c.name;
            EXPECT_NEAR(f.model.range, c.expected.range, 1e-4 * c.expected.range) << c.name;
        }
    }
}

/// A standard normal deviate from two uniform ones (Box-Muller), from a
/// generator whose sequence the standard fixes.
double normal(std::mt19937_64& g)
{
    const double u1 = (static_cast<double>(g() >> 11) + 0.5) / 9007199254740992.0;
    const double u2 = (static_cast<double>(g() >> 11) + 0.5) / 9007199254740992.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

/// `n` points uniform on a 100 x 100 square with values of a Gaussian field
/// of variogram `m`: the covariance matrix's Cholesky factor times normal
/// deviates.
void simulate(const variogram_model& m, int n, std::uint64_t seed, std::vector<double>& x, std::vector<double>& y,
              std::vector<double>& v)
{
    std::mt19937_64 g(seed);
    x.resize(static_cast<std::size_t>(n));
    y.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        x[static_cast<std::size_t>(i)] = 100.0 * static_cast<double>(g() >> 11) / 9007199254740992.0;
        y[static_cast<std::size_t>(i)] = 100.0 * static_cast<double>(g() >> 11) / 9007199254740992.0;
    }
    const auto un = static_cast<std::size_t>(n);
    std::vector<double> l(un * un, 0.0);
    for (std::size_t i = 0; i < un; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
            double s = m.covariance(std::hypot(x[i] - x[j], y[i] - y[j]));
            for (std::size_t k = 0; k < j; ++k) s -= l[i * un + k] * l[j * un + k];
            l[i * un + j] = i == j ? std::sqrt(s) : s / l[j * un + j];
        }
    std::vector<double> z(un);
    for (double& d : z) d = normal(g);
    v.assign(un, 0.0);
    for (std::size_t i = 0; i < un; ++i)
        for (std::size_t k = 0; k <= i; ++k) v[i] += l[i * un + k] * z[k];
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return (v[v.size() / 2] + v[(v.size() - 1) / 2]) / 2;
}

TEST(Variogram, RecoversASimulatedField)
{
    // Ten realisations of 400 points each. One realisation's sample
    // variogram strays far from the model (the square is only four ranges
    // wide), so the fits' median is compared, within tolerances stated
    // here: nugget within 0.1 of the sill, sill within 20 %, practical
    // range (where 95 % of the partial sill is reached) within 40 %. The
    // median fits of other blocks of ten seeds stay within them too.
    const variogram_model models[] = {{variogram_shape::exponential, 0.2, 1.0, 8.0},
                                      {variogram_shape::spherical, 0.3, 1.0, 30.0}};
    auto practical = [](const variogram_model& m) {
        return m.shape == variogram_shape::exponential ? 3.0 * m.range : 0.81 * m.range;
    };
    for (const variogram_model& model : models) {
        std::vector<double> nugget, sill, range;
        for (std::uint64_t seed = 1; seed <= 10; ++seed) {
            std::vector<double> x, y, v;
            simulate(model, 400, seed, x, y, v);
            const dpx::variogram_fit f = dpx::fit_variogram(dpx::empirical_variogram(x, y, v));
            EXPECT_NE(f.outcome, fit_outcome::pure_nugget) << seed;
            nugget.push_back(f.model.nugget);
            sill.push_back(f.model.sill());
            range.push_back(practical(f.model));
        }
        const std::string_view name = dpx::shape_name(model.shape);
        EXPECT_NEAR(median(nugget), model.nugget, 0.1 * model.sill()) << name;
        EXPECT_NEAR(median(sill), model.sill(), 0.2 * model.sill()) << name;
        EXPECT_NEAR(median(range), practical(model), 0.4 * practical(model)) << name;
    }
}

}  // namespace
