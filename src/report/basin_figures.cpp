// The report's basin figures: each class's snow over the basin's cells that
// stations reach, and the basin's over all classes, in mm and as a volume.
#include <algorithm>
#include <cmath>
#include <utility>
#include <string>
#include <vector>

#include "report/survey_model.h"

namespace dpx {

// Turns per-class snow grids into basin means, areas and volumes. Cell areas and the text naming
// their source go into the survey first; the per-class step then reads them with the class
// fractions and the basin mask, and its summaries are what the all-class total adds up. If the
// areas are not in place by then, a class falls back to a plain mean over cells. The all-class
// grid needs only fractions, since a cell's area would cancel out of its weighted mean.
void find_cell_areas(const run_state& s, survey& v)
{
    const watershed_grid& g = s.grid;
    cell_area_grid areas = watershed_cell_areas(s.shd, g);
    v.cell_area = std::move(areas.m2);
    switch (areas.origin) {
    case area_origin::grid_area:
        v.area_source = "GridArea of the watershed file";
        return;
    case area_origin::cell_size:
        v.area_source = g.utm() ? "cell size " + shortest(g.xdelta) + " x " + shortest(g.ydelta) + " m"
                                : "cells of " + shortest(g.xdelta) + " x " + shortest(g.ydelta) +
                                      " degrees on a sphere";
        return;
    case area_origin::unknown:
        break;
    }
    v.area_source = "unknown: no GridArea attribute and no known coordinate system";
}

// Areas and volume are added to what `c` already holds, so they must start at zero; a second call
// on the same summary would count them twice.
void basin_figures(const real_grid& grid, const std::vector<std::uint8_t>& reached, const survey& v,
                   class_summary& c)
{
    const std::size_t cells = grid.data.size();
    const std::size_t k = static_cast<std::size_t>(c.number - 1);
    const bool weighted = k < v.fractions.size() && v.cell_area.size() == cells;
    double sum = 0;
    long long n = 0;
    for (std::size_t i = 0; i < cells; ++i) {
        // An empty basin mask leaves no cell out.
        if (!v.basin.empty() && !v.basin[i]) continue;
        const bool in_reach = i < reached.size() && reached[i];
        const double swe = grid.data[i];
        // Counted before the land test, so `basin_reached` includes reached cells without land of
        // this class.
        if (in_reach) {
            sum += swe;
            ++n;
        }
        if (!weighted) continue;
        const double fraction = v.fractions[k]->values[i];
        // The negated comparison also drops a NaN fraction.
        if (!(fraction > 0) || !std::isfinite(v.cell_area[i])) continue;
        const double area = v.cell_area[i] * fraction;
        c.class_area += area;
        if (in_reach) {
            c.reached_area += area;
            // One mm over 1 m2 is 0.001 m3: 500000 m2 of class land under 200 mm gives 100000 m3.
            c.volume += area * swe / 1000.0;
        }
    }
    c.basin_reached = n;
    // With the class's land known, its mean is its water over its land that
    // stations reach, so that the mean times that area is the volume; the
    // plain mean of the cells without it.
    c.mean_over_land = weighted;
    if (weighted)
        c.basin_mean = c.reached_area > 0 ? c.volume * 1000.0 / c.reached_area : std::nan("");
    else
        c.basin_mean = n > 0 ? sum / static_cast<double>(n) : std::nan("");
}

std::vector<std::uint8_t> class_land(const survey& v, int c)
{
    const auto k = static_cast<std::size_t>(c - 1);
    std::vector<std::uint8_t> land;
    if (c < 1 || k >= v.fractions.size()) return land;
    const auto& fraction = v.fractions[k]->values;
    land.resize(fraction.size());
    for (std::size_t i = 0; i < fraction.size(); ++i) land[i] = fraction[i] > 0.0f;
    return land;
}

basin_total total_of(const std::vector<class_summary>& classes)
{
    basin_total t;
    for (const class_summary& c : classes) {
        t.area_m2 += c.class_area;
        t.reached_m2 += c.reached_area;
        t.volume_m3 += c.volume;
    }
    // Reached area is also part of class area, so a positive value here rules out dividing by zero
    // below.
    t.known = t.reached_m2 > 0;
    if (t.known) {
        t.swe_mm = t.volume_m3 * 1000.0 / t.reached_m2;
        t.coverage = t.reached_m2 / t.area_m2;
    }
    return t;
}

real_grid weighted_total_grid(const survey& v, const std::vector<real_grid>& grids,
                              const std::vector<std::vector<std::uint8_t>>& reached)
{
    real_grid total;
    if (grids.empty()) return total;
    if (!total.create(grids.front().rows, grids.front().cols))
        stop("dpx-report: not enough memory for the grid of all classes");
    std::fill(total.data.begin(), total.data.end(), std::nanf(""));
    // Without fractions for every grid, all cells stay NaN.
    if (v.fractions.size() < grids.size()) return total;
    const std::size_t cells = total.data.size();
    for (std::size_t i = 0; i < cells; ++i) {
        double water = 0, land = 0;
        for (std::size_t k = 0; k < grids.size(); ++k) {
            const auto& fraction = v.fractions[k]->values;
            const double f = i < fraction.size() ? fraction[i] : 0.0;
            // A missing or empty mask counts as reached, unlike in `basin_figures`.
            const bool in_reach = k >= reached.size() || reached[k].empty() || (i < reached[k].size() && reached[k][i]);
            if (!(f > 0) || !in_reach || i >= grids[k].data.size()) continue;
            water += f * grids[k].data[i];
            land += f;
        }
        // Fractions 0.6 at 100 mm and 0.2 at 50 mm give 70 / 0.8 = 87.5 mm; an unreached class is
        // left out of both sums rather than counted as snow-free.
        if (land > 0) total.data[i] = static_cast<float>(water / land);
    }
    return total;
}

}  // namespace dpx
