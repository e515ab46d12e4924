// Inverse-distance station weights over the grid.
//
// Every operation is on 32-bit floats and rounds as written; each comparison
// keeps the direction the weighting needs, which decides what a distance that
// is not a number does (it is never "beyond the cut-off" and never "farther
// than 0.99", so it counts as a close station that takes no weight itself).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "interp/interp.h"
#include "interp/threads.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dpx {

namespace {

/// Elements of a ycount x xcount x ng array, SIZE_MAX when it cannot exist.
std::size_t cube_count(int ycount, int xcount, int ng)
{
    const std::size_t cells = element_count(ycount, xcount);
    return cells == SIZE_MAX ? SIZE_MAX : element_count(static_cast<long long>(cells), ng);
}

}  // namespace

bool weight_grid::create(int rows_, int cols_, int stations_)
{
    rows = cols = stations = 0;
    if (!try_create(data, cube_count(rows_, cols_, stations_))) return false;
    rows = std::max(rows_, 0);
    cols = std::max(cols_, 0);
    stations = std::max(stations_, 0);
    return true;
}

namespace {

/// d raised to the integer power p by repeated multiplication.
float int_power(float d, int p)
{
    if (p == 0) return 1.0f;
    const long long n = p < 0 ? -static_cast<long long>(p) : p;
    float r = d;
    for (long long m = 1; m < n; ++m) r *= d;
    return p < 0 ? 1.0f / r : r;
}

/// Whether a and b have the same integer part (truncated towards zero),
/// without converting either to an integer type: a value too large for one
/// keeps its own integer part, and a value that is not a number has an
/// integer part that differs from every number's.
bool same_integer_part(float a, float b)
{
    const float ta = std::trunc(a);
    const float tb = std::trunc(b);
    if (std::isnan(ta) || std::isnan(tb)) return std::isnan(ta) && std::isnan(tb);
    return ta == tb;
}

/// Cells weighed at once by the vector path; the work arrays hold a
/// distance and an inverse power per station for each of them.
constexpr int cell_lanes = 4;

/// What the two passes over the stations read and write.
struct cell_pass {
    int nsta;
    const float* sta_col;
    const float* sta_row;
    const unsigned char* takes_part;
    float smoothing;
    float cutoff;
    int weight_power;
    float* dst;      // nsta x cell_lanes: distance from the cells to each station
    float* inverse;  // nsta x cell_lanes: 1 / d^p
    unsigned char* sta_relv;
    float* weights;
    std::size_t cells;
};

/// The two passes over the stations for the cell in row `row`, column
/// `col` (cell index `cell`). With d_k the distance in cells from the cell
/// to station k plus the smoothing distance, R the cut-off and p the power:
///
///   stations within 0.99 cell (n_close of them):  w_k = 1 / n_close
///   otherwise, when n_close is 0 and d_k <= R:    w_k = d_k^-p / sum over j with d_j <= R of d_j^-p
///   every other station:                           w_k = 0
///
/// Stations without a value for the class take no part (weight 0).
void weigh_cell(const cell_pass& p, float row, float col, std::size_t cell)
{
    const auto nsta = static_cast<std::size_t>(p.nsta);
    unsigned char* const relv = p.sta_relv + cell * nsta;
    float sum = 0.0f;
    int n_close = 0;
    for (std::size_t k = 0; k < nsta; ++k) {
        relv[k] = 1;
        if (!p.takes_part[k]) {
            relv[k] = 0;
            continue;
        }
        const float dx = p.sta_col[k] - col;
        const float dy = p.sta_row[k] - row;
        const float d = std::sqrt(dx * dx + dy * dy) + p.smoothing;
        p.dst[k] = d;
        if (d > p.cutoff) relv[k] = 0;
        if (relv[k]) {
            if (d > 0.99f) {
                p.inverse[k] = 1.0f / int_power(d, p.weight_power);
                sum = sum + p.inverse[k];
            } else {
                ++n_close;
            }
        }
    }
    for (std::size_t k = 0; k < nsta; ++k) {
        float& wk = p.weights[k * p.cells + cell];
        wk = 0.0f;
        if (!p.takes_part[k]) continue;
        const float d = p.dst[k];
        if (d <= 0.99f) wk = 1.0f / static_cast<float>(n_close);
        if (d > 0.99f && !relv[k]) wk = 0.0f;
        if (d > 0.99f && relv[k] && n_close == 0) wk = p.inverse[k] / sum;
    }
}

#if defined(__SSE2__)
/// The two passes for four neighbouring cells of a row at once, one cell in
/// each lane of the processor's 4-wide real operations: the operations of
/// weigh_cell on the same values, each rounded as the one 32-bit operation
/// it is there. What a cell does not use (1 / d^p of a station out of
/// reach, the share of the rule that does not apply) is worked out in its
/// lane and left out by a mask.
void weigh_four_cells(const cell_pass& p, float row, int first_col, std::size_t first_cell)
{
    constexpr int lanes = cell_lanes;
    static_assert(lanes == 4);
    constexpr int all_lanes = 0xf;  // a mask with every lane set
    const auto nsta = static_cast<std::size_t>(p.nsta);
    unsigned char* const relv = p.sta_relv + first_cell * nsta;
    const __m128 col = _mm_setr_ps(static_cast<float>(first_col), static_cast<float>(first_col + 1),
                                   static_cast<float>(first_col + 2), static_cast<float>(first_col + 3));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 close_limit = _mm_set1_ps(0.99f);
    const __m128 cutoff = _mm_set1_ps(p.cutoff);
    const __m128 smoothing = _mm_set1_ps(p.smoothing);
    const int power = p.weight_power;
    const long long factors = power < 0 ? -static_cast<long long>(power) : power;
    __m128 sum = _mm_setzero_ps();
    __m128i n_close = _mm_setzero_si128();

    for (std::size_t k = 0; k < nsta; ++k) {
        if (!p.takes_part[k]) {
            for (int c = 0; c < lanes; ++c) relv[static_cast<std::size_t>(c) * nsta + k] = 0;
            continue;
        }
        const __m128 dx = _mm_sub_ps(_mm_set1_ps(p.sta_col[k]), col);
        const __m128 dy = _mm_set1_ps(p.sta_row[k] - row);
        const __m128 d = _mm_add_ps(_mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy))), smoothing);
        _mm_storeu_ps(p.dst + k * lanes, d);
        const __m128 beyond = _mm_cmpgt_ps(d, cutoff);  // false for no number
        const int out_of_reach = _mm_movemask_ps(beyond);
        for (int c = 0; c < lanes; ++c)
            relv[static_cast<std::size_t>(c) * nsta + k] = static_cast<unsigned char>(((out_of_reach >> c) & 1) ^ 1);
        // Most stations are beyond the cut-off of all four cells: they add
        // nothing to the sums and need no 1 / d^p.
        if (out_of_reach == all_lanes) continue;
        __m128 pw = factors == 0 ? one : d;
        for (long long m = 1; m < factors; ++m) pw = _mm_mul_ps(pw, d);
        if (power < 0) pw = _mm_div_ps(one, pw);
        const __m128 inverse = _mm_div_ps(one, pw);
        _mm_storeu_ps(p.inverse + k * lanes, inverse);
        const __m128 above = _mm_cmpgt_ps(d, close_limit);  // false for no number
        const __m128 far = _mm_andnot_ps(beyond, above);
        const __m128 close = _mm_andnot_ps(_mm_or_ps(beyond, above), _mm_castsi128_ps(_mm_set1_epi32(-1)));
        sum = _mm_or_ps(_mm_and_ps(far, _mm_add_ps(sum, inverse)), _mm_andnot_ps(far, sum));
        n_close = _mm_sub_epi32(n_close, _mm_castps_si128(close));  // a true lane is -1
    }

    const __m128 share = _mm_div_ps(one, _mm_cvtepi32_ps(n_close));
    const __m128 none_close = _mm_castsi128_ps(_mm_cmpeq_epi32(n_close, _mm_setzero_si128()));
    for (std::size_t k = 0; k < nsta; ++k) {
        float* const wk = p.weights + k * p.cells + first_cell;
        if (!p.takes_part[k]) {
            _mm_storeu_ps(wk, _mm_setzero_ps());
            continue;
        }
        const __m128 d = _mm_loadu_ps(p.dst + k * lanes);
        const __m128 within = _mm_cmple_ps(d, close_limit);  // false for no number
        const __m128 beyond = _mm_cmpgt_ps(d, cutoff);
        if (_mm_movemask_ps(beyond) == all_lanes) {  // no 1 / d^p was worked out
            _mm_storeu_ps(wk, _mm_and_ps(within, share));
            continue;
        }
        const __m128 by_distance = _mm_div_ps(_mm_loadu_ps(p.inverse + k * lanes), sum);
        const __m128 above = _mm_cmpgt_ps(d, close_limit);
        const __m128 weighted = _mm_and_ps(_mm_andnot_ps(beyond, above), none_close);
        _mm_storeu_ps(wk, _mm_or_ps(_mm_and_ps(within, share), _mm_and_ps(weighted, by_distance)));
    }
}
#endif

/// The caller's arrays must hold what this call reads and writes.
void check_sizes(const weight_state& w, const weight_request& in)
{
    const std::size_t n = in.col.size();
    if (in.row.size() != n)
        stop_failure("weight: " + std::to_string(n) + " station columns but " + std::to_string(in.row.size()) + " rows");
    if (n == 0) return;
    const int ng = static_cast<int>(n);
    const std::size_t runs = n * 2 * cell_lanes;
    if (w.dst.size() < runs || w.inverse_power.size() < runs || w.takes_part.size() < n || w.nearest_distance.size() < n ||
        w.sta_relv.size() < cube_count(in.ycount, in.xcount, ng))
        stop_failure("weight: called for " + std::to_string(ng) + " stations on a " + std::to_string(in.ycount) + " x " +
                     std::to_string(in.xcount) + " grid, but its work arrays were made for fewer");
    const std::size_t cells = element_count(in.ycount, in.xcount);
    if (cells > 0 && (w.station_weights.rows != in.ycount || w.station_weights.cols != in.xcount ||
                      w.station_weights.stations != ng))
        stop_failure("weight: the station weights array is " + std::to_string(w.station_weights.rows) + " x " +
                     std::to_string(w.station_weights.cols) + " x " + std::to_string(w.station_weights.stations) +
                     ", not " + std::to_string(in.ycount) + " x " + std::to_string(in.xcount) + " x " +
                     std::to_string(ng));
    if (n >= 2 && (in.value_stride == 0 || in.values.size() <= (n - 1) * in.value_stride))
        stop_failure("weight: the class has no value for each of its " + std::to_string(ng) + " stations");
}

}  // namespace

void create_work_arrays(weight_state& w, int ng, int xcount, int ycount)
{
    const std::size_t stations = element_count(ng, 1);
    // dst and inverse_power: a run of cells for each of the two threads.
    const std::size_t per_run = element_count(ng, 2 * cell_lanes);
    if (!try_create(w.dst, per_run, 0.0f) || !try_create(w.inverse_power, per_run, 0.0f) ||
        !try_create(w.takes_part, stations, static_cast<unsigned char>(0)))
        stop("Error with allocation of dst() in weight");
    if (!try_create(w.nearest_distance, stations, 0.0f))
        stop("Error with allocation of nearest_distance() in weight");
    // Every call sets each flag before it reads it.
    if (!try_create(w.sta_relv, cube_count(ycount, xcount, ng)))
        stop("**Allocation failed for sta_relv array in weight @ 47**");
    w.work_arrays = true;
}

weight_result weight(weight_state& w, const weight_request& in)
{
    weight_result result;
    const int ng = static_cast<int>(in.col.size());
    const int xcount = in.xcount, ycount = in.ycount, weight_power = in.weight_power;
    if (!w.work_arrays) {
        create_work_arrays(w, ng, xcount, ycount);
        result.allocated = true;
    }
    check_sizes(w, in);

    const int nsta = ng;
    const std::size_t cells = element_count(ycount, xcount);
    const std::size_t cube = cells * static_cast<std::size_t>(nsta);

    // Reset. The passes over the cells below set every flag and weight;
    // without them it is done here.
    if (ng <= 1 || cells == 0) {
        std::fill(w.sta_relv.begin(), w.sta_relv.begin() + static_cast<std::ptrdiff_t>(cube),
                  static_cast<unsigned char>(1));
        std::fill(w.station_weights.data.begin(), w.station_weights.data.end(), 0.0f);
    }

    if (ng <= 1 || cells == 0) w.last_pass.valid = false;

    result.radius = w.rad_influence;
    result.smoothing = w.smoothing_distance;
    // A single station takes every cell, whatever its value.
    if (ng == 1) {
        std::fill(w.station_weights.data.begin(), w.station_weights.data.begin() + static_cast<std::ptrdiff_t>(cells),
                  1.0f);
        return result;
    }

    const float r0 = w.base_radius > 0.0f ? w.base_radius : 0.0f;  // not a number counts as 0

    // Station spacing: each station's distance to its nearest neighbour,
    // the stations taken in order; no distance is kept beyond its turn.
    const float* const sta_col = in.col.data();
    const float* const sta_row = in.row.data();
    if (in.nearest.size() == static_cast<std::size_t>(nsta)) {
        std::copy(in.nearest.begin(), in.nearest.end(), w.nearest_distance.begin());
    } else {
        for (int k = 0; k < nsta; ++k) {
            float nearest = 1.0e32f;
            for (int m = 0; m < nsta; ++m) {
                const float dx = sta_col[k] - sta_col[m];
                const float dy = sta_row[k] - sta_row[m];
                const float separation = std::sqrt(dx * dx + dy * dy);
                if (m != k && separation < nearest) nearest = separation;
            }
            w.nearest_distance[static_cast<std::size_t>(k)] = nearest;
        }
    }

    // Effective radius and its report.
    float radius = r0;
    for (int k = 0; k < nsta; ++k) {
        const float reach = w.nearest_distance[static_cast<std::size_t>(k)] + 2.0f;
        if (reach > radius) radius = reach;
    }
    w.rad_influence = radius;
    result.radius = radius;
    result.new_radius = !same_integer_part(r0, radius);

    const float cutoff = radius + 2.0f;
    const float smoothing = w.smoothing_distance;
    // The class's values; with no stations there are none to point at.
    const float* const swe = nsta > 0 ? in.values.data() : nullptr;
    const std::size_t swe_stride = in.value_stride;
    float* const dst = w.dst.data();
    float* const inverse = w.inverse_power.data();
    float* const weights = w.station_weights.data.data();

    // A station whose value is below the threshold, or no number, takes no
    // part anywhere in this call.
    unsigned char* const takes_part = w.takes_part.data();
    for (int k = 0; k < nsta; ++k) {
        const float v = swe[static_cast<std::size_t>(k) * swe_stride];
        takes_part[k] = !(v < in.threshold || std::isnan(v));
    }

    // The weights and flags of the latest pass stand when this pass would
    // repeat it: the same positions (to the bit), the same stations taking
    // part, the same grid, power, cut-off and smoothing.
    weighed_cells& last = w.last_pass;
    const auto n = static_cast<std::size_t>(nsta);
    const auto same_bits = [](const std::vector<float>& kept, const float* now, std::size_t count) {
        return kept.size() == count && (count == 0 || std::memcmp(kept.data(), now, count * sizeof(float)) == 0);
    };
    if (last.valid && last.xcount == xcount && last.ycount == ycount && last.weight_power == weight_power &&
        std::bit_cast<std::uint32_t>(last.cutoff) == std::bit_cast<std::uint32_t>(cutoff) &&
        std::bit_cast<std::uint32_t>(last.smoothing) == std::bit_cast<std::uint32_t>(smoothing) &&
        same_bits(last.sta_col, sta_col, n) && same_bits(last.sta_row, sta_row, n) &&
        std::equal(last.takes_part.begin(), last.takes_part.end(), takes_part, takes_part + n)) {
        result.reused = true;
        return result;
    }
    last.valid = false;

    const cell_pass pass{nsta,         sta_col, sta_row, takes_part,        smoothing, cutoff,
                         weight_power, dst,     inverse, w.sta_relv.data(), weights,   cells};
    auto weigh_rows = [&](const cell_pass& p, int first_row, int last_row) {
        for (int i = first_row; i <= last_row; ++i) {
            const float row = static_cast<float>(i);
            const std::size_t row_start = static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(xcount);
            int j = 1;
#if defined(__SSE2__)
            for (; j + cell_lanes - 1 <= xcount; j += cell_lanes)
                weigh_four_cells(p, row, j, row_start + static_cast<std::size_t>(j - 1));
#endif
            for (; j <= xcount; ++j)
                weigh_cell(p, row, static_cast<float>(j), row_start + static_cast<std::size_t>(j - 1));
        }
    };
    // A large grid is shared between this thread and a second one, the
    // northern rows to the second. Each cell is weighed on its own, so the
    // weights do not depend on who weighs it; each thread has its own part
    // of dst and inverse_power.
    cell_pass north = pass;
    north.dst += static_cast<std::size_t>(nsta) * cell_lanes;
    north.inverse += static_cast<std::size_t>(nsta) * cell_lanes;
    auto rows_of = [&](int first_row, int last_row) { weigh_rows(first_row == 1 ? pass : north, first_row, last_row); };
    on_two_threads(ycount, cells * static_cast<std::size_t>(nsta), rows_of);

    // Kept only when there is room for it: without it the next call weighs
    // again.
    try {
        last.sta_col.assign(sta_col, sta_col + n);
        last.sta_row.assign(sta_row, sta_row + n);
        last.takes_part.assign(takes_part, takes_part + n);
    } catch (const std::bad_alloc&) {
        return result;
    }
    last.xcount = xcount;
    last.ycount = ycount;
    last.weight_power = weight_power;
    last.cutoff = cutoff;
    last.smoothing = smoothing;
    last.valid = true;
    return result;
}

void add_weighted(float* sums, const float* weights, float value, std::size_t n)
{
    std::size_t c = 0;
#if defined(__SSE2__)
    // Four cells at once, each with its own product and sum.
    const __m128 v = _mm_set1_ps(value);
    for (; c + 4 <= n; c += 4) {
        const __m128 w = _mm_loadu_ps(weights + c);
        const __m128 old = _mm_loadu_ps(sums + c);
        const __m128 added = _mm_add_ps(old, _mm_mul_ps(w, v));
        const __m128 takes = _mm_cmpneq_ps(w, _mm_setzero_ps());
        _mm_storeu_ps(sums + c, _mm_or_ps(_mm_and_ps(takes, added), _mm_andnot_ps(takes, old)));
    }
#endif
    for (; c < n; ++c)
        if (weights[c] != 0.0f) sums[c] = sums[c] + weights[c] * value;
}

void apply_weights(const weight_grid& weights, const station_table& stations, int cls, real_grid& grid)
{
    const std::size_t cells = grid.data.size();
    float* swe = grid.data.data();
    // Each cell sums its stations in the order 1 … ng; going station by
    // station over whole blocks keeps that order and reads memory in a row.
    for (int k = 1; k <= stations.ng; ++k)
        add_weighted(swe, weights.data.data() + static_cast<std::size_t>(k - 1) * cells, stations.swe(k, cls), cells);
}

}  // namespace dpx
