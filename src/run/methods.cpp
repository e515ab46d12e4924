// The distribution methods over a run's grid: the plane the stations and the
// cells are put on, the class weights of a method, the choice by
// leave-one-out.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "run.h"

namespace dpx {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double earth_radius_km = 6371.0088;  // mean radius

/// Plane position of map position (x, y): ((x - ox) kx, (y - oy) ky).
struct plane {
    double ox = 0;
    double oy = 0;
    double kx = 1;
    double ky = 1;
};

plane run_plane(const run_state& s)
{
    const watershed_grid& g = s.grid;
    if (is_latlong(s.shd.r2c.coords)) {
        constexpr double degree = std::numbers::pi / 180.0;
        const double middle = static_cast<double>(g.yorigin) + 0.5 * g.ycount * static_cast<double>(g.ydelta);
        const double km = earth_radius_km * degree;
        return {g.xorigin, g.yorigin, km * std::cos(middle * degree), km};
    }
    std::string_view projection = s.shd.r2c.coords.projection;
    while (!projection.empty() && projection.front() == ' ') projection.remove_prefix(1);
    if (starts_with_nocase(projection, "UTM")) return {};
    return {g.xorigin, g.yorigin, g.xdelta != 0.0f ? 1.0 / g.xdelta : 1.0, g.ydelta != 0.0f ? 1.0 / g.ydelta : 1.0};
}

/// The elevation of the cell map position (x, y) lies in, or of the grid's
/// nearest cell for a position beyond it; NaN without cell elevations.
double cell_elevation_at(const run_state& s, std::span<const float> elevation, double x, double y)
{
    const watershed_grid& g = s.grid;
    if (elevation.empty() || g.xdelta == 0.0f || g.ydelta == 0.0f) return nan;
    double col = std::floor((x - g.xorigin) / g.xdelta) + 1.0;
    double row = std::floor((y - g.yorigin) / g.ydelta) + 1.0;
    if (!std::isfinite(col) || !std::isfinite(row) || g.xcount < 1 || g.ycount < 1) return nan;
    col = std::clamp(col, 1.0, static_cast<double>(g.xcount));
    row = std::clamp(row, 1.0, static_cast<double>(g.ycount));
    const std::size_t k = (static_cast<std::size_t>(row) - 1) * static_cast<std::size_t>(g.xcount) +
                          (static_cast<std::size_t>(col) - 1);
    return elevation[k];
}

}  // namespace

std::vector<station_point> class_stations(const run_state& s, int cls)
{
    const station_table& st = s.stations;
    const plane p = run_plane(s);
    const std::span<const float> elevation = cell_elevations(s);
    std::vector<station_point> points(static_cast<std::size_t>(std::max(st.ng, 0)));
    for (int k = 1; k <= st.ng; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        station_point& sp = points[i];
        const double x = st.xsta[i];
        const double y = st.ysta[i];
        sp.x = (x - p.ox) * p.kx;
        sp.y = (y - p.oy) * p.ky;
        const double surveyed = i < st.sta_elev.size() ? st.sta_elev[i] : nan;
        sp.elevation = std::isfinite(surveyed) ? surveyed : cell_elevation_at(s, elevation, x, y);
        sp.value = st.swe(k, cls);
    }
    return points;
}

grid_points method_grid(const run_state& s)
{
    const watershed_grid& g = s.grid;
    const plane p = run_plane(s);
    grid_points gp;
    gp.rows = g.ycount;
    gp.cols = g.xcount;
    gp.x0 = (static_cast<double>(g.xorigin) - p.ox) * p.kx;
    gp.y0 = (static_cast<double>(g.yorigin) - p.oy) * p.ky;
    gp.dx = static_cast<double>(g.xdelta) * p.kx;
    gp.dy = static_cast<double>(g.ydelta) * p.ky;
    return gp;
}

std::span<const float> cell_elevations(const run_state& s)
{
    const std::size_t cells =
        static_cast<std::size_t>(std::max(s.grid.xcount, 0)) * static_cast<std::size_t>(std::max(s.grid.ycount, 0));
    const attribute_info* a = watershed_attribute(s.shd, "elev", cells);
    if (a == nullptr || cells == 0) return {};
    return {a->values.data(), cells};
}

bool method_offered(const run_state& s, method m)
{
    return !needs_elevation(m) || !cell_elevations(s).empty();
}

method choose_method(const run_state& s, int c)
{
    const std::size_t ng = static_cast<std::size_t>(std::max(s.stations.ng, 0));
    std::vector<method> candidates;
    std::vector<std::vector<double>> estimates;
    for (method m : all_methods) {
        if (!method_offered(s, m)) continue;
        std::vector<double> e(ng, nan);
        if (m == method::legacy) {
            const cross_validation cv = leave_one_out(s.stations, c, s.out.weight_power);
            if (!cv.done || cv.n == 0) continue;
            for (std::size_t k = 0; k < ng; ++k) e[k] = cv.estimate[k];
        } else {
            method_options options;
            options.label = "class " + std::to_string(c);
            const loo_result r = leave_one_out(m, class_stations(s, c), options);
            if (!r.ok || r.n == 0) continue;
            for (std::size_t k = 0; k < ng; ++k) e[k] = r.estimate[k];
        }
        candidates.push_back(m);
        estimates.push_back(std::move(e));
    }
    method best = method::legacy;
    double best_rmse = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        double sq = 0;
        int n = 0;
        for (std::size_t k = 0; k < ng; ++k) {
            const double observed = s.stations.swe(static_cast<int>(k) + 1, c);
            if (!has_value(observed)) continue;
            const bool everyone = std::all_of(estimates.begin(), estimates.end(),
                                              [k](const std::vector<double>& e) { return std::isfinite(e[k]); });
            if (!everyone) continue;
            const double d = estimates[i][k] - observed;
            sq += d * d;
            ++n;
        }
        if (n == 0) return method::legacy;  // no station every candidate estimated
        const double rmse = std::sqrt(sq / n);
        if (rmse < best_rmse) {
            best_rmse = rmse;
            best = candidates[i];
        }
    }
    return best;
}

}  // namespace dpx
