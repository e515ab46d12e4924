#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "basin/basin.h"

namespace dpx {
namespace {

TEST(WatershedGrid, FillFromCopiesTheHeader)
{
    // projection and ellipsoid as the header holds them (12 characters)
    // and as the grid keeps them (their first 10)
    struct {
        const char* projection;
        const char* ellipsoid;
        const char* grid_projection;
        const char* grid_ellipsoid;
    } cases[] = {
        {nullptr, nullptr, "Cartesian ", "Unknown   "},  // no :Projection or :Ellipsoid line
        {"UTM", "GRS80", "UTM       ", "GRS80     "},
        {"POLARSTEREO", "Clarke1866X", "POLARSTERE", "Clarke1866"},  // 11 characters
        {"LatLongNAD83", "Bessel1841AB", "LatLongNAD", "Bessel1841"},  // 12 characters
    };
    for (const auto& c : cases) {
        const std::string label = c.projection ? c.projection : "initial";
        shd_header header;
        init_shd_header(header);
        if (c.projection) assign_text(header.r2c.coords.projection, c.projection);
        if (c.ellipsoid) assign_text(header.r2c.coords.ellipsoid, c.ellipsoid);
        watershed_grid grid;
        grid.fill_from(header);
        EXPECT_EQ(grid.grid_projection, c.grid_projection) << label;
        EXPECT_EQ(grid.grid_ellipsoid, c.grid_ellipsoid) << label;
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

}  // namespace
}  // namespace dpx
