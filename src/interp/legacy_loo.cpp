// Leave-one-out cross-validation of the legacy weighting: each station
// estimated from the others exactly as a run would weigh them, by weight in
// cell units and 32-bit reals over the station table (legacy has no steps
// in the method table: it is not a class_method).
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "interp/interp.h"

namespace dpx {

cross_validation leave_one_out(const station_table& stations, int cls, int weight_power)
{
    cross_validation cv;
    const int ng = stations.ng;
    cv.estimate.assign(static_cast<std::size_t>(std::max(ng, 0)), std::numeric_limits<float>::quiet_NaN());
    std::vector<int> valued;
    double value_sum = 0;
    for (int k = 1; k <= ng; ++k)
        // below the threshold 0, or no number: missing
        if (stations.swe(k, cls) >= 0.0f) {
            valued.push_back(k);
            value_sum += stations.swe(k, cls);
        }
    if (valued.size() < 2) return cv;
    cv.done = true;

    // The other stations on a one-cell grid, moved so that the station left
    // out stands on that cell: `weight` then gives the weights at the
    // station's own position, with the radius of the stations that remain,
    // and the sum of weight x value in the order of the stations the
    // estimate, as a run sums a cell.
    const int others = ng - 1;
    const auto n_others = static_cast<std::size_t>(others);
    std::vector<float> col(n_others), row(n_others), value(n_others);
    weight_state weights;
    if (!weights.station_weights.create(1, 1, others)) stop("**Allocation failed for area16 in dpxa l140**");
    const weight_request request{.col = col,
                                 .row = row,
                                 .values = value,
                                 .value_stride = 1,
                                 .threshold = 0.0f,
                                 .weight_power = weight_power,
                                 .xcount = 1,
                                 .ycount = 1};

    double sq = 0, abs_sum = 0, sum = 0, base_sq = 0, base_abs = 0, base_sum = 0;
    for (int o : valued) {
        const float left_col = stations.sta_col[static_cast<std::size_t>(o - 1)];
        const float left_row = stations.sta_row[static_cast<std::size_t>(o - 1)];
        std::size_t m = 0;
        for (int k = 1; k <= ng; ++k) {
            if (k == o) continue;
            value[m] = stations.swe(k, cls);
            col[m] = stations.sta_col[static_cast<std::size_t>(k - 1)] - left_col + 1.0f;
            row[m] = stations.sta_row[static_cast<std::size_t>(k - 1)] - left_row + 1.0f;
            ++m;
        }
        weight(weights, request);
        const zeroed_array<float>& w = weights.station_weights.data;
        if (std::none_of(w.begin(), w.end(), [](float x) { return x != 0.0f; })) {
            ++cv.not_reached;
            continue;
        }
        float estimate = 0.0f;
        for (std::size_t k = 0; k < n_others; ++k) add_weighted(&estimate, &w[k], value[k], 1);
        cv.estimate[static_cast<std::size_t>(o - 1)] = estimate;

        const double observed = stations.swe(o, cls);
        const double e = static_cast<double>(estimate) - observed;
        const double base = (value_sum - observed) / static_cast<double>(valued.size() - 1) - observed;
        ++cv.n;
        sq += e * e;
        abs_sum += std::fabs(e);
        sum += e;
        base_sq += base * base;
        base_abs += std::fabs(base);
        base_sum += base;
    }
    if (cv.n > 0) {
        const double n = cv.n;
        cv.rmse = std::sqrt(sq / n);
        cv.mae = abs_sum / n;
        cv.bias = sum / n;
        cv.base_rmse = std::sqrt(base_sq / n);
        cv.base_mae = base_abs / n;
        cv.base_bias = base_sum / n;
    }
    return cv;
}

}  // namespace dpx
