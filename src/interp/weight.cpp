// Inverse-distance station weights over the grid.
//
// Every operation is on 32-bit floats and rounds as written; each comparison
// keeps the direction the weighting needs, which decides what a distance that
// is not a number does (it is never "beyond the cut-off" and never "farther
// than 0.99", so it counts as a close station that takes no weight itself).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "interp.h"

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
    if (!try_create(data, cube_count(rows_, cols_, stations_), 0.0f)) return false;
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

void create_work_arrays(io_system& io, weight_state& w, int ng, int xcount, int ycount)
{
    io.print({"Allocating with ", ng, " stations"});
    const std::size_t stations = element_count(ng, 1);
    if (!try_create(w.dst, stations, 0.0f) || !try_create(w.inverse_power, stations, 0.0f) ||
        !try_create(w.takes_part, stations, static_cast<unsigned char>(0)))
        stop("Error with allocation of dst() in weight");
    if (!try_create(w.separation, element_count(ng, ng), 0.0f)) stop("Error with allocation of separation() in weight");
    if (!try_create(w.nearest_distance, stations, 0.0f))
        stop("Error with allocation of nearest_distance() in weight");
    if (!try_create(w.sta_relv, cube_count(ycount, xcount, ng), static_cast<unsigned char>(1)))
        stop("**Allocation failed for sta_relv array in weight @ 47**");
}

/// The caller's arrays must hold what this call reads and writes.
void check_sizes(const weight_state& w, const station_table& stations, int hr, int ng, int xcount, int ycount)
{
    if (ng <= 0) return;
    const std::size_t n = static_cast<std::size_t>(ng);
    if (w.dst.size() < n || w.inverse_power.size() < n || w.takes_part.size() < n || w.nearest_distance.size() < n || w.separation.size() < n * n ||
        w.sta_relv.size() < cube_count(ycount, xcount, ng))
        stop_failure("weight: called for " + std::to_string(ng) + " stations on a " + std::to_string(ycount) + " x " +
                     std::to_string(xcount) + " grid, but its work arrays were made for fewer");
    const std::size_t cells = element_count(ycount, xcount);
    if (cells > 0 && (w.station_weights.rows != ycount || w.station_weights.cols != xcount ||
                      w.station_weights.stations != ng))
        stop_failure("weight: the station weights array is " + std::to_string(w.station_weights.rows) + " x " +
                     std::to_string(w.station_weights.cols) + " x " + std::to_string(w.station_weights.stations) +
                     ", not " + std::to_string(ycount) + " x " + std::to_string(xcount) + " x " +
                     std::to_string(ng));
    if (stations.sta_col.size() < n || stations.sta_row.size() < n)
        stop_failure("weight: the station table holds fewer than " + std::to_string(ng) + " station positions");
    if (ng >= 2 && (hr < 1 || hr > stations.classcount ||
                    stations.sta_swe.size() < n * static_cast<std::size_t>(stations.classcount)))
        stop_failure("weight: the station table has no value column " + std::to_string(hr));
}

}  // namespace

void weight(io_system& io, weight_state& w, const station_table& stations, float nominalgridsize_al,
            int weight_power, int hr, int ng, int xcount, int ycount, float threshold)
{
    if (w.first_call == 'y') create_work_arrays(io, w, ng, xcount, ycount);
    check_sizes(w, stations, hr, ng, xcount, ycount);

    const int nsta = std::max(ng, 0);
    const std::size_t cells = element_count(ycount, xcount);
    const std::size_t cube = cells * static_cast<std::size_t>(nsta);

    // Reset.
    std::fill(w.sta_relv.begin(), w.sta_relv.begin() + static_cast<std::ptrdiff_t>(cube), static_cast<unsigned char>(1));
    std::fill(w.station_weights.data.begin(), w.station_weights.data.end(), 0.0f);

    // A single station takes every cell, whatever its value.
    if (ng == 1) {
        std::fill(w.station_weights.data.begin(), w.station_weights.data.begin() + static_cast<std::ptrdiff_t>(cells),
                  1.0f);
        w.first_call = 'n';
        return;
    }

    const float r0 = w.base_radius > 0.0f ? w.base_radius : 0.0f;  // not a number counts as 0

    // Station spacing.
    const float* const sta_col = stations.sta_col.data();
    const float* const sta_row = stations.sta_row.data();
    for (int k = 0; k < nsta; ++k) {
        float nearest = 1.0e32f;
        float* const sep = w.separation.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(nsta);
        for (int m = 0; m < nsta; ++m) {
            const float dx = sta_col[k] - sta_col[m];
            const float dy = sta_row[k] - sta_row[m];
            sep[m] = std::sqrt(dx * dx + dy * dy);
            if (m != k && sep[m] < nearest) nearest = sep[m];
        }
        w.nearest_distance[static_cast<std::size_t>(k)] = nearest;
    }

    // Effective radius and its report.
    float radius = r0;
    for (int k = 0; k < nsta; ++k) {
        const float reach = w.nearest_distance[static_cast<std::size_t>(k)] + 2.0f;
        if (reach > radius) radius = reach;
    }
    w.rad_influence = radius;
    if (!same_integer_part(r0, radius)) {
        io.print({});
        io.print({"NEW:"});
        io.print({"radius of influence ~", radius * nominalgridsize_al / 1000.0f, " km"});
        io.print({"smoothing distance ~", w.smoothing_distance * nominalgridsize_al / 1000.0f, " km"});
        io.print({"---------------------------------------"});
        io.print({});
    }

    const float cutoff = radius + 2.0f;
    const float smoothing = w.smoothing_distance;
    // Column hr of the values; with no stations there is none to point at.
    const float* const swe = nsta > 0 ? stations.sta_swe.data() + (hr - 1) : nullptr;
    const std::size_t swe_stride = static_cast<std::size_t>(stations.classcount);
    float* const dst = w.dst.data();
    float* const inverse = w.inverse_power.data();
    float* const weights = w.station_weights.data.data();

    // A station whose value is below the threshold, or no number, takes no
    // part anywhere in this call.
    unsigned char* const takes_part = w.takes_part.data();
    for (int k = 0; k < nsta; ++k) {
        const float v = swe[static_cast<std::size_t>(k) * swe_stride];
        takes_part[k] = !(v < threshold || std::isnan(v));
    }

    for (int i = 1; i <= ycount; ++i) {
        const float row = static_cast<float>(i);
        for (int j = 1; j <= xcount; ++j) {
            const float col = static_cast<float>(j);
            const std::size_t cell = static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(xcount) +
                                     static_cast<std::size_t>(j - 1);
            unsigned char* const relv = w.sta_relv.data() + cell * static_cast<std::size_t>(nsta);

            float sum = 0.0f;
            int n_close = 0;
            for (int k = 0; k < nsta; ++k) {
                if (!takes_part[k]) {
                    relv[k] = 0;
                    continue;
                }
                const float dx = sta_col[k] - col;
                const float dy = sta_row[k] - row;
                const float d = std::sqrt(dx * dx + dy * dy) + smoothing;
                dst[k] = d;
                if (d > cutoff) relv[k] = 0;
                if (relv[k]) {
                    if (d > 0.99f) {
                        inverse[k] = 1.0f / int_power(d, weight_power);
                        sum = sum + inverse[k];
                    } else {
                        ++n_close;
                    }
                }
            }

            for (int k = 0; k < nsta; ++k) {
                if (!takes_part[k]) continue;
                const float d = dst[k];
                float& wk = weights[static_cast<std::size_t>(k) * cells + cell];
                if (d <= 0.99f) wk = 1.0f / static_cast<float>(n_close);
                if (d > 0.99f && !relv[k]) wk = 0.0f;
                if (d > 0.99f && relv[k] && n_close == 0) wk = inverse[k] / sum;
            }
        }
    }
    w.first_call = 'n';
}

}  // namespace dpx
