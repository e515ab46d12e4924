// The methods' plane over a run's grid: the stations of a class and the
// cells as the distribution methods take them, and the cells' elevations.
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "run/run.h"

namespace dpx {

plane_unit method_plane_unit(const run_state& s)
{
    return s.grid.plane().unit;
}

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

/// The elevation of the cell map position (x, y) lies in, or of the grid's
/// nearest cell for a position beyond it; NaN without cell elevations.
double cell_elevation_at(const grid_geometry& g, std::span<const float> elevation, double x, double y)
{
    if (elevation.empty()) return nan;
    const std::size_t cell = g.nearest_cell(x, y);
    return cell == grid_geometry::no_cell ? nan : elevation[cell];
}

}  // namespace

std::vector<station_point> class_stations(const run_state& s, int cls)
{
    const station_table& st = s.stations;
    const local_plane p = s.grid.plane();
    const std::span<const float> elevation = cell_elevations(s);
    std::vector<station_point> points(static_cast<std::size_t>(std::max(st.ng, 0)));
    for (int k = 1; k <= st.ng; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        station_point& sp = points[i];
        const double x = st.xsta[i];
        const double y = st.ysta[i];
        sp.x = p.x(x);
        sp.y = p.y(y);
        const double surveyed = i < st.sta_elev.size() ? st.sta_elev[i] : nan;
        sp.elevation = std::isfinite(surveyed) ? surveyed : cell_elevation_at(s.grid, elevation, x, y);
        sp.value = st.swe(k, cls);
    }
    return points;
}

grid_points method_grid(const run_state& s)
{
    const watershed_grid& g = s.grid;
    const local_plane p = g.plane();
    grid_points gp;
    gp.rows = g.ycount;
    gp.cols = g.xcount;
    gp.x0 = p.x(g.west());
    gp.y0 = p.y(g.south());
    gp.dx = static_cast<double>(g.xdelta) * p.kx;
    gp.dy = static_cast<double>(g.ydelta) * p.ky;
    return gp;
}

std::span<const float> cell_elevations(const run_state& s)
{
    const std::size_t cells = s.grid.cells();
    const attribute_info* a = watershed_attribute(s.shd, "elev", cells);
    if (a == nullptr || cells == 0) return {};
    return {a->values.data(), cells};
}

}  // namespace dpx
