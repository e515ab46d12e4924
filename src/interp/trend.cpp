// The elevation trend of detrended_idw: the least-squares line of the values
// on elevation, its F test and its leave-one-out error (PRESS) against that
// of the mean, and the rule that decides whether it is used.
#include <algorithm>
#include <cmath>
#include <limits>

#include "interp/class_method_impl.h"

namespace dpx {

namespace {

/// Significance level of the elevation trend of detrended_idw.
constexpr double trend_level = 0.05;

/// Continued fraction of the incomplete beta function (modified Lentz).
double beta_fraction(double a, double b, double x)
{
    constexpr double tiny = 1e-300;
    const double qab = a + b, qap = a + 1.0, qam = a - 1.0;
    double c = 1.0;
    double d = 1.0 - qab * x / qap;
    if (std::fabs(d) < tiny) d = tiny;
    d = 1.0 / d;
    double h = d;
    for (int m = 1; m <= 500; ++m) {
        const double m2 = 2.0 * m;
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1.0 + aa * d;
        if (std::fabs(d) < tiny) d = tiny;
        c = 1.0 + aa / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        h *= d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1.0 + aa * d;
        if (std::fabs(d) < tiny) d = tiny;
        c = 1.0 + aa / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1.0) < 1e-15) break;
    }
    return h;
}

/// The regularised incomplete beta function I_x(a, b).
double incomplete_beta(double a, double b, double x)
{
    if (!(x > 0)) return 0;
    if (!(x < 1)) return 1;
    const double front =
        std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x));
    if (x < (a + 1.0) / (a + b + 2.0)) return front * beta_fraction(a, b, x) / a;
    return 1.0 - front * beta_fraction(b, a, 1.0 - x) / b;
}

/// The probability that an F(1, df) variable exceeds `f`.
double f_test_p(double f, int df)
{
    if (!(f > 0)) return 1.0;
    if (std::isinf(f)) return 0.0;
    return incomplete_beta(df / 2.0, 0.5, df / (df + f));
}

}  // namespace

bool prepare_trend(class_method::impl& p)
{
    const std::vector<station_point>& st = p.st;
    elevation_trend& trend = p.trend;
    const auto n = static_cast<int>(p.valued.size());
    if (n < 4) return true;
    double zm = 0, vm = 0;
    for (int k : p.valued) {
        zm += st[static_cast<std::size_t>(k)].elevation;
        vm += st[static_cast<std::size_t>(k)].value;
    }
    zm /= n;
    vm /= n;
    double sxx = 0, sxy = 0, syy = 0;
    for (int k : p.valued) {
        const double dz = st[static_cast<std::size_t>(k)].elevation - zm;
        const double dv = st[static_cast<std::size_t>(k)].value - vm;
        sxx += dz * dz;
        sxy += dz * dv;
        syy += dv * dv;
    }
    if (!(sxx > 1e-18 * std::max(1.0, zm * zm) * n)) {
        trend.reason = trend_reason::same_elevation;
        return true;
    }
    if (!(syy > 0)) {
        trend.reason = trend_reason::same_value;
        return true;
    }
    const double slope = sxy / sxx;
    const double ssr = slope * sxy;
    const double sse = std::max(0.0, syy - ssr);
    const int df = n - 2;
    const double f = sse > 0 ? ssr / (sse / df) : std::numeric_limits<double>::infinity();
    trend.n = n;
    trend.slope = slope;
    trend.intercept = vm - slope * zm;
    trend.r2 = ssr / syy;
    trend.p_value = f_test_p(f, df);
    // Leave-one-out residuals of the line, e / (1 - leverage), and of the mean.
    trend.press = 0;
    for (int k : p.valued) {
        const station_point& s = st[static_cast<std::size_t>(k)];
        const double h = 1.0 / n + (s.elevation - zm) * (s.elevation - zm) / sxx;
        const double e = s.value - trend.intercept - slope * s.elevation;
        trend.press = h < 1.0 ? trend.press + (e / (1.0 - h)) * (e / (1.0 - h)) : std::numeric_limits<double>::infinity();
    }
    trend.press_mean = syy * n * n / ((n - 1.0) * (n - 1.0));
    switch (p.options.trend) {
    case trend_rule::press:
        trend.used = trend.press < trend.press_mean;
        break;
    case trend_rule::adjusted_r2:
        trend.used = f > 1.0;
        break;
    case trend_rule::f_test:
        trend.used = trend.p_value < trend_level;
        break;
    }
    trend.reason = trend.used ? trend_reason::used : trend_reason::no_better;
    p.trend_z_mean = zm;
    p.trend_sxx = sxx;
    return true;
}

fold_trends::fold_trends(const fold_points& s, trend_rule rule) : s_(s), rule_(rule)
{
    const std::size_t count = s.size();
    if (rule != trend_rule::press || count < 5) return;
    // The least-squares line of all the stations.
    const auto n = static_cast<double>(count);
    double zm = 0, vm = 0;
    for (std::size_t j = 0; j < count; ++j) {
        zm += s.z[j];
        vm += s.v[j];
    }
    zm /= n;
    vm /= n;
    double sxy = 0, syy = 0;
    for (std::size_t j = 0; j < count; ++j) {
        sxx_ += (s.z[j] - zm) * (s.z[j] - zm);
        sxy += (s.z[j] - zm) * (s.v[j] - vm);
        syy += (s.v[j] - vm) * (s.v[j] - vm);
    }
    if (!(sxx_ > 0) || !(syy > 0) || !std::isfinite(sxx_ * syy)) return;
    const double slope = sxy / sxx_;
    e_.resize(count);
    u_.resize(count);
    h_.resize(count);
    for (std::size_t j = 0; j < count; ++j) {
        u_[j] = s.z[j] - zm;
        e_[j] = s.v[j] - vm - slope * u_[j];
        h_[j] = 1.0 / n + u_[j] * u_[j] / sxx_;
        if (!(h_[j] < 0.5)) return;
        const double w = 1.0 / ((1.0 - h_[j]) * (1.0 - h_[j]));
        most_ = std::max(most_, h_[j] / (1.0 - h_[j]));
        m_ee_ += w * e_[j] * e_[j];
        m_e_ += w * e_[j];
        m_eu_ += w * e_[j] * u_[j];
        m_1_ += w;
        m_u_ += w * u_[j];
        m_uu_ += w * u_[j] * u_[j];
        const double parts = std::fabs(s.v[j] - vm) + std::fabs(slope * u_[j]);
        m_parts_ += w * parts * parts;
    }
    bounds_ = std::isfinite(m_ee_ + m_e_ + m_eu_ + m_1_ + m_u_ + m_uu_ + m_parts_);
}

int fold_trends::press_certain(std::size_t k, double press_mean) const
{
    // Without station k, station j's leave-one-out residual is its residual
    // from the line without both, which the line of all stations gives:
    //   r_j = ((1 - h_k) e_j + h_jk e_k) / ((1 - h_j)(1 - h_k) - h_jk^2)
    // with e the residuals, h the leverages and h_jk = 1/n + u_j u_k / sxx.
    // Leaving out h_jk^2 below the line gives r~_j, whose squares sum from
    // the sums over all stations; and since h_jk^2 <= h_j h_k, the sum of
    // r_j^2 lies between that of r~_j^2 and it over (1 - rho)^2, rho the
    // largest h_j h_k / ((1 - h_j)(1 - h_k)). Only a sum on one side of the
    // mean's by a margin far beyond what rounding moves either is taken as
    // certain: a millionth of the sums, and a billionth of the squares of
    // what the residuals are made of.
    if (!bounds_) return -1;
    const double hk = h_[k];
    const double rho = hk / (1.0 - hk) * most_;
    if (!(rho < 1e-3)) return -1;
    const double n = static_cast<double>(s_.size());
    const double c = e_[k] / (1.0 - hk);
    const double gamma = c / n, delta = c * u_[k] / sxx_;
    const double all = m_ee_ + 2 * gamma * m_e_ + 2 * delta * m_eu_ + gamma * gamma * m_1_ + 2 * gamma * delta * m_u_ +
                       delta * delta * m_uu_;
    const double own = (e_[k] + c * hk) / (1.0 - hk);
    const double least = all - own * own;
    const double most = least / ((1.0 - rho) * (1.0 - rho));
    const double margin = 1e-6 * (std::fabs(all) + press_mean) + 1e-9 * m_parts_;
    if (most + margin < press_mean) return 1;
    if (least - margin > press_mean) return 0;
    return -1;
}

void fold_trends::block(std::size_t first, std::array<fold_trend, fold_lanes>& out) const
{
    // prepare_trend's steps on the stations each fold keeps, the folds of
    // the block side by side: every sum skips the fold's own station and
    // runs over the others in their order.
    const fold_points& s = s_;
    out = {};
    const std::size_t count = s.size();
    if (count < 5) return;  // fewer than 4 stations left: no trend
    const int n = static_cast<int>(count) - 1;

    fold_reals zm{}, vm{};
    over_others(
        count, first,
        [&](std::size_t j) {
            zm += s.z[j];
            vm += s.v[j];
        },
        zm, vm);
    zm /= n;
    vm /= n;
    fold_reals sxx{}, sxy{}, syy{};
    over_others(
        count, first,
        [&](std::size_t j) {
            const fold_reals dz = s.z[j] - zm;
            const fold_reals dv = s.v[j] - vm;
            sxx += dz * dz;
            sxy += dz * dv;
            syy += dv * dv;
        },
        sxx, sxy, syy);
    std::array<bool, fold_lanes> fitted{};
    std::array<int, fold_lanes> certain{};
    fold_reals slope{}, intercept{};
    std::array<double, fold_lanes> f_value{};
    bool press_needed = false;
    for (std::size_t f = 0; f < fold_lanes && first + f < count; ++f) {
        if (!(sxx[f] > 1e-18 * std::max(1.0, zm[f] * zm[f]) * n) || !(syy[f] > 0)) continue;
        fitted[f] = true;
        slope[f] = sxy[f] / sxx[f];
        const double ssr = slope[f] * sxy[f];
        const double sse = std::max(0.0, syy[f] - ssr);
        const int df = n - 2;
        f_value[f] = sse > 0 ? ssr / (sse / df) : std::numeric_limits<double>::infinity();
        intercept[f] = vm[f] - slope[f] * zm[f];
        if (rule_ == trend_rule::press) {
            certain[f] = press_certain(first + f, syy[f] * n * n / ((n - 1.0) * (n - 1.0)));
            press_needed = press_needed || certain[f] < 0;
        }
    }
    fold_reals press{};
    if (press_needed) {
        // A lane whose line is not fitted works out numbers of no use.
        const fold_reals inf = fold_reals{} + std::numeric_limits<double>::infinity();
        const fold_reals one = fold_reals{} + 1.0;
        const double share = 1.0 / n;
        over_others(
            count, first,
            [&](std::size_t j) {
                const double z = s.z[j], v = s.v[j];
                const fold_reals h = share + (z - zm) * (z - zm) / sxx;
                const fold_reals e = v - intercept - slope * z;
                const fold_reals q = e / (1.0 - h);
                press = h < one ? press + q * q : inf;
            },
            press);
    }
    for (std::size_t f = 0; f < fold_lanes; ++f) {
        if (!fitted[f]) continue;
        bool used = false;
        switch (rule_) {
        case trend_rule::press:
            used = certain[f] >= 0 ? certain[f] == 1 : press[f] < syy[f] * n * n / ((n - 1.0) * (n - 1.0));
            break;
        case trend_rule::adjusted_r2:
            used = f_value[f] > 1.0;
            break;
        case trend_rule::f_test:
            used = f_test_p(f_value[f], n - 2) < trend_level;
            break;
        }
        out[f] = {used, zm[f], sxx[f]};
    }
}

}  // namespace dpx
