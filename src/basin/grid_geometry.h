// Grid model: where a grid's cells lie, in what coordinates, how large they
// are on the ground, and the plane the distribution methods work on.
#pragma once

#include <cstddef>
#include <numbers>
#include <string_view>
#include <vector>

#include "ensim/ensim.h"

namespace dpx {

/// The Earth's mean radius, m: a LatLong grid's cells are on a sphere of it.
inline constexpr double earth_radius_m = 6371008.8;
/// One degree in radians.
inline constexpr double degree = std::numbers::pi / 180.0;
/// Kilometres along a great circle per degree.
inline constexpr double km_per_degree = earth_radius_m / 1000.0 * degree;

/// What a grid's coordinates measure: longitude and latitude in degrees,
/// metres of a UTM zone, or something else (taken as cell units).
enum class coordinate_kind { latlong, utm, other };

/// The kind of the projection a watershed file names: LatLong as the file
/// format reads it (is_latlong: "LatLong" in any case, blanks after it
/// aside, and nothing else), UTM for a name that begins with "UTM" in any
/// case after any leading blanks, other for every other name.
coordinate_kind coordinate_kind_of(std::string_view projection);

/// The unit of the methods' plane, the same in x and y: map metres on a UTM
/// grid, kilometres on an equirectangular plane at the grid's middle
/// latitude on a LatLong grid, cell units on any other.
enum class plane_unit { metre, kilometre, cell };

/// The methods' plane: map position (x, y) lies at ((x - ox) kx, (y - oy) ky).
struct local_plane {
    plane_unit unit = plane_unit::metre;
    double ox = 0;
    double oy = 0;
    double kx = 1;
    double ky = 1;

    double x(double map_x) const { return (map_x - ox) * kx; }
    double y(double map_y) const { return (map_y - oy) * ky; }
};

/// A position in the grid's map coordinates.
struct map_point {
    double x = 0;
    double y = 0;
};

/// A grid's geometry: `xcount` columns by `ycount` rows of cells `xdelta` by
/// `ydelta`, the south-west corner of cell (1, 1) at (`xorigin`, `yorigin`),
/// row 1 the southernmost; the values as the r2c header gives them.
struct grid_geometry {
    int xcount = 0;
    int ycount = 0;
    float xorigin = 0;
    float yorigin = 0;
    float xdelta = 0;
    float ydelta = 0;
    coordinate_kind kind = coordinate_kind::other;

    /// The geometry an r2c header describes.
    static grid_geometry of(const r2c_header& header);

    bool latlong() const { return kind == coordinate_kind::latlong; }
    bool utm() const { return kind == coordinate_kind::utm; }

    /// Number of cells, 0 when a count is below 1.
    std::size_t cells() const;
    /// Index of cell (col, row), from 1, in a row-major array from row 1.
    std::size_t index(int col, int row) const
    {
        return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(xcount) + static_cast<std::size_t>(col - 1);
    }

    /// The grid's edges: west and south are the origin.
    double west() const { return xorigin; }
    double south() const { return yorigin; }
    double east() const { return west() + xcount * static_cast<double>(xdelta); }
    double north() const { return south() + ycount * static_cast<double>(ydelta); }
    /// The latitude (y) halfway between the grid's south and north edges.
    double middle_latitude() const { return south() + 0.5 * ycount * static_cast<double>(ydelta); }

    /// The south-west corner of cell (col, row): the point the cell stands
    /// for in dpx (its weights, its value in the result).
    map_point south_west(int col, int row) const
    {
        return {west() + (col - 1) * static_cast<double>(xdelta), south() + (row - 1) * static_cast<double>(ydelta)};
    }
    /// The north-east corner of cell (col, row).
    map_point north_east(int col, int row) const { return south_west(col + 1, row + 1); }
    /// The centre of cell (col, row).
    map_point centre(int col, int row) const
    {
        const map_point sw = south_west(col, row);
        return {sw.x + 0.5 * static_cast<double>(xdelta), sw.y + 0.5 * static_cast<double>(ydelta)};
    }

    /// Whether position (col, row) in cell units, as dpx places a station
    /// (cell_column, cell_row: 1 at the west and south edges), lies on the
    /// grid, its edges included: 1 <= col <= xcount + 1, 1 <= row <= ycount
    /// + 1. A position that is no number lies nowhere.
    bool contains(double col, double row) const
    {
        return col >= 1 && col <= xcount + 1.0 && row >= 1 && row <= ycount + 1.0;
    }

    /// The index of the cell map position (x, y) lies in, or of the grid's
    /// nearest cell for a position beyond it; `no_cell` when the position is
    /// no number or the grid has no cells or cells of no size.
    static constexpr std::size_t no_cell = static_cast<std::size_t>(-1);
    std::size_t nearest_cell(double x, double y) const;

    /// Each cell's area in m², row-major from row 1: xdelta ydelta on a UTM
    /// grid; on a LatLong grid the area between the cell's meridians and
    /// parallels on a sphere of the Earth's mean radius; empty on any other.
    std::vector<double> cell_areas() const;

    /// The plane the methods work on (see plane_unit).
    local_plane plane() const;

    /// Whether the coordinates measure the ground (UTM or LatLong), so that
    /// a way on the grid has a length in km; on any other grid it has one
    /// in cells only.
    bool measures_ground() const { return kind != coordinate_kind::other; }
    /// Kilometres on the ground of the way (dx, dy) in map units at
    /// latitude (y) `latitude`: metres over 1000 on a UTM grid; on a LatLong
    /// grid on a plane where a degree of longitude is the latitude's
    /// map_cos_latitude of one of latitude; NaN on any other grid.
    double ground_km(double dx, double dy, double latitude) const;
    /// Kilometres on the ground across one cell (xdelta) at latitude (y)
    /// `latitude`, as ground_km measures; NaN on a grid of other coordinates.
    double cell_width_km(double latitude) const;
};

/// The cosine of a latitude in degrees (clamped to -90 ... 90), kept at 0.05
/// or more: how much shorter a degree of longitude is than one of latitude
/// on the maps, where a grid near a pole must keep a width.
double map_cos_latitude(double latitude);

/// Column coordinate of map x: (x - xorigin) / xdelta + 1, in 32-bit reals.
float cell_column(const grid_geometry& grid, float x);
/// Row coordinate of map y: (y - yorigin) / ydelta + 1, in 32-bit reals.
float cell_row(const grid_geometry& grid, float y);

}  // namespace dpx
