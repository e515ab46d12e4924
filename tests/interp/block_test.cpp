// Block kriging of a few cells against the kriging systems of the cells
// solved here, one by one, and averaged; the block's covariance with itself
// by transforms against the double sum.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "interp/interp.h"
#include "interp/kriging.h"

namespace {

using dpx::grid_points;
using dpx::method;
using dpx::station_point;
using dpx::variogram_model;
using dpx::variogram_shape;

// The exponential model only approaches its sill with distance, the spherical one is flat beyond
// its range, so the tests meet covariances that never quite vanish and ones that are exactly zero.
const variogram_model exp_model{variogram_shape::exponential, 0.0, 100.0, 2.0};
const variogram_model sph_model{variogram_shape::spherical, 10.0, 90.0, 3.0};

// Twelve fixed stations, the same on every run. No two may coincide, or the kriging matrix would
// have two equal rows, and their elevations must differ, or the drift column would be a multiple
// of the column of ones. Station 3, for example, lies at x = 1.1, y = 7.4 with elevation 1455.
std::vector<station_point> scattered()
{
    std::vector<station_point> s;
    for (int k = 0; k < 12; ++k) {
        const double x = std::fmod(k * 3.7, 10.0), y = std::fmod(k * 2.3 + 0.5, 8.0);
        s.push_back({x, y, 1000 + 60 * y + 10 * x, 100 + 8 * y + std::sin(k) * 15});
    }
    return s;
}

/// A block of 4 x 5 cells among the stations: two cells left out, the
/// others of unequal weight; one cell above the highest station.
struct block {
    grid_points g{4, 5, 1.5, 1.0, 1.7, 1.3};
    std::vector<double> weight;
    std::vector<float> elevation;
    block()
    {
        // Cells are numbered row by row: cell 7 is row 1, column 2. Weights run from 0.5 to 1.5,
        // with (7 * 7) % 5 = 4 giving cell 7 the full 1.5. Cells 0 and 13 get none, which leaves
        // 18 that count.
        for (int i = 0; i < g.rows * g.cols; ++i) {
            const double x = g.x0 + (i % g.cols) * g.dx, y = g.y0 + (i / g.cols) * g.dy;
            weight.push_back(i == 0 || i == 13 ? 0.0 : 0.5 + 0.25 * ((i * 7) % 5));
            elevation.push_back(static_cast<float>(1000 + 60 * y + 10 * x + 20 * std::sin(i)));
        }
        // The highest station is at 1520, so this is the one cell whose elevation has to be
        // brought back into the range of the stations, and it carries weight, so that step shows
        // in the result.
        elevation[7] = 2500;
    }
    double x(int i) const { return g.x0 + (i % g.cols) * g.dx; }
    double y(int i) const { return g.y0 + (i / g.cols) * g.dy; }
};

TEST(BlockKriging, AllStationsAgainstTheAverageOfThePointSystems)
{
    // Each cell's bordered system in the variogram's terms, solved here:
    //   [G F; F' 0] [l; mu] = [g_0; f_0],
    // then the block's weights and multipliers the cells' averaged, and
    //   var_B = sum_i l_i gbar(x_i, B) + mu' fbar - gbar(B, B).
    const std::vector<station_point> st = scattered();
    const block b;
    const int n = static_cast<int>(st.size());
    double lowest = st[0].elevation, highest = st[0].elevation;
    for (const station_point& s : st) {
        lowest = std::min(lowest, s.elevation);
        highest = std::max(highest, s.elevation);
    }
    for (const variogram_model& model : {exp_model, sph_model})
        for (method m : {method::kriging, method::kriging_elevation}) {
            const std::string name = std::string(dpx::method_name(m)) + " " + std::string(dpx::shape_name(model.shape));
            const bool drift = m == method::kriging_elevation;
            const int p = drift ? 2 : 1;
            // One row for each station and one for each constraint: 13 in all, or 14 with the
            // drift. The corner where constraint meets constraint stays zero.
            Eigen::MatrixXd k = Eigen::MatrixXd::Zero(n + p, n + p);
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j)
                    k(i, j) = model.gamma(std::hypot(st[i].x - st[j].x, st[i].y - st[j].y));
                k(i, n) = k(n, i) = 1;
                if (drift) k(i, n + 1) = k(n + 1, i) = st[i].elevation;
            }
            // The zero corner makes the matrix indefinite, so a plain Cholesky factorisation would
            // not do. One factorisation serves all cells, as only the right-hand side changes from
            // cell to cell.
            const Eigen::FullPivLU<Eigen::MatrixXd> lu(k);
            Eigen::VectorXd solution_b = Eigen::VectorXd::Zero(n + p), rhs_b = Eigen::VectorXd::Zero(n + p);
            double total = 0, gbb = 0;
            for (int a = 0; a < b.g.rows * b.g.cols; ++a) {
                const double w = b.weight[static_cast<std::size_t>(a)];
                if (w == 0) continue;
                Eigen::VectorXd rhs(n + p);
                for (int i = 0; i < n; ++i) rhs(i) = model.gamma(std::hypot(st[i].x - b.x(a), st[i].y - b.y(a)));
                rhs(n) = 1;
                // The drift is not carried beyond the stations: the 2500 of cell 7 enters as 1520.
                // Without the same limit here the two results would part.
                if (drift) rhs(n + 1) = std::clamp<double>(b.elevation[static_cast<std::size_t>(a)], lowest, highest);
                // The sums are divided only after the loop, when the total weight is known.
                solution_b += w * lu.solve(rhs);
                rhs_b += w * rhs;
                total += w;
                // Runs over all pairs of cells, each with itself included. Cells without weight
                // add nothing here, so they need no test.
                for (int c = 0; c < b.g.rows * b.g.cols; ++c)
                    gbb += w * b.weight[static_cast<std::size_t>(c)] * model.gamma(std::hypot(b.x(a) - b.x(c), b.y(a) - b.y(c)));
            }
            solution_b /= total;
            rhs_b /= total;
            // Each term holds two cell weights, hence the square of the total.
            gbb /= total * total;
            // Both vectors hold the station part followed by the multiplier part, so this one
            // product gives the first two terms of var_B together.
            const double variance = solution_b.dot(rhs_b) - gbb;
            double value = 0;
            // Stops at n, since the entries after it are multipliers and belong to no station.
            for (int i = 0; i < n; ++i) value += solution_b(i) * st[i].value;

            dpx::method_options o;
            o.variogram = model;
            const dpx::class_method cm(m, st, o);
            ASSERT_TRUE(cm.ok()) << cm.problem();
            const dpx::block_estimate e = cm.estimate_block(b.g, b.elevation, b.weight);
            ASSERT_TRUE(e.ok) << name;
            EXPECT_EQ(e.points, 18) << name;
            EXPECT_NEAR(e.value, value, 1e-9 * std::fabs(value)) << name;
            // The variance is a small difference of larger terms, so its tolerance is set by the
            // sill and not by the variance itself.
            EXPECT_NEAR(e.sd * e.sd, variance, 1e-9 * model.sill()) << name;
            // Keeps the comparison above from passing merely because both sides are zero.
            EXPECT_GT(variance, 0) << name;
        }
}

TEST(BlockKriging, NeighbourhoodsAgainstTheVarianceOfTheAveragedWeights)
{
    // Each cell kriged from its 6 nearest stations: the block's weights are
    // the cells' averaged, and its variance that of the error of the
    // average, in covariances:
    //   C(B, B) - 2 sum_i l_i C(x_i, B) + sum_i sum_j l_i l_j C(x_i, x_j).
    const std::vector<station_point> st = scattered();
    const block b;
    const std::size_t n = st.size();
    for (const variogram_model& model : {exp_model, sph_model})
        for (method m : {method::kriging, method::kriging_elevation}) {
            const std::string name = std::string(dpx::method_name(m)) + " " + std::string(dpx::shape_name(model.shape));
            dpx::method_options o;
            o.variogram = model;
            // With 12 stations the limit of 5 is exceeded, so each cell is kriged from its 6
            // nearest. The left-hand side then differs from cell to cell, and the shortcut through
            // averaged multipliers used in the test before no longer serves.
            o.global_limit = 5;
            o.neighbours = 6;
            const dpx::class_method cm(m, st, o);
            ASSERT_TRUE(cm.ok()) << cm.problem();
            // Both are indexed by station and not by place in a neighbourhood, so weights from
            // different neighbourhoods add up at the right station.
            std::vector<double> l(n, 0.0), w(n);
            double total = 0, mean_estimate = 0, mean_z = 0;
            // Where there is no elevation range the pair of zeros turns mean_z into 0. That does
            // no harm, as mean_z is compared only for kriging with elevation.
            const auto [lowest, highest] = cm.elevation_range().value_or(std::pair{0.0, 0.0});
            for (int a = 0; a < b.g.rows * b.g.cols; ++a) {
                const double wa = b.weight[static_cast<std::size_t>(a)];
                if (wa == 0) continue;
                const dpx::point_estimate e = cm.weigh_point(b.x(a), b.y(a), b.elevation[static_cast<std::size_t>(a)], w);
                ASSERT_TRUE(e.ok);
                for (std::size_t i = 0; i < n; ++i) l[i] += wa * w[i];
                mean_estimate += wa * e.value;
                mean_z += wa * std::clamp<double>(b.elevation[static_cast<std::size_t>(a)], lowest, highest);
                total += wa;
            }
            for (double& v : l) v /= total;
            mean_estimate /= total;
            mean_z /= total;
            double cbb = 0, cross = 0, among = 0;
            for (int a = 0; a < b.g.rows * b.g.cols; ++a) {
                const double wa = b.weight[static_cast<std::size_t>(a)] / total;
                for (int c = 0; c < b.g.rows * b.g.cols; ++c)
                    cbb += wa * b.weight[static_cast<std::size_t>(c)] / total *
                           model.covariance(std::hypot(b.x(a) - b.x(c), b.y(a) - b.y(c)));
                for (std::size_t i = 0; i < n; ++i)
                    cross += wa * l[i] * model.covariance(std::hypot(st[i].x - b.x(a), st[i].y - b.y(a)));
            }
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = 0; j < n; ++j)
                    among += l[i] * l[j] * model.covariance(std::hypot(st[i].x - st[j].x, st[i].y - st[j].y));
            // The variance of the error for any set of weights that sum to 1, whether or not they
            // are the best for the block, which averaged weights need not be.
            const double variance = cbb - 2 * cross + among;

            double sum = 0, z = 0;
            for (std::size_t i = 0; i < n; ++i) {
                sum += l[i];
                z += l[i] * st[i].elevation;
            }
            // The weights of each cell sum to 1, and so must their average. In the same way the
            // drift below has to reproduce the mean of the limited cell elevations.
            EXPECT_NEAR(sum, 1.0, 1e-12) << name;
            if (m == method::kriging_elevation) {
                EXPECT_NEAR(z, mean_z, 1e-9 * mean_z) << name << ": unbiased for the drift";
            }

            const dpx::block_estimate e = cm.estimate_block(b.g, b.elevation, b.weight);
            ASSERT_TRUE(e.ok) << name;
            EXPECT_NEAR(e.value, mean_estimate, 1e-9 * std::fabs(mean_estimate)) << name;
            EXPECT_NEAR(e.sd * e.sd, variance, 1e-9 * model.sill()) << name;
        }
}

TEST(BlockKriging, WhatHasNoBlockVariance)
{
    const std::vector<station_point> st = scattered();
    const block b;
    // These methods have no variogram model to take a variance from, so the block estimate is
    // refused and leave_one_out gives no deviations.
    for (method m : {method::mean, method::idw, method::detrended_idw}) {
        const dpx::class_method cm(m, st);
        ASSERT_TRUE(cm.ok()) << cm.problem();
        EXPECT_FALSE(cm.estimate_block(b.g, b.elevation, b.weight).ok) << dpx::method_name(m);
        EXPECT_TRUE(dpx::leave_one_out(m, st).sd.empty()) << dpx::method_name(m);
    }
    dpx::method_options o;
    o.variogram = exp_model;
    const dpx::class_method kriging(method::kriging, st, o);
    // A total weight of zero would leave nothing to divide by. Plain kriging takes no elevations,
    // hence the empty list. The next case passes 3 weights for 20 cells.
    EXPECT_FALSE(kriging.estimate_block(b.g, {}, std::vector<double>(b.weight.size(), 0.0)).ok) << "no cell weighs";
    EXPECT_FALSE(kriging.estimate_block(b.g, {}, std::vector<double>(3, 1.0)).ok) << "weights not of the grid";
    // Every value the same: the estimate is exact.
    std::vector<station_point> same = st;
    for (station_point& s : same) s.value = 50;
    const dpx::block_estimate e = dpx::class_method(method::kriging, same).estimate_block(b.g, {}, b.weight);
    ASSERT_TRUE(e.ok);
    EXPECT_NEAR(e.value, 50, 1e-9);
    // Compared exactly, unlike the value: where the stations do not vary at all, the deviation is
    // to be zero itself and not merely small.
    EXPECT_EQ(e.sd, 0);
}

TEST(BlockKriging, SelfCovarianceByTransformsIsTheDoubleSum)
{
    // An irregular basin on a grid of oblong cells: holes, a ragged edge and
    // unequal weights.
    const grid_points g{19, 23, 100.0, 200.0, 1.0, 0.8};
    std::vector<double> weight;
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.cols; ++c) {
            const double u = (c - 11.0) / 10.0, v = (r - 9.0) / 8.0;
            // An ellipse about column 11, row 9, with half-axes of 10 and 8 cells, and holes where
            // the sum divides by 11: row 10, column 7 gives 310 + 119 = 429 = 39 * 11.
            const bool inside = u * u + v * v < 1.0 && (r * 31 + c * 17) % 11 != 0;
            weight.push_back(inside ? 1.0 + 0.5 * std::cos(r + 2.0 * c) : 0.0);
        }
    // The pure nugget has covariance at distance zero alone, so its sum comes entirely from each
    // cell paired with itself.
    const variogram_model models[] = {{variogram_shape::exponential, 3.0, 100.0, 4.0},
                                      {variogram_shape::spherical, 0.0, 50.0, 6.0},
                                      {variogram_shape::nugget, 5.0, 0.0, 0.0}};
    for (const variogram_model& model : models) {
        double direct = 0, total = 0;
        for (std::size_t a = 0; a < weight.size(); ++a) {
            total += weight[a];
            for (std::size_t k = 0; k < weight.size(); ++k) {
                if (weight[a] == 0 || weight[k] == 0) continue;
                // 23 is the number of columns, so the remainder is the column and the quotient the
                // row. Both become int before the subtraction, since an unsigned difference would
                // wrap round where it should be negative.
                const double dx = static_cast<double>(static_cast<int>(a % 23) - static_cast<int>(k % 23)) * g.dx;
                const double dy = static_cast<double>(static_cast<int>(a / 23) - static_cast<int>(k / 23)) * g.dy;
                direct += weight[a] * weight[k] * model.covariance(std::hypot(dx, dy));
            }
        }
        direct /= total * total;
        const std::string name(dpx::shape_name(model.shape));
        // The last argument is 0 here and 1048576 in the next check, one below and one far above
        // the 437 cells of the grid. The result must not depend on it.
        EXPECT_NEAR(dpx::block_self_covariance(model, g, weight, 0), direct, 1e-12 * model.sill()) << name;
        EXPECT_NEAR(dpx::block_self_covariance(model, g, weight, 1 << 20), direct, 1e-12 * model.sill()) << name;
    }
}

}  // namespace
