// Variograms: the empirical variogram of a set of points and the weighted
// least-squares fit of an exponential or spherical model with a nugget.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "interp/methods.h"

namespace dpx {

std::string_view shape_name(variogram_shape s)
{
    switch (s) {
    case variogram_shape::nugget:
        return "nugget";
    case variogram_shape::exponential:
        return "exponential";
    case variogram_shape::spherical:
        return "spherical";
    }
    return "nugget";
}

std::string_view outcome_name(fit_outcome o)
{
    switch (o) {
    case fit_outcome::converged:
        return "converged";
    case fit_outcome::grid_fallback:
        return "grid fallback";
    case fit_outcome::pure_nugget:
        return "pure nugget";
    case fit_outcome::given:
        return "given";
    }
    return "given";
}

std::vector<variogram_bin> empirical_variogram(std::span<const double> x, std::span<const double> y,
                                               std::span<const double> value)
{
    constexpr int classes = 15;
    const std::size_t n = std::min({x.size(), y.size(), value.size()});
    std::vector<variogram_bin> bins;
    if (n < 2) return bins;
    const auto [xmin, xmax] = std::minmax_element(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
    const auto [ymin, ymax] = std::minmax_element(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n));
    const double cutoff = std::hypot(*xmax - *xmin, *ymax - *ymin) / 3.0;
    if (!(cutoff > 0)) return bins;
    const double width = cutoff / classes;
    std::array<double, classes> dist{}, sq{};
    std::array<int, classes> pairs{};
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = a + 1; b < n; ++b) {
            const double dx = x[a] - x[b], dy = y[a] - y[b];
            const double h = std::sqrt(dx * dx + dy * dy);
            if (!(h <= cutoff)) continue;
            const int k = std::min(classes - 1, static_cast<int>(h / width));
            const double d = value[a] - value[b];
            dist[static_cast<std::size_t>(k)] += h;
            sq[static_cast<std::size_t>(k)] += d * d;
            ++pairs[static_cast<std::size_t>(k)];
        }
    for (std::size_t k = 0; k < classes; ++k)
        if (pairs[k] > 0)
            bins.push_back({dist[k] / pairs[k], sq[k] / (2.0 * pairs[k]), pairs[k]});
    return bins;
}

namespace {

/// The bins a fit uses, with their weights pairs / distance^2.
struct fit_data {
    std::vector<double> h, gamma, w;
};

/// The shape function of a model with unit partial sill and range `a`.
double unit_shape(variogram_shape s, double h, double a)
{
    if (s == variogram_shape::exponential) return 1.0 - std::exp(-h / a);
    const double u = h / a;
    return u >= 1.0 ? 1.0 : 1.5 * u - 0.5 * u * u * u;
}

struct sills {
    double nugget = 0;
    double partial = 0;
    double wsse = 0;
};

double wsse_of(const fit_data& d, variogram_shape s, double a, double c0, double c1)
{
    double e = 0;
    for (std::size_t j = 0; j < d.h.size(); ++j) {
        const double r = d.gamma[j] - c0 - c1 * unit_shape(s, d.h[j], a);
        e += d.w[j] * r * r;
    }
    return e;
}

/// The non-negative nugget and partial sill of least weighted squared error
/// for range `a`: the unconstrained solution when both are non-negative,
/// otherwise the better of the two with one of them 0.
sills best_sills(const fit_data& d, variogram_shape s, double a)
{
    double sw = 0, swf = 0, swff = 0, swg = 0, swfg = 0;
    for (std::size_t j = 0; j < d.h.size(); ++j) {
        const double f = unit_shape(s, d.h[j], a);
        sw += d.w[j];
        swf += d.w[j] * f;
        swff += d.w[j] * f * f;
        swg += d.w[j] * d.gamma[j];
        swfg += d.w[j] * f * d.gamma[j];
    }
    const double det = sw * swff - swf * swf;
    if (det > 1e-12 * sw * swff) {
        const double c0 = (swff * swg - swf * swfg) / det;
        const double c1 = (sw * swfg - swf * swg) / det;
        if (c0 >= 0 && c1 >= 0) return {c0, c1, wsse_of(d, s, a, c0, c1)};
    }
    const sills only_nugget{swg / sw, 0, wsse_of(d, s, a, swg / sw, 0)};
    if (!(swff > 0)) return only_nugget;
    const double c1 = std::max(0.0, swfg / swff);
    const sills only_sill{0, c1, wsse_of(d, s, a, 0, c1)};
    return only_sill.wsse < only_nugget.wsse ? only_sill : only_nugget;
}

struct shape_fit {
    variogram_model model;
    fit_outcome outcome = fit_outcome::grid_fallback;
    double wsse = 0;
};

/// The fit of one shape: the best of a log-spaced grid of ranges, refined
/// by golden-section search between its neighbours when it is inside.
shape_fit fit_shape(const fit_data& d, variogram_shape s)
{
    constexpr int grid = 60;
    const auto [hmin, hmax] = std::minmax_element(d.h.begin(), d.h.end());
    const double lo = std::log(*hmin / 2.0);
    const double hi = std::log(*hmax * 5.0);
    auto range_at = [&](int k) { return std::exp(lo + (hi - lo) * k / (grid - 1)); };
    int best = 0;
    sills best_s = best_sills(d, s, range_at(0));
    for (int k = 1; k < grid; ++k) {
        const sills t = best_sills(d, s, range_at(k));
        if (t.wsse < best_s.wsse) {
            best = k;
            best_s = t;
        }
    }
    double best_a = range_at(best);
    fit_outcome outcome = fit_outcome::grid_fallback;
    if (best > 0 && best < grid - 1) {
        // Golden section over log(range).
        const double g = (std::sqrt(5.0) - 1.0) / 2.0;
        double a = std::log(range_at(best - 1));
        double b = std::log(range_at(best + 1));
        double x1 = b - g * (b - a);
        double x2 = a + g * (b - a);
        double f1 = best_sills(d, s, std::exp(x1)).wsse;
        double f2 = best_sills(d, s, std::exp(x2)).wsse;
        for (int it = 0; it < 200 && b - a > 1e-9; ++it) {
            if (f1 <= f2) {
                b = x2;
                x2 = x1;
                f2 = f1;
                x1 = b - g * (b - a);
                f1 = best_sills(d, s, std::exp(x1)).wsse;
            } else {
                a = x1;
                x1 = x2;
                f1 = f2;
                x2 = a + g * (b - a);
                f2 = best_sills(d, s, std::exp(x2)).wsse;
            }
        }
        const double ra = std::exp((a + b) / 2.0);
        const sills t = best_sills(d, s, ra);
        if (t.wsse <= best_s.wsse) {
            best_s = t;
            best_a = ra;
        }
        outcome = fit_outcome::converged;
    }
    shape_fit r;
    r.model = {s, best_s.nugget, best_s.partial, best_a};
    r.outcome = outcome;
    r.wsse = best_s.wsse;
    return r;
}

}  // namespace

variogram_fit fit_variogram(std::span<const variogram_bin> bins)
{
    variogram_fit fit;
    fit.empirical.assign(bins.begin(), bins.end());
    fit_data d;
    for (const variogram_bin& b : bins)
        if (b.pairs > 0 && b.distance > 0 && std::isfinite(b.gamma)) {
            d.h.push_back(b.distance);
            d.gamma.push_back(b.gamma);
            d.w.push_back(b.pairs / (b.distance * b.distance));
        }
    auto pure_nugget = [&] {
        double sw = 0, swg = 0;
        for (std::size_t j = 0; j < d.h.size(); ++j) {
            sw += d.w[j];
            swg += d.w[j] * d.gamma[j];
        }
        const double c0 = sw > 0 ? swg / sw : 0.0;
        fit.model = {variogram_shape::nugget, c0, 0, 0};
        fit.outcome = fit_outcome::pure_nugget;
        fit.wsse = 0;
        for (std::size_t j = 0; j < d.h.size(); ++j) fit.wsse += d.w[j] * (d.gamma[j] - c0) * (d.gamma[j] - c0);
        return fit;
    };
    if (d.h.size() < 3) return pure_nugget();

    const shape_fit e = fit_shape(d, variogram_shape::exponential);
    const shape_fit s = fit_shape(d, variogram_shape::spherical);
    const shape_fit& best = s.wsse < e.wsse ? s : e;
    if (!(best.model.partial_sill > 0)) return pure_nugget();
    fit.model = best.model;
    fit.outcome = best.outcome;
    fit.wsse = best.wsse;
    return fit;
}

}  // namespace dpx
