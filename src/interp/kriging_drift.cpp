// kriging_drift: kriging with the trend on elevation and position that
// leave-one-out chooses for the class (drift.cpp). The variogram is fitted
// to the residuals from the trend's least-squares fit; the residuals are
// kriged by ordinary kriging, by kriging's own steps (stations at one
// position merged, one system of all stations or one per neighbourhood);
// the trend is added back at the point with its covariates held within the
// stations' range.
//
// Over one system of all stations this is universal kriging with the trend
// as drift: the coefficients by generalised least squares under the
// residuals' variogram, the residuals from them kriged (ordinary kriging of
// such residuals is simple kriging, and trend plus simple kriging of the
// residuals is universal kriging: Hengl, Heuvelink & Rossiter 2007).
// Generalised, not ordinary, least squares: stations close together count
// as the one piece of information they nearly are. Fitted by ordinary least
// squares instead, the trend on elevation alone fares clearly worse in
// leave-one-out on real surveys in watershed-sized areas (where kriging with
// elevation as external drift, the same as that trend fitted so, is better).
// Kriged by neighbourhoods, over more stations, the coefficients are the
// least-squares ones (generalised ones would need the covariance matrix of
// every station inverted, cubic in their number): regression kriging, the
// trend fitted once. Not universal kriging by neighbourhoods, which would
// fit up to four coefficients anew from each point's few dozen nearest
// stations, nor the trend PRESS judged.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <Eigen/Cholesky>

#include "interp/drift.h"
#include "interp/threads.h"

namespace dpx {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct kriging_drift_state : drift_state {
    /// The ordinary kriging of the residuals from the trend: its stations
    /// those of the class with the residuals for values.
    class_method::impl residuals;
    /// The covariance of the trend's coefficients, B C B' with B their
    /// weights (drift_fit::coefficient_of) and C the covariance of the
    /// residuals as their variogram has it: with the weights w of the
    /// kriging of the residuals and d = f - F'w (drift_fit::add_trend), the
    /// estimate's error variance is the kriging variance of the residuals
    /// plus d' V d (the cross term vanishes, as w sums to 1).
    Eigen::Matrix4d trend_variance = Eigen::Matrix4d::Zero();
    bool generalised = false;  // the coefficients by generalised least squares

    std::vector<double> left_out(const class_method::impl& p, std::span<const fold_trend> folds) const override;
};

const kriging_drift_state& state_of(const class_method::impl& p)
{
    return static_cast<const kriging_drift_state&>(*p.own_state);
}

using matrix = Eigen::MatrixXd;

/// The covariance matrix of the kriging points of `r`, as kriged.
matrix point_covariance(const class_method::impl& r)
{
    const auto n = static_cast<Eigen::Index>(r.kp.size());
    matrix c(n, n);
    for (Eigen::Index a = 0; a < n; ++a)
        for (Eigen::Index b = 0; b <= a; ++b)
            c(a, b) = c(b, a) = r.used_model.covariance(
                std::hypot(r.kp.x[static_cast<std::size_t>(a)] - r.kp.x[static_cast<std::size_t>(b)],
                           r.kp.y[static_cast<std::size_t>(a)] - r.kp.y[static_cast<std::size_t>(b)]));
    return c;
}

/// Per kriging point of `r` the mean of its stations' `of`.
template <class T, class fn>
std::vector<T> point_means(const class_method::impl& r, fn of)
{
    std::vector<T> out(r.kp.size());
    for (std::size_t g = 0; g < out.size(); ++g) {
        const int b = r.group_start[g], e = r.group_start[g + 1];
        T sum = of(static_cast<std::size_t>(r.group_member[static_cast<std::size_t>(b)]));
        for (int m = b + 1; m < e; ++m) sum += of(static_cast<std::size_t>(r.group_member[static_cast<std::size_t>(m)]));
        out[g] = sum / static_cast<double>(e - b);
    }
    return out;
}

/// The trend's coefficients by generalised least squares over the kriging
/// points (the means of the stations at one position), each point's weight
/// shared among its stations; false when its system is singular.
bool generalised_fit(const class_method::impl& p, kriging_drift_state& s)
{
    const class_method::impl& r = s.residuals;
    drift_fit& f = s.fit;
    const int m = f.terms;
    const auto n = static_cast<Eigen::Index>(r.kp.size());
    const Eigen::LLT<matrix> llt(point_covariance(r));
    if (llt.info() != Eigen::Success) return false;
    const std::vector<Eigen::Vector4d> rows = point_means<Eigen::Vector4d>(r, [&](std::size_t k) { return f.design[k]; });
    const std::vector<double> v = point_means<double>(r, [&](std::size_t k) { return p.st[k].value; });
    matrix fm(n, m);
    for (Eigen::Index g = 0; g < n; ++g) fm.row(g) = rows[static_cast<std::size_t>(g)].head(m).transpose();
    const matrix mf = llt.solve(fm);  // C^-1 F
    const Eigen::LLT<matrix> sl(fm.transpose() * mf);
    if (sl.info() != Eigen::Success || !(sl.rcond() > 1e-13)) return false;
    const matrix b = sl.solve(mf.transpose());  // m x n: (F' C^-1 F)^-1 F' C^-1
    for (Eigen::Index g = 0; g < n; ++g) {
        const int first = r.group_start[static_cast<std::size_t>(g)], end = r.group_start[static_cast<std::size_t>(g) + 1];
        for (int i = first; i < end; ++i) {
            Eigen::Vector4d& c = f.coefficient_of[static_cast<std::size_t>(r.group_member[static_cast<std::size_t>(i)])];
            c.setZero();
            c.head(m) = b.col(g) / (end - first);
        }
    }
    f.beta.setZero();
    f.beta.head(m) = b * Eigen::Map<const Eigen::VectorXd>(v.data(), n);
    f.set_gradients();
    return true;
}

bool prepare_kriging_drift(class_method::impl& p)
{
    auto s = std::make_unique<kriging_drift_state>();
    s->fit = fit_drift(p);
    class_method::impl& r = s->residuals;
    r.kind = method::kriging;
    r.options = p.options;
    r.options.label.clear();
    r.st = p.st;
    r.valued = p.valued;
    const auto residuals_from = [&](const drift_fit& f) {
        for (int k : p.valued) {
            const auto i = static_cast<std::size_t>(k);
            r.st[i].value = p.st[i].value - f.design[i].dot(f.beta);
        }
    };
    residuals_from(s->fit);
    if (!kriging_steps.prepare(r)) {
        // "kriging: why", said as this method's
        const std::size_t colon = r.problem.find(": ");
        return p.fail(colon == std::string::npos ? r.problem : r.problem.substr(colon + 2));
    }
    p.warnings.insert(p.warnings.end(), r.warnings.begin(), r.warnings.end());
    p.vfit = r.vfit;
    p.used_model = r.used_model;
    p.zero_sd = r.zero_sd;
    if (s->fit.terms > 1) {
        s->generalised = r.global && generalised_fit(p, *s);
        if (s->generalised) {
            // what the residuals' kriging estimates from: the residuals from these coefficients
            residuals_from(s->fit);
            r.kp.v = point_means<double>(r, [&](std::size_t k) { return r.st[k].value; });
        }
        // B C B' over the pairs of stations with a value.
        const std::vector<Eigen::Vector4d>& b = s->fit.coefficient_of;
        Eigen::Matrix4d v = Eigen::Matrix4d::Zero();
        const double sill = r.used_model.sill();
        for (std::size_t i = 0; i < p.valued.size(); ++i) {
            const auto a = static_cast<std::size_t>(p.valued[i]);
            Eigen::Vector4d t = Eigen::Vector4d::Zero();
            for (std::size_t j = 0; j < i; ++j) {
                const auto c = static_cast<std::size_t>(p.valued[j]);
                t += r.used_model.covariance(std::hypot(p.st[a].x - p.st[c].x, p.st[a].y - p.st[c].y)) * b[c];
            }
            v.noalias() += b[a] * t.transpose() + t * b[a].transpose() + sill * b[a] * b[a].transpose();
        }
        s->trend_variance = v;
    }
    p.scratch = r.make_scratch();
    p.drift = s->fit.trend;
    p.has_drift = true;
    p.own_state = std::move(s);
    return true;
}

std::vector<double> kriging_drift_state::left_out(const class_method::impl& p, std::span<const fold_trend> folds) const
{
    std::vector<double> out(p.st.size(), nan);
    const class_method::impl& r = residuals;
    const std::size_t points = r.kp.size();
    const auto station_of = [&](std::size_t g) {
        return static_cast<std::size_t>(r.group_member[static_cast<std::size_t>(r.group_start[g])]);
    };
    if (r.global) {
        // Universal kriging of each station from the others, with the
        // variogram and the trend's form kept, from the system of all
        // (Dubrule 1983): v_a - (P v)_a / P_aa with P = M - M F S^-1 F' M,
        // M = C^-1, S = F' M F; then the trend moved from the station's
        // covariates to them held within the others' range, by the others'
        // generalised least-squares coefficients (S and F' M v without the
        // station: S - g g' / M_aa and F' M v - g (M v)_a / M_aa, g = F' M e_a).
        // Not with stations merged at one position.
        if (r.group_member.size() + 1 != r.group_start.size()) return out;
        const auto n = static_cast<Eigen::Index>(points);
        const Eigen::LLT<matrix> llt(point_covariance(r));
        if (llt.info() != Eigen::Success) return out;
        const matrix c_inv = llt.solve(matrix::Identity(n, n));
        Eigen::VectorXd v(n);
        for (Eigen::Index g = 0; g < n; ++g) v(g) = p.st[station_of(static_cast<std::size_t>(g))].value;
        const Eigen::VectorXd mv = c_inv * v;
        for (std::size_t t = 0; t < drift_terms_count; ++t) {
            const auto terms = static_cast<drift_terms>(t);
            if (std::none_of(folds.begin(), folds.end(), [&](const fold_trend& f) { return f.ok && f.terms == terms; }))
                continue;
            const int cols = drift_columns(terms);
            matrix f(n, cols);
            for (Eigen::Index g = 0; g < n; ++g)
                f.row(g) = drift_row(terms, fit.scaled[station_of(static_cast<std::size_t>(g))]).head(cols).transpose();
            const matrix mf = c_inv * f;
            const matrix s = f.transpose() * mf;
            const Eigen::LLT<matrix> sl(s);
            if (sl.info() != Eigen::Success) continue;
            const Eigen::VectorXd fmv = f.transpose() * mv;
            const Eigen::VectorXd pv = mv - mf * sl.solve(fmv);
            Eigen::VectorXd paa(n);
            for (Eigen::Index a = 0; a < n; ++a) paa(a) = c_inv(a, a) - mf.row(a).dot(sl.solve(mf.row(a).transpose()));
            const double largest = paa.cwiseAbs().maxCoeff();
            for (Eigen::Index a = 0; a < n; ++a) {
                const std::size_t k = station_of(static_cast<std::size_t>(a));
                const fold_trend& fold = folds[k];
                if (!fold.ok || fold.terms != terms || !(paa(a) > 1e-10 * largest)) continue;
                const Eigen::VectorXd g = mf.row(a).transpose();
                const double maa = c_inv(a, a);
                const Eigen::LLT<matrix> without(s - g * g.transpose() / maa);
                if (without.info() != Eigen::Success) continue;
                const Eigen::VectorXd beta = without.solve(fmv - g * (mv(a) / maa));
                const Eigen::VectorXd moved = fold.held.head(cols) - f.row(a).transpose();
                out[k] = v(a) - pv(a) / paa(a) + moved.dot(beta);
            }
        }
        return out;
    }
    // By neighbourhoods: each point that stands alone kriged from its
    // nearest others, as the others' own kriging of their residuals would
    // (kriging_method.cpp does the same for the values alone); the weights
    // sum to 1, so the trend enters by the weighed covariates, with the
    // others' least-squares coefficients.
    if (!r.neighbourhoods || !(r.vfit.model.sill() > 0) ||
        static_cast<int>(points) - 1 <= std::max(r.options.global_limit, 1))
        return out;
    const std::vector<double> value = point_means<double>(r, [&](std::size_t k) { return p.st[k].value; });
    const auto k = static_cast<std::size_t>(std::max(r.options.neighbours, 1));
    kriging_system local(r.used_model, false, static_cast<int>(k));
    std::vector<std::uint32_t> index(k + 1);
    std::vector<double> d2(k + 1), w(k);
    std::vector<int> members;
    members.reserve(k);
    std::string why;
    for (std::size_t g = 0; g < points; ++g) {
        if (r.group_start[g + 1] - r.group_start[g] != 1) continue;
        const fold_trend& fold = folds[station_of(g)];
        if (!fold.ok) continue;
        const std::size_t found = r.neighbourhoods->nearest(r.kp.x[g], r.kp.y[g], k + 1, index.data(), d2.data());
        members.clear();
        for (std::size_t i = 0; i < found && members.size() < k; ++i)
            if (index[i] != g) members.push_back(static_cast<int>(index[i]));
        std::sort(members.begin(), members.end());
        if (!local.factor(r.kp, members, why)) continue;
        local.weigh(r.kp, r.kp.x[g], r.kp.y[g], r.kp.z[g], w.data(), nullptr);
        double sum = 0;
        Eigen::Vector4d weighed = Eigen::Vector4d::Zero();
        for (std::size_t i = 0; i < members.size(); ++i) {
            const auto h = static_cast<std::size_t>(members[i]);
            sum += w[i] * value[h];
            const int b = r.group_start[h], e = r.group_start[h + 1];
            for (int j = b; j < e; ++j)
                weighed += w[i] / (e - b) * drift_row(fold.terms, fit.scaled[static_cast<std::size_t>(r.group_member[static_cast<std::size_t>(j)])]);
        }
        out[station_of(g)] = sum + (fold.held - weighed).dot(fold.beta);
    }
    return out;
}

/// The standard deviation of an estimate whose residuals' kriging has
/// standard deviation `sd` and whose weights added d (add_trend).
double with_trend(const class_method::impl& p, const kriging_drift_state& s, double sd, const Eigen::Vector4d& d)
{
    if (p.zero_sd) return 0.0;
    return std::sqrt(sd * sd + std::max(0.0, d.dot(s.trend_variance * d)));
}

point_estimate weigh_kriging_drift(const class_method::impl& p, double x, double y, double z, std::span<double> w,
                                   std::string* why, weigh_scratch& scratch)
{
    const kriging_drift_state& s = state_of(p);
    // A scratch made for this method's own (empty) system: the residuals'.
    if (scratch.group_w.size() != s.residuals.kp.size()) scratch = s.residuals.make_scratch();
    point_estimate e = kriging_steps.weigh_point(s.residuals, x, y, z, w, why, scratch);
    if (!e.ok) return e;
    if (s.fit.terms > 1) e.sd = with_trend(p, s, e.sd, s.fit.add_trend(p, s.fit.row(x, y, z), w));
    return p.estimate(w, e);
}

/// Over one system of all stations: the residuals' weights a row at a
/// time by kriging's steps, then the trend added to them.
bool kriging_drift_rows(const class_method::impl& p, const grid_points& g, std::span<const float> elevation,
                        weight_grid& w, std::span<float> sd)
{
    const kriging_drift_state& s = state_of(p);
    if (!kriging_steps.weigh_rows(s.residuals, g, {}, w, sd)) return false;
    if (s.fit.terms == 1) return true;
    const auto cols = static_cast<std::size_t>(g.cols);
    const auto plane = static_cast<std::size_t>(g.rows) * cols;
    auto add_rows = [&](int first, int last) {
        std::vector<Eigen::Vector4d> d(cols);
        for (int r = first; r <= last; ++r) {
            const std::size_t row0 = static_cast<std::size_t>(r - 1) * cols;
            const double y = g.y0 + (r - 1) * g.dy;
            for (std::size_t c = 0; c < cols; ++c)
                d[c] = s.fit.row(g.x0 + static_cast<double>(c) * g.dx, y, elevation.empty() ? nan : elevation[row0 + c]);
            for (int k : p.valued) {
                const float* wk = &w.data[static_cast<std::size_t>(k) * plane + row0];
                const Eigen::Vector4d& fk = s.fit.design[static_cast<std::size_t>(k)];
                for (std::size_t c = 0; c < cols; ++c) d[c] -= static_cast<double>(wk[c]) * fk;
            }
            if (!sd.empty())
                for (std::size_t c = 0; c < cols; ++c) sd[row0 + c] = static_cast<float>(with_trend(p, s, sd[row0 + c], d[c]));
            for (int k : p.valued) {
                float* wk = &w.data[static_cast<std::size_t>(k) * plane + row0];
                const Eigen::Vector4d& bk = s.fit.coefficient_of[static_cast<std::size_t>(k)];
                for (std::size_t c = 0; c < cols; ++c) wk[c] = static_cast<float>(wk[c] + bk.dot(d[c]));
            }
        }
    };
    on_two_threads(g.rows, plane * p.valued.size(), add_rows);
    return true;
}

/// Without the standard deviation, over one system of all stations: the
/// residuals' estimates by kriging's steps, the trend added.
bool kriging_drift_estimate_rows(const class_method::impl& p, const grid_points& g, std::span<const float> elevation,
                                 std::span<float> values, std::span<float> sd)
{
    const kriging_drift_state& s = state_of(p);
    if (!sd.empty() || !kriging_steps.estimate_rows(s.residuals, g, {}, values, {})) return false;
    const auto cols = static_cast<std::size_t>(g.cols);
    for (int r = 1; r <= g.rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) {
            const std::size_t i = static_cast<std::size_t>(r - 1) * cols + c;
            const double trend = s.fit.row(g.x0 + static_cast<double>(c) * g.dx, g.y0 + (r - 1) * g.dy,
                                           elevation.empty() ? nan : elevation[i])
                                     .dot(s.fit.beta);
            values[i] = static_cast<float>(values[i] + trend);
        }
    return true;
}

void kriging_drift_made_of(const class_method::impl& p, std::vector<std::uint64_t>& made)
{
    const kriging_drift_state& s = state_of(p);
    kriging_steps.made_of(s.residuals, made);
    made.push_back(static_cast<std::uint64_t>(p.drift.terms));
    made.push_back(s.generalised ? 1 : 0);
}

}  // namespace

const method_steps kriging_drift_steps{.prepare = prepare_kriging_drift,
                                       .weigh_point = weigh_kriging_drift,
                                       .weigh_rows = kriging_drift_rows,
                                       .estimate_rows = kriging_drift_estimate_rows,
                                       .made_of = kriging_drift_made_of,
                                       .leave_one_out = drift_method_leave_one_out};

}  // namespace dpx
