// Watershed grid: the grid model and the reader of the watershed r2c file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ensim/ensim.h"
#include "event/event.h"
#include "recio/recio.h"

namespace dpx {

/// The Earth's mean radius, m: a LatLong grid's cells are on a sphere of it.
inline constexpr double earth_radius_m = 6371008.8;

/// The part of the watershed description the program works with.
struct watershed_grid {
    int xcount = 0;
    int ycount = 0;
    float xorigin = 0;
    float yorigin = 0;
    float xdelta = 0;
    float ydelta = 0;
    std::string grid_projection = std::string(10, ' ');
    std::string grid_ellipsoid = std::string(10, ' ');
    int classcount = 0;
    float nominalgridsize_al = 0;

    /// Fills every field from the header in one step.
    void fill_from(const shd_header& header);
};

/// Column coordinate of map x: (x - xorigin) / xdelta + 1.
float cell_column(const watershed_grid& grid, float x);
/// Row coordinate of map y: (y - yorigin) / ydelta + 1.
float cell_row(const watershed_grid& grid, float y);

/// The attribute of the watershed file named `name` (in any case) that has
/// a value for each of `cells` cells; null when the file has none.
const attribute_info* watershed_attribute(const shd_header& header, std::string_view name, std::size_t cells);

/// The land-cover fractions of the cells: the `classcount` attributes that
/// follow the last routing and terrain attribute (Rank, Next, DA, Elev,
/// GridArea …), class 1 first. Empty when the file does not have them all,
/// each with a value per cell.
std::vector<const attribute_info*> class_fraction_attributes(const shd_header& header, int classcount,
                                                             std::size_t cells);

/// Reads the watershed file fln(n) on `unit` into `header` and `grid`. The
/// file stays connected to `unit`. A file that cannot be opened is echoed
/// in the information file through `echo` (none by default).
void read_shd_ef(io_system& io, const file_name_table& fln, shd_header& header, watershed_grid& grid, int unit,
                 int n, file_echo echo = {});

/// Takes one watershed header line; falls back on the generic r2c keywords.
/// Returns 1 taken, 0 unknown keyword, -1 value missing or refused.
int parse_shd_keyword(io_system& io, shd_header& header, std::string_view keyword, int keyword_length,
                      std::string_view value_text);

/// Reads one block of ycount rows of xcount values per attribute.
void read_attribute_blocks(io_system& io, shd_header& header, int xcount, int ycount, int unit);

}  // namespace dpx
