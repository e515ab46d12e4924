// The grid model: which projections are LatLong, UTM or other, where a
// cell's corners and centre lie, the cells' areas and the methods' plane.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "basin/grid_geometry.h"

namespace dpx {
namespace {

TEST(GridGeometry, CoordinateKindOfAProjection)
{
    struct {
        const char* projection;
        coordinate_kind kind;
    } cases[] = {
        {"LatLong", coordinate_kind::latlong},
        {"latlong", coordinate_kind::latlong},
        {"LATLONG     ", coordinate_kind::latlong},  // blanks after the word, as the header field holds it
        {"LatLongNAD83", coordinate_kind::other},    // only the word itself is LatLong
        {"LATLONGX", coordinate_kind::other},
        {" latlong", coordinate_kind::other},        // a blank before it
        {"Lat", coordinate_kind::other},
        {"UTM", coordinate_kind::utm},
        {"utm", coordinate_kind::utm},
        {"  UTM", coordinate_kind::utm},             // blanks before it
        {"UTM83", coordinate_kind::utm},             // any name that begins with UTM
        {"xUTM", coordinate_kind::other},
        {"UT", coordinate_kind::other},
        {"Cartesian", coordinate_kind::other},
        {"", coordinate_kind::other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(coordinate_kind_of(c.projection), c.kind) << '"' << c.projection << '"';
        // the header reader's test and the model's agree
        EXPECT_EQ(is_latlong(c.projection), c.kind == coordinate_kind::latlong) << '"' << c.projection << '"';
    }
}

/// 4 x 3 cells of 10 x 20 from (100, 50).
grid_geometry small_grid(coordinate_kind kind = coordinate_kind::other)
{
    grid_geometry g;
    g.xcount = 4;
    g.ycount = 3;
    g.xorigin = 100;
    g.yorigin = 50;
    g.xdelta = 10;
    g.ydelta = 20;
    g.kind = kind;
    return g;
}

TEST(GridGeometry, CellCornersCentresAndEdges)
{
    const grid_geometry g = small_grid();
    struct {
        int col, row;
        map_point south_west, centre, north_east;
    } cases[] = {
        {1, 1, {100, 50}, {105, 60}, {110, 70}},
        {2, 1, {110, 50}, {115, 60}, {120, 70}},
        {1, 3, {100, 90}, {105, 100}, {110, 110}},
        {4, 3, {130, 90}, {135, 100}, {140, 110}},
    };
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.col) + "," + std::to_string(c.row);
        EXPECT_EQ(g.south_west(c.col, c.row).x, c.south_west.x) << label;
        EXPECT_EQ(g.south_west(c.col, c.row).y, c.south_west.y) << label;
        EXPECT_EQ(g.centre(c.col, c.row).x, c.centre.x) << label;
        EXPECT_EQ(g.centre(c.col, c.row).y, c.centre.y) << label;
        EXPECT_EQ(g.north_east(c.col, c.row).x, c.north_east.x) << label;
        EXPECT_EQ(g.north_east(c.col, c.row).y, c.north_east.y) << label;
    }
    // the last cell's north-east corner is the grid's
    EXPECT_EQ(g.west(), 100);
    EXPECT_EQ(g.south(), 50);
    EXPECT_EQ(g.east(), 140);
    EXPECT_EQ(g.north(), 110);
    EXPECT_EQ(g.middle_latitude(), 80);
    EXPECT_EQ(g.cells(), 12u);
    EXPECT_EQ(g.index(4, 3), 11u);

    grid_geometry empty = g;
    empty.ycount = -2;
    EXPECT_EQ(empty.cells(), 0u);
}

TEST(GridGeometry, NearestCell)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const grid_geometry g = small_grid();
    struct {
        const char* name;
        double x, y;
        std::size_t cell;
    } cases[] = {
        {"the first cell's south-west corner", 100, 50, g.index(1, 1)},
        {"inside cell 2,1", 119.9, 69.9, g.index(2, 1)},
        {"on the edge to cell 3,2", 120, 70, g.index(3, 2)},
        {"west of the grid", 20, 75, g.index(1, 2)},
        {"north-east of the grid", 500, 500, g.index(4, 3)},
        {"no number", nan, 60, grid_geometry::no_cell},
    };
    for (const auto& c : cases) EXPECT_EQ(g.nearest_cell(c.x, c.y), c.cell) << c.name;

    grid_geometry flat = g;
    flat.ydelta = 0;
    EXPECT_EQ(flat.nearest_cell(105, 60), grid_geometry::no_cell);
}

TEST(GridGeometry, ContainsAPositionInCellUnitsEdgesIncluded)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const grid_geometry g = small_grid();  // 4 x 3 cells: columns 1..5, rows 1..4 edge to edge
    struct {
        double col, row;
        bool inside;
    } cases[] = {
        {1, 1, true},         // the south-west corner
        {5, 4, true},         // the north-east corner
        {2.5, 3.9, true},
        {0.999, 2, false},    // west
        {5.001, 2, false},    // east
        {3, 0.5, false},      // south
        {3, 4.001, false},    // north
        {nan, 2, false},
        {2, nan, false},
    };
    for (const auto& c : cases) EXPECT_EQ(g.contains(c.col, c.row), c.inside) << c.col << ", " << c.row;
}

TEST(GridGeometry, KilometresOnTheGroundByCoordinateKind)
{
    const struct {
        const char* name;
        coordinate_kind kind;
        double dx, dy, latitude;
        double km;       // of the way (dx, dy)
        double cell_km;  // across a cell 10 units wide
    } cases[] = {
        {"UTM: metres", coordinate_kind::utm, 3000, 4000, 0, 5, 0.01},
        {"LatLong at the equator", coordinate_kind::latlong, 1, 0, 0, km_per_degree, 10 * km_per_degree},
        {"LatLong at 60: half a degree east-west", coordinate_kind::latlong, 2, 0, 60, km_per_degree,
         5 * km_per_degree},
        {"LatLong north-south whatever the latitude", coordinate_kind::latlong, 0, 2, 60, 2 * km_per_degree,
         5 * km_per_degree},
        {"LatLong at a pole keeps a width", coordinate_kind::latlong, 1, 0, 90, 0.05 * km_per_degree,
         0.5 * km_per_degree},
        {"LatLong beyond a pole as at it", coordinate_kind::latlong, 1, 0, 95, 0.05 * km_per_degree,
         0.5 * km_per_degree},
    };
    for (const auto& c : cases) {
        const grid_geometry g = small_grid(c.kind);
        EXPECT_TRUE(g.measures_ground()) << c.name;
        EXPECT_NEAR(g.ground_km(c.dx, c.dy, c.latitude), c.km, 1e-9 * c.km) << c.name;
        EXPECT_NEAR(g.cell_width_km(c.latitude), c.cell_km, 1e-9 * c.cell_km) << c.name;
    }
    const grid_geometry other = small_grid();
    EXPECT_FALSE(other.measures_ground());
    EXPECT_TRUE(std::isnan(other.ground_km(3, 4, 0)));
    EXPECT_TRUE(std::isnan(other.cell_width_km(0)));
}

TEST(GridGeometry, CellAreas)
{
    // UTM: every cell xdelta x ydelta metres
    const std::vector<double> utm = small_grid(coordinate_kind::utm).cell_areas();
    EXPECT_EQ(utm, std::vector<double>(12, 200.0));
    EXPECT_TRUE(small_grid().cell_areas().empty());  // no known unit

    // LatLong: 4 x 4 cells of 90 x 45 degrees cover the sphere; rows the
    // equator mirrors have the same area, and the polar rows are smaller
    grid_geometry globe;
    globe.xcount = 4;
    globe.ycount = 4;
    globe.xorigin = -180;
    globe.yorigin = -90;
    globe.xdelta = 90;
    globe.ydelta = 45;
    globe.kind = coordinate_kind::latlong;
    const std::vector<double> a = globe.cell_areas();
    ASSERT_EQ(a.size(), 16u);
    double total = 0;
    for (double v : a) total += v;
    const double sphere = 4 * std::numbers::pi * earth_radius_m * earth_radius_m;
    EXPECT_NEAR(total, sphere, 1e-9 * sphere);
    EXPECT_NEAR(a[globe.index(1, 1)], a[globe.index(4, 4)], 1e-9 * a[0]);
    EXPECT_NEAR(a[globe.index(2, 2)], a[globe.index(3, 3)], 1e-9 * a[0]);
    EXPECT_LT(a[globe.index(1, 1)], a[globe.index(1, 2)]);
    EXPECT_EQ(a[globe.index(1, 2)], a[globe.index(4, 2)]);  // one area per row
}

TEST(GridGeometry, PlaneOfEachKind)
{
    struct {
        const char* name;
        coordinate_kind kind;
        float yorigin;  // the grid is 4 x 3 cells of 10 x 20 from x 100
        plane_unit unit;
        double x, y;    // of the map point (110, yorigin + 20), one cell east and north
    } cases[] = {
        {"UTM: map metres", coordinate_kind::utm, 50, plane_unit::metre, 110, 70},
        {"other: cells", coordinate_kind::other, 50, plane_unit::cell, 1, 1},
        // a grid about the equator: a degree is km_per_degree either way
        {"LatLong at the equator", coordinate_kind::latlong, -30, plane_unit::kilometre, 10 * km_per_degree,
         20 * km_per_degree},
        // middle latitude 60: a degree of longitude is half one of latitude
        {"LatLong at 60 N", coordinate_kind::latlong, 30, plane_unit::kilometre, 5 * km_per_degree,
         20 * km_per_degree},
    };
    for (const auto& c : cases) {
        grid_geometry g = small_grid(c.kind);
        g.yorigin = c.yorigin;
        const local_plane p = g.plane();
        EXPECT_EQ(p.unit, c.unit) << c.name;
        EXPECT_NEAR(p.x(110), c.x, 1e-9 * std::fabs(c.x)) << c.name;
        EXPECT_NEAR(p.y(g.yorigin + 20.0), c.y, 1e-9 * std::fabs(c.y)) << c.name;
    }
}

}  // namespace
}  // namespace dpx
