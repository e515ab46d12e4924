// Leave-one-out cross-validation of the distribution methods: each station
// with a value estimated from the others, and the figures of the errors.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "interp/class_method_impl.h"

namespace dpx {

namespace {

// Scores a method by estimating each station from the others and comparing with its own value.
// leave_one_out hands the work to the method's own step; a step may fill in estimates it can get
// directly, and estimate_left_out then builds the method anew for the valued stations still
// without one and ends in summarise_loo. The shared state is the loo_result: its estimate vector
// must already have one entry per station, where a value that is not finite means none yet.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

}  // namespace

void summarise_loo(loo_result& r, std::span<const station_point> stations)
{
    double total = 0;
    int valued = 0;
    for (const station_point& s : stations)
        if (has_value(s.value)) {
            total += s.value;
            ++valued;
        }
    double sq = 0, ab = 0, sum = 0, base_sq = 0;
    r.n = 0;
    // An estimate counts only where it is finite and its station has a value.
    for (std::size_t k = 0; k < stations.size() && k < r.estimate.size(); ++k) {
        const double v = stations[k].value;
        if (!has_value(v) || !std::isfinite(r.estimate[k]) || valued < 2) continue;
        const double e = r.estimate[k] - v;
        // The yardstick is the error of the plain mean of the others: with values 2, 4 and 9,
        // leaving out 9 gives (15 - 9) / 2 - 9 = -6.
        const double base = (total - v) / (valued - 1) - v;
        ++r.n;
        sq += e * e;
        ab += std::fabs(e);
        sum += e;
        base_sq += base * base;
    }
    r.failed = std::max(valued, 0) - r.n;
    // A lone valued station has no others to be estimated from, so it is not counted as failed.
    if (valued < 2) r.failed = 0;
    if (r.n == 0) {
        r.rmse = r.mae = r.bias = r.skill = nan;
        return;
    }
    r.rmse = std::sqrt(sq / r.n);
    r.mae = ab / r.n;
    r.bias = sum / r.n;
    const double base_rmse = std::sqrt(base_sq / r.n);
    // 1 is a perfect fit, 0 no better than the mean of the others, below 0 worse; not a number
    // when that mean is exact everywhere, which would divide by 0.
    r.skill = base_rmse > 0 ? 1.0 - r.rmse / base_rmse : nan;
}

void estimate_left_out(loo_result& r, std::span<const station_point> stations, const method_options& options,
                       std::span<const int> which)
{
    std::vector<station_point> others(stations.begin(), stations.end());
    std::vector<double> w(stations.size());
    for (const int i : which) {
        const auto k = static_cast<std::size_t>(i);
        // Finite estimates already in place are kept.
        if (!has_value(stations[k].value) || std::isfinite(r.estimate[k])) continue;
        // Blanked rather than erased, so that indices and the length of w still match the
        // stations.
        others[k].value = nan;
        const class_method fold(r.kind, others, options);
        // Put back before any continue, or the next folds would lack this station too.
        others[k].value = stations[k].value;
        if (!fold.ok()) continue;
        const point_estimate e = fold.weigh_point(stations[k].x, stations[k].y, stations[k].elevation, w);
        if (!e.ok) continue;
        r.estimate[k] = e.value;
        if (k < r.sd.size()) r.sd[k] = e.sd;
    }
    // Covers all stations, not just those in `which`.
    summarise_loo(r, stations);
}

void estimate_left_out(loo_result& r, std::span<const station_point> stations, const method_options& options)
{
    std::vector<int> all(stations.size());
    for (std::size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int>(k);
    estimate_left_out(r, stations, options, all);
}

bool start_leave_one_out(loo_result& r, method m, std::span<const station_point> stations,
                         const method_options& options)
{
    r = {};
    r.kind = m;
    r.estimate.assign(stations.size(), nan);
    const class_method all(m, stations, options);
    if (!all.ok()) {
        r.problem = all.problem();
        return false;
    }
    if (all.trend()) r.trend = *all.trend();
    r.ok = true;
    return true;
}

loo_result refit_leave_one_out(method m, std::span<const station_point> stations, const method_options& options)
{
    loo_result r;
    if (start_leave_one_out(r, m, stations, options)) estimate_left_out(r, stations, options);
    return r;
}

fold_points::fold_points(std::span<const station_point> stations)
{
    for (std::size_t k = 0; k < stations.size(); ++k) {
        const station_point& s = stations[k];
        if (!has_value(s.value)) continue;
        // Maps a position in the packed arrays back to the station's index.
        station.push_back(static_cast<int>(k));
        x.push_back(s.x);
        y.push_back(s.y);
        z.push_back(s.elevation);
        v.push_back(s.value);
    }
}

loo_result leave_one_out(method m, std::span<const station_point> stations, const method_options& options)
{
    if (!has_steps(m)) {
        loo_result r;
        r.kind = m;
        r.estimate.assign(stations.size(), nan);
        r.problem = std::string(method_name(m)) +
                    ": weighed only by the legacy weighting, in cell units: its leave-one-out takes the station table";
        return r;
    }
    return steps_of(m).leave_one_out(m, stations, options);
}

}  // namespace dpx
