#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "basin/basin.h"

namespace dpx {
namespace {

TEST(WatershedGrid, FillFromCopiesTheHeader)
{
    // the coordinate kind from the projection as the header holds it (12
    // characters); the texts themselves stay in the header
    struct {
        const char* projection;
        coordinate_kind kind;
    } cases[] = {
        {nullptr, coordinate_kind::other},  // no :Projection line: Cartesian
        {"UTM", coordinate_kind::utm},
        {"LatLong", coordinate_kind::latlong},
        {"LatLongNAD83", coordinate_kind::other},  // 12 characters, not the word LatLong
    };
    for (const auto& c : cases) {
        const std::string label = c.projection ? c.projection : "initial";
        shd_header header;
        init_shd_header(header);
        if (c.projection) assign_text(header.r2c.coords.projection, c.projection);
        watershed_grid grid;
        grid.fill_from(header);
        EXPECT_EQ(grid.kind, c.kind) << label;
        // a header without counts or :ClassCount leaves them at 0
        EXPECT_EQ(grid.xcount, 0) << label;
        EXPECT_EQ(grid.ycount, 0) << label;
        EXPECT_EQ(grid.classcount, 0) << label;
    }

    shd_header header;
    init_shd_header(header);
    header.r2c.xcount = 4;
    header.r2c.ycount = -2;
    header.r2c.xorigin = -83.375f;
    header.r2c.yorigin = 47.125f;
    header.r2c.xdelta = 0.125f;
    header.r2c.ydelta = 0.25f;
    header.classcount = 11;
    header.nominalgridsize_al = 22928.8f;
    header.numgridsinbasin = 40;  // not part of the grid
    watershed_grid grid;
    grid.fill_from(header);
    EXPECT_EQ(grid.xcount, 4);
    EXPECT_EQ(grid.ycount, -2);
    EXPECT_EQ(grid.xorigin, -83.375f);
    EXPECT_EQ(grid.yorigin, 47.125f);
    EXPECT_EQ(grid.xdelta, 0.125f);
    EXPECT_EQ(grid.ydelta, 0.25f);
    EXPECT_EQ(grid.classcount, 11);
    EXPECT_EQ(grid.nominalgridsize_al, 22928.8f);
}

TEST(WatershedGrid, CellCoordinates)
{
    // Each case is tried as a column (x fields set, y fields decoys) and as
    // a row (the other way round).
    struct {
        float point, origin, delta, expected;
    } cases[] = {
        {1000.0f, 500.0f, 250.0f, 3.0f},
        {500.0f, 500.0f, 250.0f, 1.0f},    // on the origin: cell coordinate 1
        {4000.0f, 5000.0f, -500.0f, 3.0f},  // a negative cell size counts the other way
        {0.1f, 2.2f, 0.1f, -20.0000019f},   // every step rounds to float; in double it would be -20
        {0.3f, -0.35f, 0.1f, 7.49999952f},  // in double it would be 7.5
    };
    for (const auto& c : cases) {
        watershed_grid grid;
        grid.xorigin = c.origin;
        grid.xdelta = c.delta;
        grid.yorigin = 99.0f;
        grid.ydelta = 7.0f;
        EXPECT_EQ(cell_column(grid, c.point), c.expected) << "column " << c.point << " " << c.origin << " " << c.delta;
        std::swap(grid.xorigin, grid.yorigin);
        std::swap(grid.xdelta, grid.ydelta);
        EXPECT_EQ(cell_row(grid, c.point), c.expected) << "row " << c.point << " " << c.origin << " " << c.delta;
    }
}

TEST(WatershedGrid, CellAreasFromGridAreaElseFromTheCellSize)
{
    struct {
        const char* name;
        const char* projection;
        std::size_t grid_area_values;  // 0: no GridArea attribute
        area_origin origin;
        double first;  // m²; 0: no areas
    } cases[] = {
        {"GridArea of every cell", "UTM", 6, area_origin::grid_area, 7.5},
        {"GridArea on any projection", "Cartesian", 6, area_origin::grid_area, 7.5},
        {"GridArea not of the grid: the cell size", "UTM", 5, area_origin::cell_size, 1000.0 * 500.0},
        {"UTM cells", "UTM", 0, area_origin::cell_size, 1000.0 * 500.0},
        {"neither GridArea nor a known kind", "Cartesian", 0, area_origin::unknown, 0},
    };
    for (const auto& c : cases) {
        shd_header header;
        init_shd_header(header);
        assign_text(header.r2c.coords.projection, c.projection);
        if (c.grid_area_values > 0) {
            attribute_info a;
            assign_text(a.name, "GridArea");
            ASSERT_TRUE(try_create(a.values, c.grid_area_values));
            for (float& v : a.values) v = 7.5f;
            header.r2c.ensim.attributes.push_back(std::move(a));
            header.r2c.ensim.attribute_count = 1;
        }
        header.r2c.xcount = 3;
        header.r2c.ycount = 2;
        header.r2c.xdelta = 1000;
        header.r2c.ydelta = 500;
        watershed_grid grid;
        grid.fill_from(header);
        const cell_area_grid areas = watershed_cell_areas(header, grid);
        EXPECT_EQ(areas.origin, c.origin) << c.name;
        if (c.first == 0) {
            EXPECT_TRUE(areas.m2.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(areas.m2.size(), 6u) << c.name;
        EXPECT_EQ(areas.m2.front(), c.first) << c.name;
        EXPECT_EQ(areas.m2.back(), c.first) << c.name;
    }

    // LatLong cells from their size on the sphere, whatever the ellipsoid
    // (none given here)
    shd_header header;
    init_shd_header(header);
    assign_text(header.r2c.coords.projection, "LatLong");
    header.r2c.xcount = 2;
    header.r2c.ycount = 1;
    header.r2c.xdelta = header.r2c.ydelta = 0.5f;
    watershed_grid grid;
    grid.fill_from(header);
    const cell_area_grid areas = watershed_cell_areas(header, grid);
    EXPECT_EQ(areas.origin, area_origin::cell_size);
    const double expected = earth_radius_m * earth_radius_m * 0.5 * degree * std::sin(0.5 * degree);
    ASSERT_EQ(areas.m2.size(), 2u);
    EXPECT_NEAR(areas.m2[1], expected, 1e-12 * expected);
}

}  // namespace
}  // namespace dpx
