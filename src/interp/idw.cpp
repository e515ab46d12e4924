// Inverse distance squared, and detrended_idw: inverse distance squared of
// the residuals from an elevation trend (trend.cpp), the trend added back at
// the point's elevation. Without the trend detrended_idw is idw.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "interp/class_method_impl.h"

namespace dpx {

void idw_weights(const class_method::impl& p, double x, double y, std::span<double> w)
{
    std::fill(w.begin(), w.end(), 0.0);
    // 1 / d^2 and their sum, until a station stands on the point: then the
    // stations there share the weight alike.
    double sum = 0;
    int close = 0;
    for (int k : p.valued) {
        const station_point& s = p.st[static_cast<std::size_t>(k)];
        const double dx = s.x - x, dy = s.y - y;
        const double d2 = dx * dx + dy * dy;
        if (d2 == 0.0) {
            ++close;
        } else if (close == 0) {
            w[static_cast<std::size_t>(k)] = 1.0 / d2;
            sum += w[static_cast<std::size_t>(k)];
        }
    }
    if (close > 0) {
        for (int k : p.valued) {
            const station_point& s = p.st[static_cast<std::size_t>(k)];
            const double dx = s.x - x, dy = s.y - y;
            w[static_cast<std::size_t>(k)] = dx * dx + dy * dy == 0.0 ? 1.0 / close : 0.0;
        }
        return;
    }
    for (int k : p.valued) w[static_cast<std::size_t>(k)] /= sum;
}

namespace {

bool prepare_idw(class_method::impl&) { return true; }

point_estimate weigh_idw(const class_method::impl& p, double x, double y, double, std::span<double> w, std::string*,
                         weigh_scratch&)
{
    idw_weights(p, x, y, w);
    return p.estimate(w);
}

point_estimate weigh_detrended_idw(const class_method::impl& p, double x, double y, double z, std::span<double> w,
                                   std::string*, weigh_scratch&)
{
    idw_weights(p, x, y, w);
    if (p.trend.used) {
        double zu = 0;
        for (int k : p.valued) zu += w[static_cast<std::size_t>(k)] * p.st[static_cast<std::size_t>(k)].elevation;
        const double t = (z - zu) / p.trend_sxx;
        for (int k : p.valued)
            w[static_cast<std::size_t>(k)] += t * (p.st[static_cast<std::size_t>(k)].elevation - p.trend_z_mean);
    }
    return p.estimate(w);
}

void detrended_idw_made_of(const class_method::impl& p, std::vector<std::uint64_t>& made)
{
    made.push_back(p.trend.used ? 1 : 0);
}

/// The least and the greatest elevation of the stations each fold keeps:
/// those of all, but where the one left out alone has it.
struct elevation_span {
    double least = 0, second_least = 0, greatest = 0, second_greatest = 0;
    /// Of the elevations `z` (at least two).
    void of(std::span<const double> z)
    {
        least = std::min(z[0], z[1]);
        second_least = std::max(z[0], z[1]);
        greatest = second_least;
        second_greatest = least;
        for (std::size_t j = 2; j < z.size(); ++j) {
            if (z[j] < least) {
                second_least = least;
                least = z[j];
            } else if (z[j] < second_least) {
                second_least = z[j];
            }
            if (z[j] > greatest) {
                second_greatest = greatest;
                greatest = z[j];
            } else if (z[j] > second_greatest) {
                second_greatest = z[j];
            }
        }
    }
    /// `z`, a station's own, held between the others' elevations.
    double held(double z) const
    {
        const double lowest = z == least ? second_least : least;
        const double highest = z == greatest ? second_greatest : greatest;
        return z < lowest ? lowest : z > highest ? highest : z;
    }
};

/// idw and detrended_idw: each station as the method prepared on the others
/// estimates it, without preparing it anew for each. The folds of a block
/// are worked out side by side, each with the sums in the others' order as
/// the preparation and idw_weights make them, so that each is the same to
/// the bit. A fold where another station stands on the one left out (idw
/// then takes the stations there alike) is prepared anew.
loo_result idw_leave_one_out(method m, std::span<const station_point> stations, const method_options& options)
{
    loo_result r;
    if (!start_leave_one_out(r, m, stations, options)) return r;
    const fold_points s(stations);
    const std::size_t n = s.size();
    std::vector<int> anew;
    if (n >= 2) {
        constexpr std::size_t lanes = fold_lanes;
        const bool detrended = m == method::detrended_idw;
        elevation_span span;
        if (detrended) span.of(s.z);
        // per other station, the lanes' 1 / d^2, then their weights
        std::vector<fold_reals> w(n);
        std::array<fold_trend, lanes> trend{};
        const fold_trends trends(s, options.trend);
        for (std::size_t first = 0; first < n; first += lanes) {
            fold_reals px{}, py{};
            for (std::size_t f = 0; f < lanes; ++f) {
                const std::size_t k = std::min(first + f, n - 1);
                px[f] = s.x[k];
                py[f] = s.y[k];
            }
            fold_reals sum{};
            fold_flags on_point{};  // another station stands on the point
            const fold_reals zero{};
            over_others(
                n, first,
                [&](std::size_t j) {
                    const fold_reals dx = s.x[j] - px, dy = s.y[j] - py;
                    const fold_reals d2 = dx * dx + dy * dy;
                    w[j] = 1.0 / d2;
                    sum += w[j];
                    on_point |= d2 == zero;
                },
                sum, on_point);
            bool any_used = false;
            if (detrended) {
                trends.block(first, trend);
                for (const fold_trend& t : trend) any_used = any_used || t.used;
            }
            fold_reals estimate{};
            if (!any_used) {
                over_others(n, first, [&](std::size_t j) { estimate += w[j] / sum * s.v[j]; }, estimate);
            } else {
                // detrended_idw: the weights' elevation, and the weights
                // moved so that they reproduce the line at the point's.
                fold_reals zu{}, t{}, z_mean{};
                fold_flags used{};
                for (std::size_t j = 0; j < n; ++j) w[j] = w[j] / sum;
                over_others(n, first, [&](std::size_t j) { zu += w[j] * s.z[j]; }, zu);
                for (std::size_t f = 0; f < lanes && first + f < n; ++f) {
                    if (!trend[f].used) continue;
                    used[f] = -1;
                    z_mean[f] = trend[f].z_mean;
                    t[f] = (span.held(s.z[first + f]) - zu[f]) / trend[f].sxx;
                }
                over_others(
                    n, first,
                    [&](std::size_t j) {
                        const fold_reals wt = used ? w[j] + t * (s.z[j] - z_mean) : w[j];
                        estimate += wt * s.v[j];
                    },
                    estimate);
            }
            for (std::size_t f = 0; f < lanes && first + f < n; ++f) {
                if (on_point[f])
                    anew.push_back(s.station[first + f]);
                else
                    r.estimate[static_cast<std::size_t>(s.station[first + f])] = estimate[f];
            }
        }
    }
    estimate_left_out(r, stations, options, anew);
    return r;
}

}  // namespace

const method_steps idw_steps{.prepare = prepare_idw,
                             .weigh_point = weigh_idw,
                             .weigh_rows = nullptr,
                             .estimate_rows = nullptr,
                             .made_of = nullptr,
                             .leave_one_out = idw_leave_one_out};
const method_steps detrended_idw_steps{.prepare = prepare_trend,
                                       .weigh_point = weigh_detrended_idw,
                                       .weigh_rows = nullptr,
                                       .estimate_rows = nullptr,
                                       .made_of = detrended_idw_made_of,
                                       .leave_one_out = idw_leave_one_out};

}  // namespace dpx
