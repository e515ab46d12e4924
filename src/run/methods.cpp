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

#include "run/run.h"
#include "common/file_numbers.h"

namespace dpx {

plane_unit method_plane_unit(const run_state& s)
{
    if (is_latlong(s.shd.r2c.coords)) return plane_unit::kilometre;
    std::string_view projection = s.shd.r2c.coords.projection;
    while (!projection.empty() && projection.front() == ' ') projection.remove_prefix(1);
    return starts_with_nocase(projection, "UTM") ? plane_unit::metre : plane_unit::cell;
}

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double earth_radius_km = earth_radius_m / 1000.0;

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
    const plane_unit unit = method_plane_unit(s);
    if (unit == plane_unit::kilometre) {
        constexpr double degree = std::numbers::pi / 180.0;
        const double middle = static_cast<double>(g.yorigin) + 0.5 * g.ycount * static_cast<double>(g.ydelta);
        const double km = earth_radius_km * degree;
        return {g.xorigin, g.yorigin, km * std::cos(middle * degree), km};
    }
    if (unit == plane_unit::metre) return {};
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

namespace {

/// The figures of `r` over the stations `common` marks only.
loo_result over(const loo_result& r, const std::vector<bool>& common, std::span<const station_point> points)
{
    loo_result c = r;
    for (std::size_t k = 0; k < c.estimate.size(); ++k)
        if (k >= common.size() || !common[k]) c.estimate[k] = std::nan("");
    summarise_loo(c, points);
    return c;
}

}  // namespace

void require_method_offered(const run_state& s, method m)
{
    if (!method_offered(s, m))
        stop("Program aborted in dpx: the method " + std::string(method_name(m)) +
             " needs the cells' elevations, and the watershed file " +
             std::string(trim_right(s.ev.fln(watershed_slot))) + " has no Elev attribute");
}

method_comparison compare_methods(const run_state& s, int c, const cross_validation& legacy)
{
    method_comparison out;
    const std::vector<station_point> points = class_stations(s, c);
    std::vector<loo_result> own;
    for (const method_entry& entry : method_table) {
        const method m = entry.kind;
        loo_result r;
        if (!entry.auto_candidate) {
            r.kind = m;
            r.problem = "not compared by auto";
        } else if (m == method::legacy) {
            r.kind = m;
            r.ok = legacy.done && legacy.n > 0;
            if (!legacy.done) r.problem = "fewer than 2 stations have a value";
            else if (legacy.n == 0) r.problem = "no station is within reach of the others";
            r.estimate.assign(points.size(), std::nan(""));
            for (std::size_t k = 0; k < points.size() && k < legacy.estimate.size(); ++k)
                if (!std::isnan(legacy.estimate[k])) r.estimate[k] = legacy.estimate[k];
        } else if (!method_offered(s, m)) {
            r.kind = m;
            r.problem = "the watershed file has no elevation attribute";
        } else {
            method_options options;
            options.label = "class " + std::to_string(c);
            r = leave_one_out(m, points, options);
            // judged as the grid has it: no estimate below 0
            for (double& e : r.estimate)
                if (e < 0) e = 0;
        }
        own.push_back(std::move(r));
    }
    // The stations every method that runs estimates.
    std::vector<bool> common(points.size(), true);
    for (std::size_t k = 0; k < points.size(); ++k) {
        if (!has_value(points[k].value)) common[k] = false;
        for (const loo_result& r : own)
            if (r.ok && (k >= r.estimate.size() || std::isnan(r.estimate[k]))) common[k] = false;
    }
    for (bool b : common) out.n_common += b;
    for (const loo_result& r : own) out.rows.push_back(r.ok ? over(r, common, points) : r);
    // The best: the least RMSE, the simpler on a tie (the order of the table).
    out.best = least_rmse(out.rows);
    return out;
}

int least_rmse(const std::vector<loo_result>& rows)
{
    // Kriging with a pure nugget is the mean, reached by another sum: RMSEs
    // that differ only by rounding are a tie.
    constexpr double rounding = 1e-9;  // relative
    int best = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const loo_result& r = rows[i];
        if (!r.ok || !std::isfinite(r.rmse)) continue;
        if (best < 0 || r.rmse < rows[static_cast<std::size_t>(best)].rmse * (1.0 - rounding)) best = static_cast<int>(i);
    }
    return best;
}

method choose_method(const run_state& s, int c)
{
    const method_comparison mc = compare_methods(s, c, leave_one_out(s.stations, c, s.out.weight_power));
    return mc.best >= 0 ? mc.rows[static_cast<std::size_t>(mc.best)].kind : method::legacy;
}

}  // namespace dpx
