// The kriging system: factored once per set of stations through the
// Cholesky factor of the covariance matrix, then solved per point.
#include "kriging.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dpx {

namespace {

/// Below this reciprocal condition number a factor is taken as singular:
/// the weights would carry no correct digit.
constexpr double singular_rcond = 1e-13;

}  // namespace

kriging_system::kriging_system(const variogram_model& model, bool drift, int capacity)
    : model_(model), drift_(drift), p_(drift ? 2 : 1)
{
    const int m = std::max(capacity, 1);
    idx_.assign(static_cast<std::size_t>(m), 0);
    c_.resize(m, m);
    f_.resize(m, p_);
    p_mat_.resize(m, m);
    q_.resize(m, p_);
    s_inv_.resize(p_, p_);
    cv_.resize(m);
}

void kriging_system::drift_of(double z, double* f) const
{
    f[0] = 1.0;
    if (drift_) f[1] = (z - z_mean_) / z_scale_;
}

bool kriging_system::factor(const kriging_points& pts, std::span<const int> idx, std::string& why)
{
    const int n = static_cast<int>(idx.size());
    n_ = 0;
    if (n < 1 || n > static_cast<int>(idx_.size())) {
        why = "no station to krige from";
        return false;
    }
    std::copy(idx.begin(), idx.end(), idx_.begin());
    if (drift_) {
        // Elevation centred and scaled over these stations: the same drift,
        // better conditioned.
        double mean = 0;
        for (int i : idx) mean += pts.z[static_cast<std::size_t>(i)];
        mean /= n;
        double ss = 0;
        for (int i : idx) {
            const double d = pts.z[static_cast<std::size_t>(i)] - mean;
            ss += d * d;
        }
        const double sd = std::sqrt(ss / n);
        if (!std::isfinite(mean) || !(sd > 1e-9 * std::max(1.0, std::fabs(mean)))) {
            why = "the elevations of the " + std::to_string(n) +
                  " stations are all the same: elevation gives the kriging no drift";
            return false;
        }
        z_mean_ = mean;
        z_scale_ = sd;
    }
    if (n < p_) {
        why = "too few stations for the drift";
        return false;
    }

    auto c = c_.topLeftCorner(n, n);
    for (int a = 0; a < n; ++a) {
        const auto ia = static_cast<std::size_t>(idx[static_cast<std::size_t>(a)]);
        for (int b = 0; b <= a; ++b) {
            const auto ib = static_cast<std::size_t>(idx[static_cast<std::size_t>(b)]);
            const double h = std::hypot(pts.x[ia] - pts.x[ib], pts.y[ia] - pts.y[ib]);
            c(a, b) = c(b, a) = model_.covariance(h);
        }
        double f[2];
        drift_of(pts.z[ia], f);
        for (int k = 0; k < p_; ++k) f_(a, k) = f[k];
    }
    Eigen::LLT<Eigen::Ref<Eigen::MatrixXd>> llt(c);
    if (llt.info() != Eigen::Success || !(llt.rcond() > singular_rcond)) {
        why = "the covariance matrix of the " + std::to_string(n) + " stations is singular";
        return false;
    }
    const auto lower = c.triangularView<Eigen::Lower>();
    auto f = f_.topRows(n);
    lower.solveInPlace(f);  // L^-1 F
    Eigen::Matrix2d s = Eigen::Matrix2d::Zero();
    s.topLeftCorner(p_, p_).noalias() = f.transpose() * f;
    lower.transpose().solveInPlace(f);  // C^-1 F
    if (p_ == 1) {
        if (!(s(0, 0) > 0)) {
            why = "the kriging system of the " + std::to_string(n) + " stations is singular";
            return false;
        }
        s_inv_(0, 0) = 1.0 / s(0, 0);
    } else {
        const Eigen::LLT<Eigen::Matrix2d> sl(s);
        if (sl.info() != Eigen::Success || !(sl.rcond() > singular_rcond)) {
            why = "elevation and the mean cannot be told apart at the " + std::to_string(n) +
                  " stations: the kriging system is singular";
            return false;
        }
        s_inv_ = sl.solve(Eigen::Matrix2d::Identity());
    }
    auto pm = p_mat_.topLeftCorner(n, n);
    pm.setIdentity();
    lower.solveInPlace(pm);
    lower.transpose().solveInPlace(pm);  // C^-1
    auto q = q_.topRows(n);
    q.noalias() = f * s_inv_;
    pm.noalias() -= q * f.transpose();
    n_ = n;
    return true;
}

void kriging_system::weigh(const kriging_points& pts, double x, double y, double z, double* w,
                           double* variance) const
{
    const int n = n_;
    auto c = cv_.head(n);
    for (int a = 0; a < n; ++a) {
        const auto i = static_cast<std::size_t>(idx_[static_cast<std::size_t>(a)]);
        c(a) = model_.covariance(std::hypot(pts.x[i] - x, pts.y[i] - y));
    }
    Eigen::Vector2d f = Eigen::Vector2d::Zero();
    drift_of(z, f.data());
    const auto fp = f.head(p_);
    Eigen::Map<Eigen::VectorXd> wv(w, n);
    wv.noalias() = p_mat_.topLeftCorner(n, n) * c;
    wv.noalias() += q_.topRows(n) * fp;
    if (variance) {
        Eigen::Vector2d lambda = Eigen::Vector2d::Zero();
        lambda.head(p_).noalias() = q_.topRows(n).transpose() * c;
        lambda.head(p_).noalias() -= s_inv_ * fp;
        *variance = model_.sill() - wv.dot(c) - lambda.head(p_).dot(fp);
    }
}

void kriging_system::weigh_row(const kriging_points& pts, double x0, double dx, double y, std::span<const float> z,
                               Eigen::MatrixXd& w, std::span<double> variance) const
{
    const int n = n_;
    const auto m = static_cast<Eigen::Index>(w.cols());
    if (row_c_.rows() != n || row_c_.cols() != m) {
        row_c_.resize(n, m);
        row_f_.resize(p_, m);
        row_l_.resize(p_, m);
    }
    for (Eigen::Index j = 0; j < m; ++j) {
        const double x = x0 + static_cast<double>(j) * dx;
        for (int a = 0; a < n; ++a) {
            const auto i = static_cast<std::size_t>(idx_[static_cast<std::size_t>(a)]);
            row_c_(a, j) = model_.covariance(std::hypot(pts.x[i] - x, pts.y[i] - y));
        }
        row_f_(0, j) = 1.0;
        if (drift_) row_f_(1, j) = (static_cast<double>(z[static_cast<std::size_t>(j)]) - z_mean_) / z_scale_;
    }
    w.noalias() = p_mat_.topLeftCorner(n, n) * row_c_;
    w.noalias() += q_.topRows(n) * row_f_;
    if (!variance.empty()) {
        row_l_.noalias() = q_.topRows(n).transpose() * row_c_;
        row_l_.noalias() -= s_inv_ * row_f_;
        const double sill = model_.sill();
        for (Eigen::Index j = 0; j < m; ++j)
            variance[static_cast<std::size_t>(j)] = sill - w.col(j).dot(row_c_.col(j)) - row_l_.col(j).dot(row_f_.col(j));
    }
}

void kriging_system::dual(const kriging_points& pts, Eigen::VectorXd& alpha, Eigen::VectorXd& beta) const
{
    const int n = n_;
    Eigen::VectorXd v(n);
    for (int a = 0; a < n; ++a) v(a) = pts.v[static_cast<std::size_t>(idx_[static_cast<std::size_t>(a)])];
    alpha.noalias() = p_mat_.topLeftCorner(n, n) * v;
    beta.noalias() = q_.topRows(n).transpose() * v;
}

}  // namespace dpx
