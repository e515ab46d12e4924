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

kriging_system::kriging_system(const variogram_model& model, bool drift, int capacity, bool point_solves)
    : model_(model), drift_(drift), p_(drift ? 2 : 1), point_solves_(point_solves)
{
    const int m = std::max(capacity, 1);
    idx_.assign(static_cast<std::size_t>(m), 0);
    c_.resize(m, m);
    f_.resize(m, p_);
    if (point_solves_) {
        g_.resize(m, p_);
        av_.resize(m);
    } else {
        p_mat_.resize(m, m);
    }
    q_.resize(m, p_);
    s_inv_.resize(p_, p_);
    cv_.resize(m);
}

bool kriging_system::surely_regular(int n) const
{
    // The covariance matrix of n points at distinct positions is the
    // nugget times the identity plus a positive semi-definite matrix, so
    // its least eigenvalue is at least the nugget (less what rounding moves
    // its entries by, some n eps sill), and its 1-norm is at most n sill:
    // its reciprocal condition number in the 1-norm is at least
    // nugget / (n^1.5 sill). The factor's estimate of it is never below
    // that, as it estimates the norm of the inverse from below. Where this
    // is a hundred times singular_rcond, that estimate, which costs about
    // as much as the factor, cannot find the system singular.
    const double size = static_cast<double>(n);
    return model_.nugget > (100.0 * singular_rcond * size * std::sqrt(size) + 8.0 * size * 1.2e-16) * model_.sill();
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
            const double dx = pts.x[ia] - pts.x[ib], dy = pts.y[ia] - pts.y[ib];
            const double h = std::sqrt(dx * dx + dy * dy);
            c(a, b) = c(b, a) = model_.covariance(h);
        }
        double f[2];
        drift_of(pts.z[ia], f);
        for (int k = 0; k < p_; ++k) f_(a, k) = f[k];
    }
    Eigen::LLT<Eigen::Ref<Eigen::MatrixXd>> llt(c);
    if (llt.info() != Eigen::Success || (!surely_regular(n) && !(llt.rcond() > singular_rcond))) {
        why = "the covariance matrix of the " + std::to_string(n) + " stations is singular";
        return false;
    }
    const auto lower = c.triangularView<Eigen::Lower>();
    auto f = f_.topRows(n);
    lower.solveInPlace(f);  // L^-1 F
    if (point_solves_) g_.topRows(n) = f;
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
    auto q = q_.topRows(n);
    q.noalias() = f * s_inv_;
    if (!point_solves_) {
        auto pm = p_mat_.topLeftCorner(n, n);
        pm.setIdentity();
        lower.solveInPlace(pm);
        lower.transpose().solveInPlace(pm);  // C^-1
        pm.noalias() -= q * f.transpose();
    }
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
        const double dx = pts.x[i] - x, dy = pts.y[i] - y;
        c(a) = model_.covariance(std::sqrt(dx * dx + dy * dy));
    }
    Eigen::Vector2d f = Eigen::Vector2d::Zero();
    drift_of(z, f.data());
    const auto fp = f.head(p_);
    Eigen::Map<Eigen::VectorXd> wv(w, n);
    if (point_solves_) {
        const auto lower = c_.topLeftCorner(n, n).triangularView<Eigen::Lower>();
        const auto g = g_.topRows(n);
        auto a = av_.head(n);
        a = c;
        lower.solveInPlace(a);  // L^-1 c
        Eigen::Vector2d mu = Eigen::Vector2d::Zero();
        mu.head(p_).noalias() = s_inv_ * (fp - g.transpose() * a);  // S^-1 r
        wv = a;
        wv.noalias() += g * mu.head(p_);
        lower.transpose().solveInPlace(wv);
        if (variance) *variance = model_.sill() - wv.dot(c) + mu.head(p_).dot(fp);
        return;
    }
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
                               Eigen::MatrixXd& wt, std::span<double> variance, row_workspace& ws) const
{
    const int n = n_;
    const Eigen::Index m = wt.rows();
    auto station = [&](int a) { return static_cast<std::size_t>(idx_[static_cast<std::size_t>(a)]); };
    if (ws.cols != m || ws.x0 != x0 || ws.dx != dx || ws.dx2.cols() != n) {
        ws.dx2.resize(m, n);
        for (int a = 0; a < n; ++a) {
            const double sx = pts.x[station(a)];
            for (Eigen::Index j = 0; j < m; ++j) {
                const double d = sx - (x0 + static_cast<double>(j) * dx);
                ws.dx2(j, a) = d * d;
            }
        }
        ws.cols = static_cast<int>(m);
        ws.x0 = x0;
        ws.dx = dx;
        ws.dy2.assign(static_cast<std::size_t>(n), 0.0);
        ws.gathered_valid = false;
        ws.f.resize(m, p_);
        ws.l.resize(m, p_);
    }

    // The stations that can reach the row: a covariance is 0 beyond a
    // spherical model's range and anywhere but at the station for a pure
    // nugget (h >= sqrt(dy2) >= range, as the kernel rounds it).
    const bool structured = model_.shape != variogram_shape::nugget && model_.partial_sill > 0;
    const bool bounded = model_.shape == variogram_shape::spherical;
    ws.active.clear();
    for (int a = 0; a < n; ++a) {
        const double d = pts.y[station(a)] - y;
        const double dy2 = d * d;
        ws.dy2[static_cast<std::size_t>(a)] = dy2;
        if (dy2 == 0.0 || (structured && (!bounded || std::sqrt(dy2) < model_.range))) ws.active.push_back(a);
    }
    const auto k = static_cast<Eigen::Index>(ws.active.size());
    if (!ws.gathered_valid || ws.gathered != ws.active) {
        ws.p_act.resize(k, n);
        ws.q_act.resize(k, p_);
        for (Eigen::Index t = 0; t < k; ++t) {
            ws.p_act.row(t) = p_mat_.row(ws.active[static_cast<std::size_t>(t)]).head(n);
            ws.q_act.row(t) = q_.row(ws.active[static_cast<std::size_t>(t)]);
        }
        ws.gathered = ws.active;
        ws.gathered_valid = true;
        ws.c.resize(m, k);
    }

    for (Eigen::Index t = 0; t < k; ++t) {
        const int a = ws.active[static_cast<std::size_t>(t)];
        const double dy2 = ws.dy2[static_cast<std::size_t>(a)];
        const double* dx2 = ws.dx2.col(a).data();
        double* c = ws.c.col(t).data();
        for (Eigen::Index j = 0; j < m; ++j) c[j] = model_.covariance(std::sqrt(dx2[j] + dy2));
    }
    for (Eigen::Index j = 0; j < m; ++j) {
        ws.f(j, 0) = 1.0;
        if (drift_) ws.f(j, 1) = (static_cast<double>(z[static_cast<std::size_t>(j)]) - z_mean_) / z_scale_;
    }
    // The drift's part, q(a, 0) + f(j, 1) q(a, 1), then the covariances'.
    for (int a = 0; a < n; ++a) {
        double* out = wt.col(a).data();
        const double q0 = q_(a, 0);
        if (drift_) {
            const double q1 = q_(a, 1);
            const double* f1 = ws.f.col(1).data();
            for (Eigen::Index j = 0; j < m; ++j) out[j] = q0 + f1[j] * q1;
        } else {
            for (Eigen::Index j = 0; j < m; ++j) out[j] = q0;
        }
    }
    if (k > 0) wt.noalias() += ws.c * ws.p_act;
    if (!variance.empty()) {
        ws.l.noalias() = ws.f * s_inv_;
        ws.l = -ws.l;
        if (k > 0) ws.l.noalias() += ws.c * ws.q_act;
        const double sill = model_.sill();
        for (Eigen::Index j = 0; j < m; ++j) {
            double wc = 0;
            for (Eigen::Index t = 0; t < k; ++t) wc += wt(j, ws.active[static_cast<std::size_t>(t)]) * ws.c(j, t);
            variance[static_cast<std::size_t>(j)] = sill - wc - ws.l.row(j).dot(ws.f.row(j));
        }
    }
}

void kriging_system::leave_one_out(const kriging_points& pts, std::span<double> estimate, std::span<double> sd) const
{
    const int n = n_;
    Eigen::VectorXd v(n);
    for (int a = 0; a < n; ++a) v(a) = pts.v[static_cast<std::size_t>(idx_[static_cast<std::size_t>(a)])];
    const auto p = p_mat_.topLeftCorner(n, n);
    const Eigen::VectorXd pv = p * v;
    double largest = 0;
    for (int a = 0; a < n; ++a) largest = std::max(largest, std::fabs(p(a, a)));
    for (int a = 0; a < n; ++a) {
        const double paa = p(a, a);
        const bool clear = paa > 1e-10 * largest;
        estimate[static_cast<std::size_t>(a)] = clear ? v(a) - pv(a) / paa : std::numeric_limits<double>::quiet_NaN();
        // The kriging variance of the others' estimate of the station: P is
        // the top left of the inverse of the bordered system, whose a-th
        // diagonal element is the reciprocal of that variance.
        if (!sd.empty())
            sd[static_cast<std::size_t>(a)] = clear ? 1.0 / std::sqrt(paa) : std::numeric_limits<double>::quiet_NaN();
    }
}

void kriging_system::weigh_block(std::span<const double> cbar, const double* fbar, double cbb, double* w,
                                 double* variance) const
{
    const int n = n_;
    const Eigen::Map<const Eigen::VectorXd> c(cbar.data(), n);
    Eigen::Vector2d f = Eigen::Vector2d::Zero();
    for (int k = 0; k < p_; ++k) f(k) = fbar[k];
    const auto fp = f.head(p_);
    Eigen::Map<Eigen::VectorXd> wv(w, n);
    wv.noalias() = p_mat_.topLeftCorner(n, n) * c;
    wv.noalias() += q_.topRows(n) * fp;
    if (variance) {
        Eigen::Vector2d mu = Eigen::Vector2d::Zero();
        mu.head(p_).noalias() = q_.topRows(n).transpose() * c;
        mu.head(p_).noalias() -= s_inv_ * fp;
        *variance = cbb - wv.dot(c) - mu.head(p_).dot(fp);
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
