// Watershed grid: the grid and class count from the watershed header, the
// attributes looked up by name and the cells' areas.
#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "basin/basin.h"

namespace dpx {

// The cast assigns just the grid_geometry part of this object, which leaves the two members of its
// own to be copied from the header one by one.
void watershed_grid::fill_from(const shd_header& header)
{
    static_cast<grid_geometry&>(*this) = grid_geometry::of(header.r2c);
    classcount = header.classcount;
    nominalgridsize_al = header.nominalgridsize_al;
}

namespace {

// Blanks are trimmed from `a` only, the name from the file. `b` must come without padding, as the
// names in this file do.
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

// Values must have been read first, since an attribute whose size is not `cells` is skipped and
// the search goes on. The pointer returned leads into `header` and lasts only while its attribute
// list is left unchanged.
const attribute_info* watershed_attribute(const shd_header& header, std::string_view name, std::size_t cells)
{
    const ensim_header& e = header.r2c.ensim;
    // A negative count is raised to 0 before the cast, which would otherwise make it huge and let
    // the vector's size win.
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
    // There is no early exit, so the last match sets `first`. For Rank, Next, DA, Elev and then
    // three classes, `first` ends at 4 and the classes are entries 4 to 6.
    for (std::size_t k = 0; k < n; ++k)
        for (std::string_view r : routing_attributes)
            if (same_name(e.attributes[k].name, r)) first = k + 1;
    if (classcount < 1 || first == 0 || first + static_cast<std::size_t>(classcount) > n) return {};
    std::vector<const attribute_info*> fractions;
    for (std::size_t k = first; k < first + static_cast<std::size_t>(classcount); ++k) {
        // One class of the wrong size empties the whole result, because a shortened list would
        // shift the class numbers.
        if (e.attributes[k].values.size() != cells) return {};
        fractions.push_back(&e.attributes[k]);
    }
    return fractions;
}

cell_area_grid watershed_cell_areas(const shd_header& header, const grid_geometry& grid)
{
    cell_area_grid areas;
    // The attribute wins whatever the grid's coordinates are, so a grid of kind other can still
    // have known areas.
    if (const attribute_info* a = watershed_attribute(header, "GridArea", grid.cells())) {
        areas.origin = area_origin::grid_area;
        areas.m2.assign(a->values.begin(), a->values.end());
        return areas;
    }
    areas.m2 = grid.cell_areas();
    if (grid.kind != coordinate_kind::other) areas.origin = area_origin::cell_size;
    return areas;
}

}  // namespace dpx
