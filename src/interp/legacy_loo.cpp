// Leave-one-out cross-validation of the legacy weighting: each station
// estimated from the others exactly as a run would weigh them, by weight in
// cell units and 32-bit reals over the station table (legacy has no steps
// in the method table: it is not a class_method).
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "interp/interp.h"
#include "interp/neighbours.h"

namespace dpx {

namespace {

/// The separation of stations k and m as the weighting works it out.
inline float separation(const float* col, const float* row, std::size_t k, std::size_t m)
{
    const float dx = col[k] - col[m];
    const float dy = row[k] - row[m];
    return std::sqrt(dx * dx + dy * dy);
}

/// For each station, the stations that may be its nearest once any one
/// other station is left out: those no farther from it than its second
/// nearest, with room for what moving every position (as the estimate of
/// a station left out does) may change in a separation's last bits.
class nearest_candidates {
public:
    nearest_candidates(std::span<const float> col, std::span<const float> row, float tolerance);
    std::span<const std::uint32_t> of(std::size_t k) const
    {
        return std::span<const std::uint32_t>(list_).subspan(first_[k], first_[k + 1] - first_[k]);
    }

private:
    std::vector<std::size_t> first_;  // station k's run of list_ starts at first_[k]
    std::vector<std::uint32_t> list_;
};

nearest_candidates::nearest_candidates(std::span<const float> col, std::span<const float> row, float tolerance)
{
    const std::size_t n = col.size();
    std::vector<double> x(col.begin(), col.end()), y(row.begin(), row.end());
    const nearest_points tree(x, y);
    std::vector<std::uint32_t> index;
    std::vector<double> d2;
    std::vector<float> seps;
    first_.reserve(n + 1);
    for (std::size_t k = 0; k < n; ++k) {
        first_.push_back(list_.size());
        std::size_t want = std::min<std::size_t>(n, 8);
        std::size_t found = 0;
        float limit = std::numeric_limits<float>::infinity();
        for (;;) {
            index.resize(want);
            d2.resize(want);
            found = tree.nearest(x[k], y[k], want, index.data(), d2.data());
            // The two smallest separations from k, as the weighting has them.
            float d1 = std::numeric_limits<float>::infinity(), second = d1;
            seps.resize(found);
            for (std::size_t f = 0; f < found; ++f) {
                seps[f] = separation(col.data(), row.data(), k, index[f]);
                if (index[f] == k) continue;
                if (seps[f] < d1) {
                    second = d1;
                    d1 = seps[f];
                } else if (seps[f] < second) {
                    second = seps[f];
                }
            }
            limit = second + tolerance;
            // Every station not found lies beyond the farthest found.
            if (found == n || std::sqrt(d2[found - 1]) > static_cast<double>(limit) + tolerance) break;
            want = std::min(n, want * 2);
        }
        for (std::size_t f = 0; f < found; ++f)
            if (index[f] != k && seps[f] <= limit) list_.push_back(index[f]);
    }
    first_.push_back(list_.size());
}

}  // namespace

cross_validation leave_one_out(const station_table& stations, int cls, int weight_power)
{
    const int ng = stations.ng;
    // Per station: the estimate from the others; NaN where there is none.
    std::vector<double> estimates(static_cast<std::size_t>(std::max(ng, 0)), std::nan(""));
    std::vector<int> valued;
    for (int k = 1; k <= ng; ++k)
        // below the threshold 0, or no number: missing
        if (stations.swe(k, cls) >= 0.0f) valued.push_back(k);
    if (valued.size() < 2) return summarise_cross_validation(stations, cls, estimates);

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
    // Each station's nearest other among the stations that remain: its
    // nearest candidates looked at again on the moved positions, which is
    // what the weighting would find among all of them. Positions that are
    // no numbers leave it to the weighting.
    const std::span<const float> all_col(stations.sta_col.data(), static_cast<std::size_t>(ng));
    const std::span<const float> all_row(stations.sta_row.data(), static_cast<std::size_t>(ng));
    float widest = 0.0f;
    bool finite = true;
    for (std::size_t k = 0; k < all_col.size(); ++k) {
        finite = finite && std::isfinite(all_col[k]) && std::isfinite(all_row[k]);
        widest = std::max({widest, std::fabs(all_col[k]), std::fabs(all_row[k])});
    }
    std::unique_ptr<nearest_candidates> candidates;
    std::vector<float> nearest;
    if (finite && others >= 2) {
        // Moving a position by the station left out rounds each coordinate
        // by at most half a unit in the last place of the widest; a
        // separation moves by a few of them.
        const float tolerance = 64.0f * std::numeric_limits<float>::epsilon() * (widest + 2.0f);
        candidates = std::make_unique<nearest_candidates>(all_col, all_row, tolerance);
        nearest.resize(n_others);
    }
    const weight_request request{.col = col,
                                 .row = row,
                                 .values = value,
                                 .value_stride = 1,
                                 .threshold = 0.0f,
                                 .weight_power = weight_power,
                                 .xcount = 1,
                                 .ycount = 1,
                                 .nearest = nearest};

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
        if (candidates) {
            // Station k (from 0) stands at k, or k - 1 past the one left out.
            const auto left = static_cast<std::size_t>(o - 1);
            for (std::size_t k = 0; k < all_col.size(); ++k) {
                if (k == left) continue;
                const std::size_t at = k < left ? k : k - 1;
                float least = 1.0e32f;
                for (const std::uint32_t c : candidates->of(k)) {
                    if (c == left) continue;
                    const float d = separation(col.data(), row.data(), at, c < left ? c : c - 1);
                    if (d < least) least = d;
                }
                nearest[at] = least;
            }
        }
        weight(weights, request);
        const zeroed_array<float>& w = weights.station_weights.data;
        if (std::none_of(w.begin(), w.end(), [](float x) { return x != 0.0f; })) continue;  // none reaches it
        float estimate = 0.0f;
        for (std::size_t k = 0; k < n_others; ++k) add_weighted(&estimate, &w[k], value[k], 1);
        estimates[static_cast<std::size_t>(o - 1)] = estimate;
    }
    return summarise_cross_validation(stations, cls, estimates);
}

cross_validation summarise_cross_validation(const station_table& stations, int cls, std::span<const double> estimates)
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
    double sq = 0, abs_sum = 0, sum = 0, base_sq = 0, base_abs = 0, base_sum = 0;
    for (int k : valued) {
        const auto i = static_cast<std::size_t>(k - 1);
        const double estimate = i < estimates.size() ? estimates[i] : std::nan("");
        if (!std::isfinite(estimate)) {
            ++cv.not_reached;
            continue;
        }
        cv.estimate[i] = static_cast<float>(estimate);
        const double observed = stations.swe(k, cls);
        const double e = estimate - observed;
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
