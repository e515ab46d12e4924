// The report's basin figures: each class's snow over the basin's cells that
// stations reach, and the basin's over all classes, in mm and as a volume.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "survey_model.h"

namespace dpx {

void find_cell_areas(const run_state& s, survey& v)
{
    const watershed_grid& g = s.grid;
    const std::size_t cells = element_count(g.ycount, g.xcount);
    v.cell_area.clear();
    if (const attribute_info* a = watershed_attribute(s.shd, "GridArea", cells)) {
        v.cell_area.assign(a->values.begin(), a->values.end());
        v.area_source = "GridArea of the watershed file";
        return;
    }
    if (v.crs.utm) {
        v.cell_area.assign(cells, static_cast<double>(g.xdelta) * static_cast<double>(g.ydelta));
        v.area_source = "cell size " + shortest(g.xdelta) + " x " + shortest(g.ydelta) + " m";
        return;
    }
    if (!v.crs.none() && !v.crs.utm) {
        // Longitude and latitude: the area between two meridians and two
        // parallels on a sphere of the Earth's mean radius.
        constexpr double radius = earth_radius_m;
        constexpr double to_rad = std::numbers::pi / 180.0;
        v.cell_area.resize(cells);
        const double width = static_cast<double>(g.xdelta) * to_rad;
        for (int row = 1; row <= g.ycount; ++row) {
            const double south = (static_cast<double>(g.yorigin) + (row - 1) * static_cast<double>(g.ydelta)) * to_rad;
            const double north = south + static_cast<double>(g.ydelta) * to_rad;
            const double area = radius * radius * width * std::fabs(std::sin(north) - std::sin(south));
            for (int col = 1; col <= g.xcount; ++col)
                v.cell_area[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(g.xcount) +
                            static_cast<std::size_t>(col - 1)] = area;
        }
        v.area_source = "cells of " + shortest(g.xdelta) + " x " + shortest(g.ydelta) + " degrees on a sphere";
        return;
    }
    v.area_source = "unknown: no GridArea attribute and no known coordinate system";
}

void basin_figures(const real_grid& grid, const std::vector<std::uint8_t>& reached, const survey& v,
                   class_summary& c)
{
    const std::size_t cells = grid.data.size();
    const std::size_t k = static_cast<std::size_t>(c.number - 1);
    const bool weighted = k < v.fractions.size() && v.cell_area.size() == cells;
    double sum = 0;
    long long n = 0;
    for (std::size_t i = 0; i < cells; ++i) {
        if (!v.basin.empty() && !v.basin[i]) continue;
        const bool in_reach = i < reached.size() && reached[i];
        const double swe = grid.data[i];
        if (in_reach) {
            sum += swe;
            ++n;
        }
        if (!weighted) continue;
        const double fraction = v.fractions[k]->values[i];
        if (!(fraction > 0) || !std::isfinite(v.cell_area[i])) continue;
        const double area = v.cell_area[i] * fraction;
        c.class_area += area;
        if (in_reach) {
            c.reached_area += area;
            c.volume += area * swe / 1000.0;
        }
    }
    c.basin_reached = n;
    c.basin_mean = n > 0 ? sum / static_cast<double>(n) : std::nan("");
}

basin_total total_of(const std::vector<class_summary>& classes)
{
    basin_total t;
    for (const class_summary& c : classes) {
        t.area_m2 += c.class_area;
        t.reached_m2 += c.reached_area;
        t.volume_m3 += c.volume;
    }
    t.known = t.reached_m2 > 0;
    if (t.known) {
        t.swe_mm = t.volume_m3 * 1000.0 / t.reached_m2;
        t.coverage = t.reached_m2 / t.area_m2;
    }
    return t;
}

}  // namespace dpx
