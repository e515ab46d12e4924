// Variograms: the empirical variogram of a set of points and the weighted
// least-squares fit of an exponential or spherical model with a nugget.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "interp/methods.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

constexpr int variogram_classes = 15;

/// The pairs an empirical variogram takes every one of: those of up to
/// 2 896 points. Beyond, a sample of about as many stands for them all.
constexpr std::size_t all_pairs_up_to = std::size_t{1} << 22;

/// The sums of an empirical variogram's classes.
struct class_sums {
    double cutoff = 0;
    double width = 0;
    // the classes, and one more for the pairs beyond the cut-off
    std::array<double, variogram_classes + 1> dist{}, sq{};
    std::array<int, variogram_classes + 1> pairs{};
    // one row of pairs: the distance, the distance in class widths and the
    // squared difference of each
    std::vector<double> h, q, d2;

    /// Adds the pairs of point a with the points b = first, first + step, …
    /// below n: their distances and differences first (two at a time by
    /// the processor's vector operations), then the sums in the order of b.
    void add_row(std::span<const double> x, std::span<const double> y, std::span<const double> value, std::size_t a,
                 std::size_t first, std::size_t step, std::size_t n)
    {
        if (first >= n) return;
        const std::size_t m = (n - first + step - 1) / step;
        h.resize(m);
        q.resize(m);
        d2.resize(m);
        const double xa = x[a], ya = y[a], va = value[a];
        std::size_t i = 0;
#if defined(__SSE2__)
        // Two pairs at once: the same operations, each rounded as alone
        // (std::sqrt's own would keep the loop from being vectorised).
        const __m128d xa2 = _mm_set1_pd(xa), ya2 = _mm_set1_pd(ya), va2 = _mm_set1_pd(va), width2 = _mm_set1_pd(width);
        for (; i + 2 <= m; i += 2) {
            const std::size_t b = first + i * step, b2 = b + step;
            const __m128d dx = _mm_sub_pd(xa2, _mm_set_pd(x[b2], x[b]));
            const __m128d dy = _mm_sub_pd(ya2, _mm_set_pd(y[b2], y[b]));
            const __m128d hv = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy)));
            _mm_storeu_pd(&h[i], hv);
            _mm_storeu_pd(&q[i], _mm_div_pd(hv, width2));
            const __m128d d = _mm_sub_pd(va2, _mm_set_pd(value[b2], value[b]));
            _mm_storeu_pd(&d2[i], _mm_mul_pd(d, d));
        }
#endif
        for (; i < m; ++i) {
            const std::size_t b = first + i * step;
            const double dx = xa - x[b], dy = ya - y[b];
            h[i] = std::sqrt(dx * dx + dy * dy);
            q[i] = h[i] / width;
            const double d = va - value[b];
            d2[i] = d * d;
        }
        // Without a branch, which the pairs beyond the cut-off would make
        // hard to foresee: they go to a class of their own, left out.
        for (std::size_t j = 0; j < m; ++j) {
            const auto k = static_cast<std::size_t>(
                h[j] <= cutoff ? std::min(variogram_classes - 1, static_cast<int>(q[j])) : variogram_classes);
            dist[k] += h[j];
            sq[k] += d2[j];
            ++pairs[k];
        }
    }
};

/// A fixed sequence of pseudo-random numbers (splitmix64): the same on
/// every machine.
struct sample_sequence {
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
};

}  // namespace

std::vector<variogram_bin> empirical_variogram(std::span<const double> x, std::span<const double> y,
                                               std::span<const double> value)
{
    const std::size_t n = std::min({x.size(), y.size(), value.size()});
    std::vector<variogram_bin> bins;
    if (n < 2) return bins;
    const auto [xmin, xmax] = std::minmax_element(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
    const auto [ymin, ymax] = std::minmax_element(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n));
    class_sums s;
    s.cutoff = std::hypot(*xmax - *xmin, *ymax - *ymin) / 3.0;
    if (!(s.cutoff > 0)) return bins;
    s.width = s.cutoff / variogram_classes;
    const std::size_t all_pairs = n % 2 == 0 ? n / 2 * (n - 1) : (n - 1) / 2 * n;
    if (all_pairs <= all_pairs_up_to) {
        for (std::size_t a = 0; a < n; ++a) s.add_row(x, y, value, a, a + 1, 1, n);
    } else {
        // Every pair alike has a chance of 1 in `step` to be in the sample:
        // of the pairs of point a, every step-th from one drawn at random
        // among the first step. The sample's classes are those of all the
        // pairs but for the noise of sampling (about 1.5 % of the mean in a
        // class of 10 000 pairs of the sample, far below what the points
        // themselves leave uncertain), and the same points give the same
        // variogram on every run and machine.
        const std::size_t step = (all_pairs + all_pairs_up_to - 1) / all_pairs_up_to;
        sample_sequence random;
        for (std::size_t a = 0; a + 1 < n; ++a) s.add_row(x, y, value, a, a + 1 + random.next() % step, step, n);
    }
    for (std::size_t k = 0; k < variogram_classes; ++k)
        if (s.pairs[k] > 0)
            bins.push_back({s.dist[k] / s.pairs[k], s.sq[k] / (2.0 * s.pairs[k]), s.pairs[k]});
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
