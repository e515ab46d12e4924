// The trend of the drift methods: every trend of drift_terms the stations
// allow fitted by least squares, the one of least leave-one-out error
// (PRESS, from the hat matrix) kept; a point's covariates held within the
// stations' range; and the leave-one-out of a drift method, where the trend
// is chosen and fitted anew without each station from the fits on all of
// them (the leave-two-out residuals of each trend give its PRESS without the
// station).
#include "interp/drift.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Cholesky>

namespace dpx {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

/// The covariates of a trend: 0 elevation, 1 easting, 2 northing.
struct candidate {
    int q;
    std::array<int, 3> covariate;
};
/// Each trend of drift_terms, in its order.
constexpr candidate candidates[drift_terms_count] = {{0, {}},     {1, {0}},       {2, {0, 1}},
                                                     {2, {0, 2}}, {3, {0, 1, 2}}, {2, {1, 2}}};

/// A covariate whose variance inflation factor is above this is taken as
/// collinear with the others of its trend, its coefficient not to be told
/// apart from theirs (the rule of thumb of Marquardt 1970, Kutner et al.
/// 2005).
constexpr double most_inflation = 10.0;

/// The stations a trend of q covariates needs: three per covariate and one
/// more, so that every fold of the leave-one-out that judges it keeps three
/// stations per covariate, above the two per covariate found enough for
/// least-squares coefficients (Austin & Steyerberg 2015); the same four for
/// a trend on elevation as detrended_idw's. The mean alone needs two.
int least_stations(int q) { return q == 0 ? 2 : 3 * q + 1; }

using small_matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor, 4, 4>;

/// The design row of trend `c` at covariates `x` (centred and scaled).
Eigen::Vector4d design_row(const candidate& c, const std::array<double, 3>& x)
{
    Eigen::Vector4d r = Eigen::Vector4d::Zero();
    r(0) = 1.0;
    for (int i = 0; i < c.q; ++i) r(1 + i) = x[static_cast<std::size_t>(c.covariate[static_cast<std::size_t>(i)])];
    return r;
}

/// Whether `n` stations whose covariates (centred and scaled as `f`'s) have
/// the centred cross-products `s` allow trend `c`: enough of them, each of
/// its covariates with a spread (a standard deviation above 1e-9 of its
/// size, as kriging's drift has it), none collinear with the others.
bool allows(const drift_fit& f, const candidate& c, int n, const Eigen::Matrix3d& s)
{
    if (n < least_stations(c.q)) return false;
    if (c.q == 0) return true;
    small_matrix sub(c.q, c.q);
    for (int i = 0; i < c.q; ++i)
        for (int j = 0; j < c.q; ++j)
            sub(i, j) = s(c.covariate[static_cast<std::size_t>(i)], c.covariate[static_cast<std::size_t>(j)]);
    for (int i = 0; i < c.q; ++i) {
        const auto k = static_cast<std::size_t>(c.covariate[static_cast<std::size_t>(i)]);
        const double sd = std::sqrt(std::max(sub(i, i), 0.0) / n) * f.scale[k];
        if (!(sd > 1e-9 * std::max(1.0, std::fabs(f.centre[k])))) return false;
    }
    if (c.q == 1) return true;
    const Eigen::LLT<small_matrix> llt(sub);
    if (llt.info() != Eigen::Success) return false;
    const small_matrix inverse = llt.solve(small_matrix::Identity(c.q, c.q));
    for (int i = 0; i < c.q; ++i)
        if (!(sub(i, i) * inverse(i, i) <= most_inflation)) return false;
    return true;
}

/// One trend fitted by least squares to the stations with a value (in the
/// order of p.valued): its rows F_i, A = (F'F)^-1, A F_i, the residuals e_i
/// and the leverages h_i = F_i' A F_i.
struct trend_fit {
    bool fitted = false;  // F'F could be inverted
    Eigen::Matrix4d a = Eigen::Matrix4d::Zero();
    Eigen::Vector4d beta = Eigen::Vector4d::Zero();
    std::vector<Eigen::Vector4d> rows, rows_a;
    std::vector<double> e, h;
    double press = inf;  // sum of (e_i / (1 - h_i))^2
    double sse = 0;
};

trend_fit fit_trend(const candidate& c, const std::vector<std::array<double, 3>>& x, const std::vector<double>& v)
{
    trend_fit t;
    const int m = c.q + 1;
    const std::size_t n = x.size();
    if (n < static_cast<std::size_t>(m)) return t;
    Eigen::Matrix4d ff = Eigen::Matrix4d::Zero();
    Eigen::Vector4d fv = Eigen::Vector4d::Zero();
    t.rows.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        t.rows[i] = design_row(c, x[i]);
        ff.noalias() += t.rows[i] * t.rows[i].transpose();
        fv += t.rows[i] * v[i];
    }
    const Eigen::LLT<small_matrix> llt(ff.topLeftCorner(m, m));
    if (llt.info() != Eigen::Success || !(llt.rcond() > 1e-13)) return t;
    t.a.topLeftCorner(m, m) = llt.solve(small_matrix::Identity(m, m));
    t.beta = t.a * fv;
    t.fitted = true;
    t.rows_a.resize(n);
    t.e.resize(n);
    t.h.resize(n);
    t.press = 0;
    for (std::size_t i = 0; i < n; ++i) {
        t.rows_a[i] = t.a * t.rows[i];
        t.h[i] = t.rows[i].dot(t.rows_a[i]);
        t.e[i] = v[i] - t.rows[i].dot(t.beta);
        t.sse += t.e[i] * t.e[i];
        const double r = t.e[i] / (1.0 - t.h[i]);
        t.press = t.h[i] < 1.0 ? t.press + r * r : inf;
    }
    return t;
}

/// The PRESS of fit `t` without station i (of p.valued): the residual of
/// each other station j from the fit without i and j is
/// ((1 - h_ii) e_j + h_ij e_i) / ((1 - h_jj)(1 - h_ii) - h_ij^2). Infinite
/// once it passes `bound` (that of another trend: it cannot be the least).
double press_without(const trend_fit& t, std::size_t i, double bound)
{
    const double ri = 1.0 - t.h[i];
    double press = 0;
    for (std::size_t j = 0; j < t.e.size(); ++j) {
        if (j == i) continue;
        const double hij = t.rows_a[j].dot(t.rows[i]);
        const double den = (1.0 - t.h[j]) * ri - hij * hij;
        if (!(den > 0)) return inf;
        const double r = (ri * t.e[j] + hij * t.e[i]) / den;
        press += r * r;
        if (press > bound) return inf;
    }
    return press;
}

/// The covariates (centred and scaled) and values of the stations with a
/// value, in the order of p.valued, and their centred cross-products.
struct fit_data {
    std::vector<std::array<double, 3>> x;
    std::vector<double> v;
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    Eigen::Matrix3d s = Eigen::Matrix3d::Zero();
};

fit_data data_of(const class_method::impl& p, const drift_fit& f)
{
    fit_data d;
    for (int k : p.valued) {
        d.x.push_back(f.scaled[static_cast<std::size_t>(k)]);
        d.v.push_back(p.st[static_cast<std::size_t>(k)].value);
    }
    const auto n = static_cast<double>(d.x.size());
    for (const auto& x : d.x) d.mean += Eigen::Vector3d(x[0], x[1], x[2]) / n;
    for (const auto& x : d.x) {
        const Eigen::Vector3d c = Eigen::Vector3d(x[0], x[1], x[2]) - d.mean;
        d.s.noalias() += c * c.transpose();
    }
    return d;
}

/// The trend chosen: the least PRESS among those allowed, the simpler on a
/// tie, none when no other is allowed (`press` of each, infinite for one
/// not allowed).
std::size_t choose(const std::array<double, drift_terms_count>& press)
{
    std::size_t best = 0;
    for (std::size_t c = 1; c < drift_terms_count; ++c)
        if (press[c] < press[best]) best = c;
    return best;
}

}  // namespace

Eigen::Vector4d drift_row(drift_terms t, const std::array<double, 3>& x)
{
    return design_row(candidates[static_cast<std::size_t>(t)], x);
}

int drift_columns(drift_terms t) { return candidates[static_cast<std::size_t>(t)].q + 1; }

std::string_view drift_terms_name(drift_terms t)
{
    switch (t) {
    case drift_terms::none:
        return "none";
    case drift_terms::elevation:
        return "elevation";
    case drift_terms::elevation_easting:
        return "elevation and easting";
    case drift_terms::elevation_northing:
        return "elevation and northing";
    case drift_terms::elevation_position:
        return "elevation, easting and northing";
    case drift_terms::position:
        return "easting and northing";
    }
    return "none";
}

Eigen::Vector4d drift_fit::row(double x, double y, double z, const std::array<double, 3>& lo,
                               const std::array<double, 3>& hi) const
{
    const std::array<double, 3> raw{z, x, y};
    std::array<double, 3> held{};
    for (std::size_t j = 0; j < 3; ++j)
        held[j] = ((raw[j] < lo[j] ? lo[j] : raw[j] > hi[j] ? hi[j] : raw[j]) - centre[j]) / scale[j];
    return drift_row(trend.terms, held);
}

Eigen::Vector4d drift_fit::add_trend(const class_method::impl& p, const Eigen::Vector4d& f, std::span<double> w) const
{
    Eigen::Vector4d d = f;
    for (int k : p.valued) d -= w[static_cast<std::size_t>(k)] * design[static_cast<std::size_t>(k)];
    for (int k : p.valued) w[static_cast<std::size_t>(k)] += coefficient_of[static_cast<std::size_t>(k)].dot(d);
    return d;
}

void drift_fit::set_gradients()
{
    const candidate& c = candidates[static_cast<std::size_t>(trend.terms)];
    trend.per_elevation = trend.per_easting = trend.per_northing = 0;
    for (int i = 0; i < c.q; ++i) {
        const auto j = static_cast<std::size_t>(c.covariate[static_cast<std::size_t>(i)]);
        (j == 0 ? trend.per_elevation : j == 1 ? trend.per_easting : trend.per_northing) = beta(1 + i) / scale[j];
    }
}

drift_fit fit_drift(const class_method::impl& p)
{
    drift_fit f;
    const std::size_t n = p.valued.size();
    f.design.assign(p.st.size(), Eigen::Vector4d::Zero());
    f.scaled.assign(p.st.size(), {0.0, 0.0, 0.0});
    f.coefficient_of.assign(p.st.size(), Eigen::Vector4d::Zero());
    if (n == 0) return f;
    const auto raw = [&](int k, std::size_t j) {
        const station_point& s = p.st[static_cast<std::size_t>(k)];
        return j == 0 ? s.elevation : j == 1 ? s.x : s.y;
    };
    for (std::size_t j = 0; j < 3; ++j) {
        double mean = 0;
        f.low[j] = f.high[j] = raw(p.valued.front(), j);
        for (int k : p.valued) {
            mean += raw(k, j);
            f.low[j] = std::min(f.low[j], raw(k, j));
            f.high[j] = std::max(f.high[j], raw(k, j));
        }
        mean /= static_cast<double>(n);
        double ss = 0;
        for (int k : p.valued) ss += (raw(k, j) - mean) * (raw(k, j) - mean);
        const double sd = std::sqrt(ss / static_cast<double>(n));
        f.centre[j] = std::isfinite(mean) ? mean : 0.0;
        f.scale[j] = sd > 0 && std::isfinite(sd) ? sd : 1.0;
        for (int k : p.valued)
            f.scaled[static_cast<std::size_t>(k)][j] = (raw(k, j) - f.centre[j]) / f.scale[j];
    }
    const fit_data d = data_of(p, f);
    std::array<trend_fit, drift_terms_count> fits;
    f.trend.press.fill(inf);
    for (std::size_t c = 0; c < drift_terms_count; ++c) {
        // the mean is fitted even when it is not judged: it is the trend then
        const bool allowed = allows(f, candidates[c], static_cast<int>(n), d.s);
        if (c > 0 && !allowed) continue;
        fits[c] = fit_trend(candidates[c], d.x, d.v);
        if (allowed && fits[c].fitted) f.trend.press[c] = fits[c].press;
    }
    const std::size_t best = choose(f.trend.press);
    const candidate& c = candidates[best];
    const trend_fit& t = fits[best];
    f.trend.terms = static_cast<drift_terms>(best);
    f.trend.n = static_cast<int>(n);
    f.terms = c.q + 1;
    f.beta = t.beta;
    f.set_gradients();
    f.coefficient_of.assign(p.st.size(), Eigen::Vector4d::Zero());
    for (std::size_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(p.valued[i]);
        f.design[k] = t.rows[i];
        f.coefficient_of[k] = t.rows_a[i];
    }
    return f;
}

std::vector<double> class_method::drift_leave_one_out() const
{
    const impl& p = *p_;
    if (!ok() || !p.has_drift || !p.own_state) return {};
    const auto& state = static_cast<const drift_state&>(*p.own_state);
    const drift_fit& f = state.fit;
    const std::size_t n = p.valued.size();
    std::vector<drift_fold> folds(p.st.size());
    if (n < 2) return std::vector<double>(p.st.size(), nan);
    const fit_data d = data_of(p, f);
    std::array<trend_fit, drift_terms_count> fits;
    for (std::size_t c = 0; c < drift_terms_count; ++c)
        if (c == 0 || static_cast<int>(n) - 1 >= least_stations(candidates[c].q))
            fits[c] = fit_trend(candidates[c], d.x, d.v);

    // The others' range of each covariate: the stations' own, but for a
    // station alone at an end of it.
    const auto raw = [&](std::size_t k) {
        const station_point& s = p.st[k];
        return std::array<double, 3>{s.elevation, s.x, s.y};
    };
    std::array<double, 3> next_low = f.high, next_high = f.low;
    std::array<int, 3> at_low{}, at_high{};
    for (int k : p.valued)
        for (std::size_t j = 0; j < 3; ++j) {
            const double r = raw(static_cast<std::size_t>(k))[j];
            if (r == f.low[j]) ++at_low[j];
            else next_low[j] = std::min(next_low[j], r);
            if (r == f.high[j]) ++at_high[j];
            else next_high[j] = std::max(next_high[j], r);
        }

    const double shrink = static_cast<double>(n) / static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(p.valued[i]);
        // The cross-products of the covariates without station i, the
        // trends they allow and the PRESS of each without it.
        const Eigen::Vector3d off = Eigen::Vector3d(d.x[i][0], d.x[i][1], d.x[i][2]) - d.mean;
        const Eigen::Matrix3d s = d.s - shrink * off * off.transpose();
        std::array<double, drift_terms_count> press;
        press.fill(inf);
        // The trend chosen on all stations first: most often it is the
        // least without one of them too, and the others stop on passing it.
        const auto chosen = static_cast<std::size_t>(f.trend.terms);
        const auto allowed = [&](std::size_t c) {
            return fits[c].fitted && allows(f, candidates[c], static_cast<int>(n) - 1, s);
        };
        if (allowed(chosen)) press[chosen] = press_without(fits[chosen], i, inf);
        for (std::size_t c = 0; c < drift_terms_count; ++c)
            if (c != chosen && allowed(c)) press[c] = press_without(fits[c], i, press[chosen]);
        const std::size_t best = choose(press);
        const trend_fit& t = fits[best];
        if (!t.fitted || !(t.h[i] < 1.0)) continue;
        drift_fold& fold = folds[k];
        fold.ok = true;
        fold.terms = static_cast<drift_terms>(best);
        fold.beta = t.beta - t.rows_a[i] * (t.e[i] / (1.0 - t.h[i]));
        const std::array<double, 3> at = raw(k);
        std::array<double, 3> held{};
        for (std::size_t j = 0; j < 3; ++j) {
            const double lo = at[j] == f.low[j] && at_low[j] == 1 ? next_low[j] : f.low[j];
            const double hi = at[j] == f.high[j] && at_high[j] == 1 ? next_high[j] : f.high[j];
            held[j] = ((at[j] < lo ? lo : at[j] > hi ? hi : at[j]) - f.centre[j]) / f.scale[j];
        }
        fold.held = design_row(candidates[best], held);
    }
    return state.left_out(p, folds);
}

loo_result drift_method_leave_one_out(method m, std::span<const station_point> stations, const method_options& options)
{
    loo_result r;
    r.kind = m;
    r.estimate.assign(stations.size(), nan);
    method_options o = options;
    {
        const class_method all(m, stations, options);
        if (!all.ok()) {
            r.problem = all.problem();
            return r;
        }
        if (all.drift()) r.drift = *all.drift();
        if (all.variogram()) {
            r.variogram = *all.variogram();
            o.variogram = r.variogram->model;
        }
        const std::vector<double> closed = all.drift_leave_one_out();
        std::copy(closed.begin(), closed.end(), r.estimate.begin());
    }
    r.ok = true;
    r.sd.assign(stations.size(), nan);
    // The closed form gives the estimates, not their standard deviations:
    // those of the method prepared on the others, where the stations make
    // one kriging system (a preparation per station is then cheap); by
    // neighbourhoods they are not given.
    int valued = 0;
    for (const station_point& st : stations) valued += has_value(st.value);
    if (valued <= std::max(o.global_limit, 1)) {
        std::vector<station_point> others(stations.begin(), stations.end());
        std::vector<double> w(stations.size());
        for (std::size_t k = 0; k < stations.size(); ++k) {
            if (!has_value(stations[k].value) || !std::isfinite(r.estimate[k])) continue;
            others[k].value = nan;
            const class_method fold(m, others, o);
            others[k].value = stations[k].value;
            if (!fold.ok()) continue;
            const point_estimate e = fold.weigh_point(stations[k].x, stations[k].y, stations[k].elevation, w);
            if (e.ok) r.sd[k] = e.sd;
        }
    }
    estimate_left_out(r, stations, o);
    return r;
}

}  // namespace dpx
