// The mean of the stations: every station with a value weighs alike.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "interp/class_method_impl.h"

namespace dpx {

namespace {

bool prepare_mean(class_method::impl&) { return true; }

point_estimate weigh_mean(const class_method::impl& p, double, double, double, std::span<double> w, std::string*,
                          weigh_scratch&)
{
    std::fill(w.begin(), w.end(), 0.0);
    for (int k : p.valued) w[static_cast<std::size_t>(k)] = 1.0 / static_cast<double>(p.valued.size());
    return p.estimate(w);
}

/// Each station the mean of the others, as the method prepared on them
/// gives it: the sum in the stations' order of 1 / (n - 1) times each
/// other's value. The folds are worked out side by side (fold_points).
loo_result mean_leave_one_out(method m, std::span<const station_point> stations, const method_options& options)
{
    loo_result r;
    if (!start_leave_one_out(r, m, stations, options)) return r;
    const fold_points s(stations);
    const std::size_t n = s.size();
    if (n >= 2) {
        constexpr std::size_t lanes = fold_lanes;
        const double share = 1.0 / static_cast<double>(n - 1);
        std::vector<double> term(n);
        for (std::size_t j = 0; j < n; ++j) term[j] = share * s.v[j];
        for (std::size_t first = 0; first < n; first += lanes) {
            fold_reals sum{};
            over_others(n, first, [&](std::size_t j) { sum += term[j]; }, sum);
            for (std::size_t f = 0; f < lanes && first + f < n; ++f)
                r.estimate[static_cast<std::size_t>(s.station[first + f])] = sum[f];
        }
    }
    summarise_loo(r, stations);
    return r;
}

}  // namespace

const method_steps mean_steps{.prepare = prepare_mean,
                              .weigh_point = weigh_mean,
                              .weigh_rows = nullptr,
                              .estimate_rows = nullptr,
                              .made_of = nullptr,
                              .leave_one_out = mean_leave_one_out};

}  // namespace dpx
