// swe.nc of a survey on a LatLong grid: lat and lon north first, the
// coordinate system as CF's latitude_longitude, and the classes weighted
// together by each cell's land-cover fractions.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <sstream>
#include <string>
#include <vector>

#include "cube/swe_cube.h"
#include "report/report.h"
#include "test_folder.h"

namespace dpx {
namespace {

TEST(swe_nc, a_latlong_survey_with_its_classes_weighted_by_their_fractions)
{
    test_folder dir;
    dir.write("event/event.evt", ":year 2021\n:month 4\n:day 1\n:hour 12\n:basinfilename basin\\ll_shd.r2c\n"
                                 ":snowcoursefile snow1\\20210401_crs.pt2\n:griddedinitsnowweq snow1\\20210401_swe.r2c\n");
    // 3 x 2 cells of half a degree; row 1 (the south) first. Class A's
    // fractions 0.25, 0, 1 / 0.5, 0, 0; class B's 0.75, 1, 0 / 0.5, 0, 0:
    // the north-east cells have no land of either.
    dir.write("basin/ll_shd.r2c", ":FileType r2c ASCII EnSim 1.0\n:Projection LatLong\n:Ellipsoid WGS84\n"
                                  ":xOrigin -115.0\n:yOrigin 49.0\n:AttributeName 1 Rank\n:AttributeName 2 A\n"
                                  ":AttributeName 3 B\n:xCount 3\n:yCount 2\n:xDelta 0.5\n:yDelta 0.5\n"
                                  ":ClassCount 2\n:EndHeader\n1 2 3\n4 5 6\n0.25 0 1\n0.5 0 0\n0.75 1 0\n0.5 0 0\n");
    dir.write("snow1/20210401_crs.pt2", ":FileType pt2 ASCII EnSim 1.0\n:AttributeName 1 A\n:AttributeName 2 B\n"
                                        ":EndHeader\n-114.9 49.1 S1 100 300\n-113.6 49.9 S2 100 300\n");
    std::ostringstream console;
    ASSERT_EQ(run_report(dir.path(), console, {"--method", "mean"}), 0) << console.str();

    int nc = -1, var = -1, dim = -1;
    ASSERT_EQ(nc_open((dir.path() / "snow1/20210401_swe_report/swe.nc").c_str(), NC_NOWRITE, &nc), NC_NOERR);
    std::size_t lat = 0, lon = 0;
    ASSERT_EQ(nc_inq_dimid(nc, "lat", &dim), NC_NOERR);
    nc_inq_dimlen(nc, dim, &lat);
    ASSERT_EQ(nc_inq_dimid(nc, "lon", &dim), NC_NOERR);
    nc_inq_dimlen(nc, dim, &lon);
    EXPECT_EQ(lat, 2u);
    EXPECT_EQ(lon, 3u);
    std::vector<double> lats(2), lons(3);
    nc_inq_varid(nc, "lat", &var);
    nc_get_var_double(nc, var, lats.data());
    nc_inq_varid(nc, "lon", &var);
    nc_get_var_double(nc, var, lons.data());
    EXPECT_EQ(lats, (std::vector<double>{49.75, 49.25}));
    EXPECT_EQ(lons, (std::vector<double>{-114.75, -114.25, -113.75}));

    char mapping[32] = {};
    ASSERT_EQ(nc_inq_varid(nc, "crs", &var), NC_NOERR);
    EXPECT_EQ(nc_get_att_text(nc, var, "grid_mapping_name", mapping), NC_NOERR);
    EXPECT_STREQ(mapping, "latitude_longitude");
    std::size_t wkt = 0;
    EXPECT_EQ(nc_inq_attlen(nc, var, "crs_wkt", &wkt), NC_NOERR);
    EXPECT_GT(wkt, 20u);

    // North first: 0.5 x 100 + 0.5 x 300, then nothing of either class;
    // 0.25 x 100 + 0.75 x 300, class B alone, class A alone.
    const float F = cube_fill;
    std::vector<float> total(6);
    ASSERT_EQ(nc_inq_varid(nc, "swe_total", &var), NC_NOERR);
    EXPECT_EQ(nc_get_var_float(nc, var, total.data()), NC_NOERR);
    EXPECT_EQ(total, (std::vector<float>{200, F, F, 250, 300, 100}));

    std::vector<signed char> methods(2);
    nc_inq_varid(nc, "class_method", &var);
    nc_get_var_schar(nc, var, methods.data());
    EXPECT_EQ(methods, (std::vector<signed char>{1, 1}));  // mean
    char method[16] = {};
    nc_get_att_text(nc, NC_GLOBAL, "method", method);
    EXPECT_STREQ(method, "mean");
    nc_close(nc);
}

}  // namespace
}  // namespace dpx
