// Leave-one-out cross-validation of the legacy weighting: each station
// estimated from the others exactly as a run would weigh them.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "interp/interp.h"

namespace dpx {

namespace {

/// A stream that drops what is written to it: the console of weighting
/// calls whose reports nobody reads.
class null_buffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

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

    // The other stations as a one-class table on a one-cell grid, moved so
    // that the station left out stands on that cell: `weight` then gives the
    // weights at the station's own position, with the radius of the stations
    // that remain, and `apply_weights` the estimate.
    null_buffer nothing;
    std::ostream quiet(&nothing);
    io_system io(std::filesystem::path(), quiet);
    io.discard_file_writes();
    weight_state weights;
    real_grid estimate_cell;
    station_table t;
    const int others = ng - 1;
    const auto n_others = static_cast<std::size_t>(others);
    t.ng = others;
    t.classcount = 1;
    t.xsta.assign(n_others, 0.0f);
    t.ysta.assign(n_others, 0.0f);
    t.sta_name.assign(n_others, std::string(12, ' '));
    t.sta_radius.assign(n_others, -1.0f);
    t.sta_swe.assign(n_others, 0.0f);
    t.sta_col.assign(n_others, 0.0f);
    t.sta_row.assign(n_others, 0.0f);
    if (!weights.station_weights.create(1, 1, others) || !estimate_cell.create(1, 1))
        stop("**Allocation failed for area16 in dpxa l140**");

    double sq = 0, abs_sum = 0, sum = 0, base_sq = 0, base_abs = 0, base_sum = 0;
    for (int o : valued) {
        const float col = stations.sta_col[static_cast<std::size_t>(o - 1)];
        const float row = stations.sta_row[static_cast<std::size_t>(o - 1)];
        std::size_t m = 0;
        for (int k = 1; k <= ng; ++k) {
            if (k == o) continue;
            t.sta_swe[m] = stations.swe(k, cls);
            t.sta_col[m] = stations.sta_col[static_cast<std::size_t>(k - 1)] - col + 1.0f;
            t.sta_row[m] = stations.sta_row[static_cast<std::size_t>(k - 1)] - row + 1.0f;
            ++m;
        }
        weight(io, weights, t, 0.0f, weight_power, 1, others, 1, 1, 0.0f);
        const zeroed_array<float>& w = weights.station_weights.data;
        if (std::none_of(w.begin(), w.end(), [](float x) { return x != 0.0f; })) {
            ++cv.not_reached;
            continue;
        }
        estimate_cell.data[0] = 0.0f;
        apply_weights(weights.station_weights, t, 1, estimate_cell);
        const float estimate = estimate_cell.data[0];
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
