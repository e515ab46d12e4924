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

}  // namespace dpx
