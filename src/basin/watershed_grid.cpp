// Watershed grid model: the grid fields copied from the watershed header and
// the cell coordinates of a map point.
#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "basin/basin.h"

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

namespace {

bool same_name(std::string_view a, std::string_view b)
{
    a = trim_right(a);
    while (!a.empty() && a.front() == ' ') a.remove_prefix(1);
    return equal_nocase(a, b);
}

// The attributes of a watershed file that describe routing and terrain; the
// land-cover fractions follow the last of them.
constexpr std::string_view routing_attributes[] = {
    "rank", "next", "da", "bankfull", "chnlslope", "elev", "chnllength", "iak", "intslope", "chnl", "reach", "gridarea",
};

}  // namespace

const attribute_info* watershed_attribute(const shd_header& header, std::string_view name, std::size_t cells)
{
    const ensim_header& e = header.r2c.ensim;
    const std::size_t n = std::min(e.attributes.size(), static_cast<std::size_t>(std::max(e.attribute_count, 0)));
    for (std::size_t k = 0; k < n; ++k)
        if (same_name(e.attributes[k].name, name) && e.attributes[k].values.size() == cells) return &e.attributes[k];
    return nullptr;
}

std::vector<const attribute_info*> class_fraction_attributes(const shd_header& header, int classcount,
                                                             std::size_t cells)
{
    const ensim_header& e = header.r2c.ensim;
    const std::size_t n = std::min(e.attributes.size(), static_cast<std::size_t>(std::max(e.attribute_count, 0)));
    std::size_t first = 0;  // after the last routing attribute
    for (std::size_t k = 0; k < n; ++k)
        for (std::string_view r : routing_attributes)
            if (same_name(e.attributes[k].name, r)) first = k + 1;
    if (classcount < 1 || first == 0 || first + static_cast<std::size_t>(classcount) > n) return {};
    std::vector<const attribute_info*> fractions;
    for (std::size_t k = first; k < first + static_cast<std::size_t>(classcount); ++k) {
        if (e.attributes[k].values.size() != cells) return {};
        fractions.push_back(&e.attributes[k]);
    }
    return fractions;
}

}  // namespace dpx
