// Watershed grid: the watershed's grid model, its attributes and the reader
// of the watershed r2c file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "basin/grid_geometry.h"
#include "common/file_numbers.h"
#include "ensim/ensim.h"
#include "event/event.h"
#include "recio/recio.h"

namespace dpx {

/// The watershed's grid: the grid model of the watershed file, with the
/// number of land-cover classes and the nominal cell size the file gives.
struct watershed_grid : grid_geometry {
    int classcount = 0;
    float nominalgridsize_al = 0;

    /// Takes the grid and the class count from the header.
    void fill_from(const shd_header& header);
};

/// The attribute of the watershed file named `name` (in any case) that has
/// a value for each of `cells` cells; null when the file has none.
const attribute_info* watershed_attribute(const shd_header& header, std::string_view name, std::size_t cells);

/// The land-cover fractions of the cells: the `classcount` attributes that
/// follow the last routing and terrain attribute (Rank, Next, DA, Elev,
/// GridArea …), class 1 first. Empty when the file does not have them all,
/// each with a value per cell.
std::vector<const attribute_info*> class_fraction_attributes(const shd_header& header, int classcount,
                                                             std::size_t cells);

/// Where the areas of watershed_cell_areas come from.
enum class area_origin { grid_area, cell_size, unknown };

/// The watershed's cell areas in m², row-major from row 1.
struct cell_area_grid {
    area_origin origin = area_origin::unknown;
    std::vector<double> m2;  // empty when unknown
};

/// The cells' areas: the GridArea attribute where the watershed file has
/// one with a value per cell, else from the cell size on a UTM or LatLong
/// grid (grid_geometry::cell_areas); unknown on any other.
cell_area_grid watershed_cell_areas(const shd_header& header, const grid_geometry& grid);

/// Reads the watershed file fln(file.slot) on file.unit into `header` and
/// `grid`. The file stays connected to its unit. A file that cannot be
/// opened is echoed in the information file through `echo` (none by default).
void read_shd_ef(io_system& io, const file_name_table& fln, shd_header& header, watershed_grid& grid,
                 numbered_file file, file_echo echo = {});

/// Takes one watershed header line; falls back on the generic r2c keywords.
/// Returns 1 taken, 0 unknown keyword, -1 value missing or refused.
int parse_shd_keyword(io_system& io, shd_header& header, std::string_view keyword, int keyword_length,
                      std::string_view value_text);

/// Reads one block of ycount rows of xcount values per attribute.
void read_attribute_blocks(io_system& io, shd_header& header, int xcount, int ycount, int unit);

}  // namespace dpx
