// The kriging system of a set of stations, shared by the distribution
// methods: ordinary kriging and kriging with elevation as external drift.
#pragma once

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <span>
#include <string>
#include <vector>

#include "interp/methods.h"

namespace dpx {

/// Stations as kriging sees them: one per position (stations at the same
/// position merged into their mean).
struct kriging_points {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> z;
    std::vector<double> v;
    std::size_t size() const { return x.size(); }
};

/// The system of a subset of the stations, factored once, then solved for
/// any number of points. With the drift, the estimate reproduces a linear
/// function of elevation exactly. Written as the Schur complement of the
/// positive definite covariance matrix C:
///   w = P c + Q f,   lambda = Q' c - S^-1 f,   sd^2 = C(0) - w'c - lambda'f
/// with F the drift of the stations (1, and elevation), S = F' C^-1 F,
/// Q = C^-1 F S^-1, P = C^-1 - Q F' C^-1, c the covariances to the point
/// and f its drift. Buffers are sized once, for `capacity` stations.
///
/// A system made for a few points each (`point_solves`: a neighbourhood,
/// factored anew as the points move) makes no P: a point's weights come
/// from two triangular solves with the Cholesky factor L of C instead,
///   w = L'^-1 (a + G S^-1 r),   a = L^-1 c,  G = L^-1 F,  r = f - G'a,
/// the same weights to rounding at a third of the cost of making P.
/// weigh_row, leave_one_out and dual need P: not for such a system.
class kriging_system {
public:
    kriging_system(const variogram_model& model, bool drift, int capacity, bool point_solves = false);

    /// Factors the system of the stations `idx` of `pts`. False, with `why`
    /// set, when it is singular.
    bool factor(const kriging_points& pts, std::span<const int> idx, std::string& why);
    int size() const { return n_; }
    std::span<const int> members() const { return {idx_.data(), static_cast<std::size_t>(n_)}; }

    /// Weights of the factored stations at (x, y, z) into `w` (size()
    /// elements) and, when `variance` is not null, the kriging variance.
    void weigh(const kriging_points& pts, double x, double y, double z, double* w, double* variance) const;

    /// What one thread needs to weigh rows of points: the stations' squared
    /// x distances to the columns, made once per grid, and the buffers of a
    /// row.
    struct row_workspace {
        int cols = -1;
        double x0 = 0;
        double dx = 0;
        Eigen::MatrixXd dx2;        // stations x columns
        std::vector<double> dy2;    // per station, of the current row
        std::vector<int> active;    // stations whose covariance in the row may not be 0
        std::vector<int> gathered;  // the stations p_act and q_act are of
        bool gathered_valid = false;
        Eigen::MatrixXd p_act;      // P's columns of the active stations
        Eigen::MatrixXd q_act;      // Q's rows of the active stations
        Eigen::MatrixXd c;          // active stations x columns: covariances
        Eigen::MatrixXd f;          // drift terms x columns
        Eigen::MatrixXd l;          // drift terms x columns: lambda
    };

    /// Weights at a row of points: row j of `wt` (points x size(), so that
    /// each station's weights along the row are one column) for the point at
    /// (x0 + j dx, y), elevation z[j] (z empty without the drift); `variance`
    /// (empty, or one per point). A station whose covariance is 0 at every
    /// point of the row (a pure nugget, or beyond a spherical model's range)
    /// adds nothing and is left out of the product.
    void weigh_row(const kriging_points& pts, double x0, double dx, double y, std::span<const float> z,
                   Eigen::MatrixXd& wt, std::span<double> variance, row_workspace& ws) const;

    /// Each factored station estimated from the others, with the variogram
    /// and the drift's form kept: v_a - (P v)_a / P_aa, from this one
    /// factorisation. NaN where P_aa is not clearly above 0 (without the
    /// station the others' system would be singular or nearly so).
    /// With `sd` (empty, or size() elements), the kriging standard deviation
    /// of each such estimate, 1 / sqrt(P_aa), NaN alike.
    void leave_one_out(const kriging_points& pts, std::span<double> estimate, std::span<double> sd = {}) const;

    /// Block kriging: the weights of the factored stations into `w` (size()
    /// elements) for the average over a block, from the block's average
    /// covariance to each station `cbar` (size() elements) and its average
    /// drift `fbar` (drift_terms() elements, each term the weighted mean of
    /// drift_of over the block's points); with `variance` not null, the
    /// kriging variance of the average, `cbb` the block's average covariance
    /// with itself:
    ///   w = P cbar + Q fbar,  mu = Q' cbar - S^-1 fbar,  var = cbb - w'cbar - mu'fbar.
    void weigh_block(std::span<const double> cbar, const double* fbar, double cbb, double* w, double* variance) const;

    /// The dual form: estimate = sum c_i alpha_i + sum f_k beta_k.
    void dual(const kriging_points& pts, Eigen::VectorXd& alpha, Eigen::VectorXd& beta) const;
    /// The drift of a point as the system takes it (1, scaled elevation).
    void drift_of(double z, double* f) const;
    int drift_terms() const { return p_; }

private:
    /// Whether the covariance matrix of n stations is certainly far from
    /// singular by the variogram alone: by its nugget.
    bool surely_regular(int n) const;

    variogram_model model_;
    bool drift_;
    int p_;
    bool point_solves_;
    int n_ = 0;
    double z_mean_ = 0;
    double z_scale_ = 1;
    std::vector<int> idx_;
    Eigen::MatrixXd c_;   // capacity x capacity: the covariance matrix, then its factor
    Eigen::MatrixXd f_;   // capacity x p: the drift, then C^-1 F
    Eigen::MatrixXd g_;   // capacity x p: L^-1 F (point solves)
    Eigen::MatrixXd p_mat_;
    Eigen::MatrixXd q_;
    Eigen::MatrixXd s_inv_;
    mutable Eigen::VectorXd cv_;  // covariances to one point
    mutable Eigen::VectorXd av_;  // L^-1 c (point solves)
};

/// Block averages on a lattice of points, for block kriging (block.cpp).
/// A block is the points of `g` whose weight (`weight`, row-major from row
/// 1) is above 0, each weighed by it; the averages are weighted means.
///
/// The average covariance of the block with itself, over every pair of its
/// points (a point with itself too, at C(0) = the sill). Up to
/// `direct_points` points as the double sum itself; beyond, the sum taken by
/// the offset between the two points of a pair, on which alone the
/// covariance depends on a lattice: the weights' autocorrelation over every
/// offset, by fast Fourier transforms of the block's bounding box padded to
/// twice its size, times the covariance at the offset. The same sum in
/// another order, not an approximation: it differs from the double sum by
/// rounding only, and costs O(N log N) in place of O(N^2).
double block_self_covariance(const variogram_model& model, const grid_points& g, std::span<const double> weight,
                             long long direct_points = 3000);

/// The average covariance of the block with each of the points (x[i],
/// y[i]) into `out`: sum_a w_a C(|p_i - a|) / sum_a w_a. On two threads for
/// a large block.
void block_point_covariances(const variogram_model& model, const grid_points& g, std::span<const double> weight,
                             std::span<const double> x, std::span<const double> y, std::span<double> out);

}  // namespace dpx
