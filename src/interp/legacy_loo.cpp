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
    nearest_candidates(std::span<const float> col, std::span<const float> row, const nearest_points& tree,
                       float tolerance);
    std::span<const std::uint32_t> of(std::size_t k) const
    {
        return std::span<const std::uint32_t>(list_).subspan(first_[k], first_[k + 1] - first_[k]);
    }

private:
    std::vector<std::size_t> first_;  // station k's run of list_ starts at first_[k]
    std::vector<std::uint32_t> list_;
};

nearest_candidates::nearest_candidates(std::span<const float> col, std::span<const float> row,
                                       const nearest_points& tree, float tolerance)
{
    const std::size_t n = col.size();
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
            found = tree.nearest(col[k], row[k], want, index.data(), d2.data());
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

/// d raised to the integer power p by repeated multiplication, as the
/// weighting raises it.
float int_power(float d, int p)
{
    if (p == 0) return 1.0f;
    const long long n = p < 0 ? -static_cast<long long>(p) : p;
    float r = d;
    for (long long m = 1; m < n; ++m) r *= d;
    return p < 0 ? 1.0f / r : r;
}

/// The leave-one-out of stations with positions that are all numbers (at
/// least three stations): what the weighting of the others makes at each
/// station left out, found from the few stations that decide it.
///
/// The weighting's radius is the largest of the others' distances to their
/// nearest other, plus 2, and its weights at the station are those of the
/// stations within the cut-off (2 more) in their order; every other station
/// weighs 0. So for each station left out, the nearest distance is worked
/// out again, on the moved positions, only for the stations whose nearest
/// distance may be the largest: the others' nearest distance differs from
/// the one without moving by at most the tolerance, and the largest of
/// those is known from the stations sorted by it. Then the stations within
/// the cut-off (and a tolerance) are found by the tree and weighed in their
/// order, as weigh_cell weighs one cell.
class fast_folds {
public:
    fast_folds(const station_table& stations, int cls, int weight_power, float tolerance)
        : st_(stations),
          cls_(cls),
          power_(weight_power),
          tolerance_(tolerance),
          col_(stations.sta_col.data(), static_cast<std::size_t>(stations.ng)),
          row_(stations.sta_row.data(), static_cast<std::size_t>(stations.ng)),
          x_(col_.begin(), col_.end()),
          y_(row_.begin(), row_.end()),
          tree_(x_, y_),
          candidates_(col_, row_, tree_, tolerance)
    {
        const std::size_t n = col_.size();
        nearest_.resize(n);
        reverse_first_.assign(n + 1, 0);
        for (std::size_t k = 0; k < n; ++k) {
            float least = 1.0e32f;
            for (const std::uint32_t c : candidates_.of(k)) {
                least = std::min(least, separation(col_.data(), row_.data(), k, c));
                ++reverse_first_[c + 1];
            }
            nearest_[k] = least;
        }
        for (std::size_t k = 0; k < n; ++k) reverse_first_[k + 1] += reverse_first_[k];
        reverse_.resize(reverse_first_[n]);
        std::vector<std::size_t> at(reverse_first_.begin(), reverse_first_.end() - 1);
        for (std::size_t k = 0; k < n; ++k)
            for (const std::uint32_t c : candidates_.of(k)) reverse_[at[c]++] = static_cast<std::uint32_t>(k);
        by_nearest_.resize(n);
        for (std::size_t k = 0; k < n; ++k) by_nearest_[k] = static_cast<std::uint32_t>(k);
        std::sort(by_nearest_.begin(), by_nearest_.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return nearest_[a] > nearest_[b]; });
        mark_.assign(n, std::numeric_limits<std::size_t>::max());
    }

    /// Station `left`'s (from 0) estimate from the others; not a number when
    /// none reaches it.
    double estimate(std::size_t left)
    {
        const float left_col = col_[left], left_row = row_[left];
        // A position as the weighting of the others has it: moved so that
        // the station left out stands on the one cell.
        auto moved = [&](std::size_t k, float& c, float& r) {
            c = col_[k] - left_col + 1.0f;
            r = row_[k] - left_row + 1.0f;
        };
        // Station k's nearest other but the one left out, on the moved
        // positions, as the leave-one-out gives the weighting.
        auto nearest_moved = [&](std::size_t k) {
            float kc, kr;
            moved(k, kc, kr);
            float least = 1.0e32f;
            for (const std::uint32_t c : candidates_.of(k)) {
                if (c == left) continue;
                float cc, cr;
                moved(c, cc, cr);
                const float dx = kc - cc, dy = kr - cr;
                const float d = std::sqrt(dx * dx + dy * dy);
                if (d < least) least = d;
            }
            return least;
        };
        // Without moving: the stations whose nearest is among those the
        // one left out takes away get theirs from the rest of their list.
        auto nearest_without = [&](std::size_t k) {
            float least = 1.0e32f;
            for (const std::uint32_t c : candidates_.of(k))
                if (c != left) least = std::min(least, separation(col_.data(), row_.data(), k, c));
            return least;
        };
        for (std::size_t i = reverse_first_[left]; i < reverse_first_[left + 1]; ++i) mark_[reverse_[i]] = left;
        mark_[left] = left;
        float largest = 0.0f;  // of the nearest distances without moving
        for (const std::uint32_t k : by_nearest_)
            if (mark_[k] != left) {
                largest = nearest_[k];
                break;
            }
        for (std::size_t i = reverse_first_[left]; i < reverse_first_[left + 1]; ++i)
            largest = std::max(largest, nearest_without(reverse_[i]));
        const float lowest = largest - 4.0f * tolerance_;
        float radius = 0.0f;  // the weighting's base radius
        auto reach = [&](float nearest) {
            const float r = nearest + 2.0f;
            if (r > radius) radius = r;
        };
        for (const std::uint32_t k : by_nearest_) {
            if (nearest_[k] < lowest) break;
            if (mark_[k] != left) reach(nearest_moved(k));
        }
        for (std::size_t i = reverse_first_[left]; i < reverse_first_[left + 1]; ++i) {
            const std::uint32_t k = reverse_[i];
            if (k != left && nearest_without(k) >= lowest) reach(nearest_moved(k));
        }
        const float cutoff = radius + 2.0f;
        constexpr float smoothing = 0.0f;  // the weighting's smoothing distance

        // The stations the cut-off may reach, in their order, weighed as
        // weigh_cell weighs the one cell.
        tree_.within(x_[left], y_[left], static_cast<double>(cutoff) + 4.0 * tolerance_, found_);
        reached_.clear();
        for (const auto& [k, d2] : found_)
            if (k != left) reached_.push_back(k);
        std::sort(reached_.begin(), reached_.end());
        dst_.resize(reached_.size());
        inverse_.resize(reached_.size());
        float sum = 0.0f;
        int n_close = 0;
        for (std::size_t i = 0; i < reached_.size(); ++i) {
            const std::uint32_t k = reached_[i];
            const float v = st_.swe(static_cast<int>(k) + 1, cls_);
            if (v < 0.0f || std::isnan(v)) continue;  // takes no part
            float kc, kr;
            moved(k, kc, kr);
            const float dx = kc - 1.0f, dy = kr - 1.0f;
            const float d = std::sqrt(dx * dx + dy * dy) + smoothing;
            dst_[i] = d;
            if (d > cutoff) continue;
            if (d > 0.99f) {
                inverse_[i] = 1.0f / int_power(d, power_);
                sum = sum + inverse_[i];
            } else {
                ++n_close;
            }
        }
        float estimate = 0.0f;
        bool any = false;
        for (std::size_t i = 0; i < reached_.size(); ++i) {
            const std::uint32_t k = reached_[i];
            const float v = st_.swe(static_cast<int>(k) + 1, cls_);
            if (v < 0.0f || std::isnan(v)) continue;
            const float d = dst_[i];
            float w = 0.0f;
            if (d <= 0.99f) w = 1.0f / static_cast<float>(n_close);
            if (d > 0.99f && d <= cutoff && n_close == 0) w = inverse_[i] / sum;
            if (w != 0.0f) any = true;
            add_weighted(&estimate, &w, v, 1);
        }
        return any ? estimate : std::nan("");
    }

private:
    const station_table& st_;
    int cls_;
    int power_;
    float tolerance_;
    std::span<const float> col_, row_;
    std::vector<double> x_, y_;
    nearest_points tree_;
    nearest_candidates candidates_;
    std::vector<float> nearest_;               // per station, its nearest other's distance
    std::vector<std::size_t> reverse_first_;   // the stations whose candidates hold station k:
    std::vector<std::uint32_t> reverse_;       //   reverse_[reverse_first_[k] .. reverse_first_[k + 1])
    std::vector<std::uint32_t> by_nearest_;    // the stations, the farthest from their nearest first
    std::vector<std::size_t> mark_;            // the station left out, where a station's nearest may go with it
    std::vector<std::pair<std::uint32_t, double>> found_;
    std::vector<std::uint32_t> reached_;
    std::vector<float> dst_, inverse_;
};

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

    const std::span<const float> all_col(stations.sta_col.data(), static_cast<std::size_t>(ng));
    const std::span<const float> all_row(stations.sta_row.data(), static_cast<std::size_t>(ng));
    float widest = 0.0f;
    bool finite = true;
    for (std::size_t k = 0; k < all_col.size(); ++k) {
        finite = finite && std::isfinite(all_col[k]) && std::isfinite(all_row[k]);
        widest = std::max({widest, std::fabs(all_col[k]), std::fabs(all_row[k])});
    }
    if (finite && ng >= 3) {
        // Moving a position by the station left out rounds each coordinate
        // by at most half a unit in the last place of the widest; a
        // separation moves by a few of them.
        const float tolerance = 64.0f * std::numeric_limits<float>::epsilon() * (widest + 2.0f);
        fast_folds folds(stations, cls, weight_power, tolerance);
        for (int o : valued) estimates[static_cast<std::size_t>(o - 1)] = folds.estimate(static_cast<std::size_t>(o - 1));
        return summarise_cross_validation(stations, cls, estimates);
    }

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
