// Grid model: the coordinate kind of a projection, cell positions and areas,
// and the methods' plane.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "basin/grid_geometry.h"

namespace dpx {

// The name goes to is_latlong as it stands and loses its leading blanks only afterwards, so those
// blanks are dropped for the UTM test alone. An empty or all-blank name ends as other.
coordinate_kind coordinate_kind_of(std::string_view projection)
{
    if (is_latlong(projection)) return coordinate_kind::latlong;
    while (!projection.empty() && projection.front() == ' ') projection.remove_prefix(1);
    return starts_with_nocase(projection, "UTM") ? coordinate_kind::utm : coordinate_kind::other;
}

grid_geometry grid_geometry::of(const r2c_header& header)
{
    grid_geometry g;
    g.xcount = header.xcount;
    g.ycount = header.ycount;
    g.xorigin = header.xorigin;
    g.yorigin = header.yorigin;
    g.xdelta = header.xdelta;
    g.ydelta = header.ydelta;
    g.kind = coordinate_kind_of(header.coords.projection);
    return g;
}

// Counts are tested before the casts, because a negative int would turn into a huge unsigned
// number. Widening each factor first keeps a product such as 50000 by 50000 from overflowing int.
std::size_t grid_geometry::cells() const
{
    if (xcount < 1 || ycount < 1) return 0;
    return static_cast<std::size_t>(xcount) * static_cast<std::size_t>(ycount);
}

// With xorigin 10, xdelta 2 and xcount 5, x = 13 gives floor(1.5) + 1 = column 2. The east edge x
// = 20 gives column 6, which the clamp brings back to 5.
std::size_t grid_geometry::nearest_cell(double x, double y) const
{
    if (xdelta == 0.0f || ydelta == 0.0f) return no_cell;
    double col = std::floor((x - xorigin) / xdelta) + 1.0;
    double row = std::floor((y - yorigin) / ydelta) + 1.0;
    // This test must come before the clamps and casts: std::clamp needs its lower bound not above
    // its upper one, and casting NaN to int is undefined. An infinite position is turned away here
    // too, not moved to an edge cell.
    if (!std::isfinite(col) || !std::isfinite(row) || xcount < 1 || ycount < 1) return no_cell;
    col = std::clamp(col, 1.0, static_cast<double>(xcount));
    row = std::clamp(row, 1.0, static_cast<double>(ycount));
    return index(static_cast<int>(col), static_cast<int>(row));
}

std::vector<double> grid_geometry::cell_areas() const
{
    std::vector<double> areas;
    if (cells() == 0) return areas;
    if (utm()) {
        areas.assign(cells(), static_cast<double>(xdelta) * static_cast<double>(ydelta));
    } else if (latlong()) {
        // The area between two meridians and two parallels: R² Δλ |sin φn - sin φs|.
        constexpr double radius = earth_radius_m;
        areas.resize(cells());
        const double width = static_cast<double>(xdelta) * degree;
        // Area on the sphere depends on latitude only, so it is worked out once per row and copied
        // to the row's xcount cells.
        for (int row = 1; row <= ycount; ++row) {
            const double south = south_west(1, row).y * degree;
            const double north = south + static_cast<double>(ydelta) * degree;
            const double area = radius * radius * width * std::fabs(std::sin(north) - std::sin(south));
            std::fill_n(areas.begin() + static_cast<std::ptrdiff_t>(index(1, row)), xcount, area);
        }
    }
    return areas;
}

local_plane grid_geometry::plane() const
{
    switch (kind) {
    case coordinate_kind::latlong:
        // Equirectangular at the middle latitude: a degree of latitude is
        // km_per_degree everywhere, one of longitude that times its cosine.
        return {plane_unit::kilometre, static_cast<double>(xorigin), static_cast<double>(yorigin),
                km_per_degree * std::cos(middle_latitude() * degree), km_per_degree};
    case coordinate_kind::utm:
        return {plane_unit::metre, 0, 0, 1, 1};
    case coordinate_kind::other:
        break;
    }
    // Moves the origin to (0, 0) and makes one cell one unit: with xorigin 100 and xdelta 10, x =
    // 125 lies at 2.5, where cell_column gives 3.5. A cell size of zero takes the scale 1 to avoid
    // the division.
    return {plane_unit::cell, static_cast<double>(xorigin), static_cast<double>(yorigin),
            xdelta != 0.0f ? 1.0 / xdelta : 1.0, ydelta != 0.0f ? 1.0 / ydelta : 1.0};
}

double grid_geometry::ground_km(double dx, double dy, double latitude) const
{
    switch (kind) {
    case coordinate_kind::utm:
        return std::hypot(dx, dy) / 1000.0;
    case coordinate_kind::latlong:
        // One degree of longitude at latitude 60 comes to about 111.2 * 0.5 = 55.6 km.
        return km_per_degree * std::hypot(dx * map_cos_latitude(latitude), dy);
    case coordinate_kind::other:
        break;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

double grid_geometry::cell_width_km(double latitude) const
{
    switch (kind) {
    case coordinate_kind::utm:
        return xdelta / 1000.0;
    case coordinate_kind::latlong:
        return xdelta * km_per_degree * map_cos_latitude(latitude);
    case coordinate_kind::other:
        break;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// The floor of 0.05 takes over beyond about 87.1 degrees: at 89 the cosine is 0.017 and 0.05 is
// returned. plane() uses the plain cosine without this floor.
double map_cos_latitude(double latitude)
{
    return std::max(0.05, std::cos(std::clamp(latitude, -90.0, 90.0) * degree));
}

// Both coordinates are 32-bit reals and every step rounds to float: the
// stations must land where the same expressions put them elsewhere.
float cell_column(const grid_geometry& grid, float x)
{
    // With xorigin 100 and xdelta 10, x = 125 gives 25, then 2.5, then 3.5, halfway across column
    // 3. A zero xdelta leads to an infinity or NaN, which contains() rejects.
    const float offset = x - grid.xorigin;
    const float cells = offset / grid.xdelta;
    return cells + 1.0f;
}

float cell_row(const grid_geometry& grid, float y)
{
    const float offset = y - grid.yorigin;
    const float cells = offset / grid.ydelta;
    return cells + 1.0f;
}

}  // namespace dpx
