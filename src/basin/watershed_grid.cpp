// Watershed grid model: the grid fields copied from the watershed header and
// the cell coordinates of a map point.
#include <string_view>

#include "basin.h"

namespace dpx {

void watershed_grid::fill_from(const shd_header& header)
{
    const r2c_header& r2c = header.r2c;
    xcount = r2c.xcount;
    ycount = r2c.ycount;
    xorigin = r2c.xorigin;
    yorigin = r2c.yorigin;
    xdelta = r2c.xdelta;
    ydelta = r2c.ydelta;
    grid_projection = fixed_text(r2c.coords.projection, 10);
    grid_ellipsoid = fixed_text(r2c.coords.ellipsoid, 10);
    classcount = header.classcount;
    nominalgridsize_al = header.nominalgridsize_al;
}

// Both coordinates are 32-bit reals and every step rounds to float: the
// stations must land where the same expressions put them elsewhere.
float cell_column(const watershed_grid& grid, float x)
{
    const float offset = x - grid.xorigin;
    const float cells = offset / grid.xdelta;
    return cells + 1.0f;
}

float cell_row(const watershed_grid& grid, float y)
{
    const float offset = y - grid.yorigin;
    const float cells = offset / grid.ydelta;
    return cells + 1.0f;
}

}  // namespace dpx
