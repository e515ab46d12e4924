// The survey report: leave-one-out worked out by hand, cells out of reach and
// the warnings on a small generated project, the GeoTIFF and the maps of the
// end-to-end fixture read back, and the runs that must fail.
#include <cairo.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "report/report.h"
#include "report/report_parts.h"
#include "test_folder.h"

// fontconfig, which Cairo's text loads, keeps its configuration for the life
// of the process: not a leak of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace dpx {
namespace {

const std::filesystem::path fixtures = std::filesystem::path(DPX_SOURCE_DIR) / "tests/driver/fixtures";

struct station {
    float col;
    float row;
    std::vector<float> values;  // one per class
};

/// A station table with the stations at the given cell positions.
station_table make_table(const std::vector<station>& stations)
{
    station_table t;
    t.ng = static_cast<int>(stations.size());
    t.classcount = stations.empty() ? 1 : static_cast<int>(stations.front().values.size());
    for (const station& s : stations) {
        t.xsta.push_back(s.col);
        t.ysta.push_back(s.row);
        t.sta_name.push_back(fixed_text("st", 12));
        t.sta_radius.push_back(-1.0f);
        t.sta_swe.insert(t.sta_swe.end(), s.values.begin(), s.values.end());
        t.sta_col.push_back(s.col);
        t.sta_row.push_back(s.row);
    }
    return t;
}

TEST(leave_one_out, three_stations_by_hand)
{
    // A at (1,1) = 10, B three cells east = 40, C four cells north = 20.
    // Without A: B and C are 5 apart, so R = 7 and the cut-off 9; A is 3 from
    // B and 4 from C: weights 1/9 and 1/16, normalised 16/25 and 9/25.
    // Without B: A-C 4, R 6, cut-off 8; B is 3 from A and 5 from C: 25/34, 9/34.
    // Without C: A-B 3, R 5, cut-off 7; C is 4 from A and 5 from B: 25/41, 16/41.
    const station_table t = make_table({{1, 1, {10}}, {4, 1, {40}}, {1, 5, {20}}});
    const cross_validation cv = leave_one_out(t, 1, 2);
    ASSERT_TRUE(cv.done);
    const double est[] = {0.64 * 40 + 0.36 * 20, (25.0 * 10 + 9.0 * 20) / 34, (25.0 * 10 + 16.0 * 40) / 41};
    const double obs[] = {10, 40, 20};
    ASSERT_EQ(cv.estimate.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(cv.estimate[static_cast<std::size_t>(k)], est[k], 1e-4) << "station " << k + 1;
    EXPECT_EQ(cv.n, 3);
    EXPECT_EQ(cv.not_reached, 0);
    const double e[] = {est[0] - obs[0], est[1] - obs[1], est[2] - obs[2]};  // 22.8, -27.35, 1.71
    EXPECT_NEAR(cv.rmse, std::sqrt((e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) / 3), 1e-4);
    EXPECT_NEAR(cv.mae, (std::fabs(e[0]) + std::fabs(e[1]) + std::fabs(e[2])) / 3, 1e-4);
    EXPECT_NEAR(cv.bias, (e[0] + e[1] + e[2]) / 3, 1e-4);
    // The mean of the other two: 30, 15 and 25, off by +20, -25 and +5.
    EXPECT_NEAR(cv.base_rmse, std::sqrt((400.0 + 625.0 + 25.0) / 3), 1e-9);
    EXPECT_NEAR(cv.base_mae, 50.0 / 3, 1e-9);
    EXPECT_NEAR(cv.base_bias, 0.0, 1e-9);
}

TEST(leave_one_out, stations_out_of_reach_missing_values_and_too_few)
{
    struct lo_case {
        const char* name;
        std::vector<station> stations;
        bool done;
        int n;
        int not_reached;
        std::vector<bool> estimated;
    };
    const lo_case cases[] = {
        // Without D the others' cut-off is 6 + 2 = 8 cells; D is 40 away.
        {"a far station is not reached",
         {{1, 1, {10}}, {4, 1, {40}}, {1, 5, {20}}, {41, 1, {100}}},
         true, 3, 1, {true, true, true, false}},
        // Two stations: each alone fills the grid as dpx's single station
        // does, however far.
        {"two stations", {{1, 1, {10}}, {90, 1, {40}}}, true, 2, 0, {true, true}},
        // A station without a value still counts in the spacing, as in the
        // weighting: without A, B (89 cells away) sets the radius and reaches
        // A; without B, A and M are a cell apart and the cut-off is 5.
        {"two stations and a missing one", {{1, 1, {10}}, {90, 1, {40}}, {2, 1, {-1}}}, true, 1, 1,
         {true, false, false}},
        {"one station with a value", {{1, 1, {10}}, {4, 1, {-1}}}, false, 0, 0, {false, false}},
        {"no stations", {}, false, 0, 0, {}},
    };
    for (const lo_case& c : cases) {
        const cross_validation cv = leave_one_out(make_table(c.stations), 1, 2);
        EXPECT_EQ(cv.done, c.done) << c.name;
        EXPECT_EQ(cv.n, c.n) << c.name;
        EXPECT_EQ(cv.not_reached, c.not_reached) << c.name;
        ASSERT_EQ(cv.estimate.size(), c.estimated.size()) << c.name;
        for (std::size_t k = 0; k < c.estimated.size(); ++k)
            EXPECT_EQ(!std::isnan(cv.estimate[k]), c.estimated[k]) << c.name << ", station " << k + 1;
    }
}

TEST(report, coordinate_systems)
{
    struct crs_case {
        const char* projection;
        const char* ellipsoid;
        int zone;
        int epsg;
        const char* proj;
    };
    const crs_case cases[] = {
        {"UTM", "NAD83", 11, 26911, ""},
        {"utm", "GRS80", 14, 26914, ""},
        {"UTM", "WGS84", 33, 32633, ""},
        {"UTM", "GRS80", 59, 0, "+proj=utm +zone=59 +ellps=GRS80 +units=m +no_defs"},
        {"UTM", "CLARKE1866", 17, 0, "+proj=utm +zone=17 +ellps=clrk66 +units=m +no_defs"},
        {"UTM", "MARS2000", 17, 0, ""},
        {"UTM", "WGS84", 0, 0, ""},
        {"LatLong", "WGS84", 0, 4326, ""},
        {"LATLONG", "NAD83", 0, 4269, ""},
        {"LatLong", "BESSEL", 0, 0, "+proj=longlat +ellps=bessel +no_defs"},
        {"LatLongNAD83", "NAD83", 0, 0, ""},  // LatLong is the word itself, as the watershed file reads it
        {"Cartesian", "", 0, 0, ""},
    };
    for (const crs_case& c : cases) {
        const coordinate_system s = grid_coordinate_system(c.projection, c.ellipsoid, c.zone);
        const std::string name = std::string(c.projection) + " " + c.ellipsoid + " " + std::to_string(c.zone);
        EXPECT_EQ(s.epsg, c.epsg) << name;
        EXPECT_EQ(s.proj, c.proj) << name;
        EXPECT_EQ(s.none(), s.label.starts_with("none: ")) << name << ": " << s.label;
    }
}

TEST(report, folder_named_after_the_result_file)
{
    EXPECT_EQ(report_folder_name("snow1\\20190315_swe.r2c   "), "snow1\\20190315_swe_report");
    EXPECT_EQ(report_folder_name("result"), "result_report");
    EXPECT_EQ(report_folder_name("a.b\\swe"), "a.b\\swe_report");
}

std::string run_dpx(const std::filesystem::path& dir, std::vector<std::string> args = {})
{
    std::ostringstream console;
    run_program(dir, console, std::move(args));
    return console.str();
}

struct report_run {
    int status;
    std::string console;
};

report_run run_dpx_report(const std::filesystem::path& dir, std::vector<std::string> args = {})
{
    std::ostringstream console;
    const int status = run_report(dir, console, std::move(args));
    return {status, console.str()};
}

std::set<std::string> files_under(const std::filesystem::path& dir)
{
    std::set<std::string> s;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        s.insert(e.path().lexically_relative(dir).string());
    return s;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string s; std::getline(in, s);) v.push_back(s);
    return v;
}

/// A 12 x 2 project whose east end is out of every station's reach. Its
/// stations: S1 and S2 a cell apart in the south-west, S3 on S2, S4 2.5 cells
/// west of the grid. Class 2 has no value anywhere, class 3 copies it.
void write_reach_project(const test_folder& dir)
{
    dir.write("event/event.evt",
              ":year 2020\n:month 2\n:day 9\n:hour 12\n:basinfilename basin\\reach_shd.r2c\n"
              ":snowcoursefile snow1\\20200209_crs.pt2\n:griddedinitsnowweq snow1\\20200209_swe.r2c\n");
    dir.write("basin/reach_shd.r2c",
              ":FileType r2c ASCII EnSim 1.0\n:Projection UTM\n:Ellipsoid NAD83\n:Zone 12\n:xOrigin 0.0\n"
              ":yOrigin 0.0\n:AttributeName 1 RANK\n:xCount 12\n:yCount 2\n:xDelta 1000.0\n:yDelta 1000.0\n"
              ":NominalGridSize_AL 1000.0\n:ClassCount 3\n:NumGridsInBasin 12\n:EndHeader\n"
              "1 2 3 4 5 6 7 8 9 10 11 12\n0 0 0 0 0 0 0 0 0 0 0 0\n");
    dir.write("snow1/20200209_crs.pt2",
              ":FileType pt2 ASCII EnSim 1.0\n:AttributeName 1 A\n:AttributeName 2 B\n:EndHeader\n"
              "0 0 S1 10 -1\n1000 0 S2 20 -1\n1000 0 S3 30 -1\n-2500 500 S4 -1 -1\n");
}

TEST(report, value_columns_beyond_the_classes)
{
    // One class; a column of surveyed elevations after it is used, not extra.
    const struct {
        const char* header;
        const char* values;  // after x, y and name
        const char* warning;  // "": none about the columns
    } cases[] = {
        {":AttributeName 1 A\n:AttributeName 2 Elevation\n", "10 1500", ""},
        {":AttributeName 1 A\n:AttributeName 2 B\n", "10 20",
         "  the snow-course file gives 2 values per station but the watershed has 1 class: one is not used"},
        {":AttributeName 1 A\n:AttributeName 2 B\n:AttributeName 3 C\n:AttributeName 4 elevation\n", "10 20 30 1500",
         "  the snow-course file gives 3 values per station besides the surveyed elevations but the watershed has 1 "
         "class: 2 are not used"},
    };
    for (const auto& c : cases) {
        test_folder dir;
        write_reach_project(dir);
        std::string shd = dir.read("basin/reach_shd.r2c");
        shd.replace(shd.find(":ClassCount 3"), 13, ":ClassCount 1");
        dir.write("basin/reach_shd.r2c", shd);
        std::string pt2 = std::string(":FileType pt2 ASCII EnSim 1.0\n") + c.header + ":EndHeader\n";
        for (const char* station : {"0 0 S1 ", "3000 0 S2 ", "6000 1000 S3 "}) pt2 += std::string(station) + c.values + "\n";
        dir.write("snow1/20200209_crs.pt2", pt2);
        const report_run r = run_dpx_report(dir.path());
        ASSERT_EQ(r.status, 0) << r.console;
        const auto lines = lines_of(r.console);
        const bool warned = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.starts_with("  the snow-course file gives ");
        });
        if (*c.warning == '\0')
            EXPECT_FALSE(warned) << c.header << r.console;
        else
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.warning), lines.end()) << c.header << r.console;
    }
}

TEST(report, cells_out_of_reach_and_warnings)
{
    test_folder dir;
    write_reach_project(dir);
    const report_run r = run_dpx_report(dir.path());
    ASSERT_EQ(r.status, 0) << r.console;
    const auto lines = lines_of(r.console);

    // S4 is 2.55 cells from S1, the largest nearest-neighbour distance, so the
    // cut-off is 6.55 cells: columns 9 to 12 of both rows are out of reach;
    // row 1 is the basin.
    const std::string reach = "  cells no station reaches  8 of 24 (33.3 %); in the basin 4 of 12 (33.3 %)";
    EXPECT_NE(std::find(lines.begin(), lines.end(), reach), lines.end()) << r.console;

    const std::vector<std::string> warnings = {
        "Warnings",
        "  station \"S4\" lies outside the grid, 2.5 cells beyond its west edge",
        "  stations \"S2\" and \"S3\" stand at the same position (1000.0, 0.0)",
        "  the snow-course file gives 2 values per station for the watershed's 3 classes: class 3 of every "
        "station (all 4) take its class 2 value",
        "  class 2 (B): no station has a value; its grid is 0 everywhere",
        "  class 3 (Class 3): no station has a value; its grid is 0 everywhere",
        "  class 1 (A): 4 of 12 basin cells (33.3 %) are beyond every station's reach and have no estimate; the r2c "
        "result holds 0 mm there",
    };
    const auto at = std::find(lines.begin(), lines.end(), "Warnings");
    ASSERT_NE(at, lines.end()) << r.console;
    EXPECT_EQ(std::vector<std::string>(at, at + std::min<std::ptrdiff_t>(lines.end() - at, 7)), warnings);
    EXPECT_NE(r.console.find("  leave-one-out             no cross-validation: fewer than 2 stations have a value"),
              std::string::npos);

    // The summary file is what was printed; nothing is written outside the
    // report folder.
    EXPECT_EQ(dir.read("snow1/20200209_swe_report/report.txt"), r.console);
    const std::set<std::string> expected = {"basin", "basin/reach_shd.r2c", "event", "event/event.evt", "snow1",
                                            "snow1/20200209_crs.pt2", "snow1/20200209_swe_report",
                                            "snow1/20200209_swe_report/swe.tif",
                                            "snow1/20200209_swe_report/swe.nc",
                                            "snow1/20200209_swe_report/class1.png",
                                            "snow1/20200209_swe_report/class2.png",
                                            "snow1/20200209_swe_report/class3.png",
                                            "snow1/20200209_swe_report/stations.csv",
                                            "snow1/20200209_swe_report/methods.csv",
                                            "snow1/20200209_swe_report/basin.csv",
                                            "snow1/20200209_swe_report/report.txt"};
    EXPECT_EQ(files_under(dir.path()), expected);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Report in snow1/20200209_swe_report/: swe.tif, swe.nc, class1.png ... class3.png, "
                        "stations.csv, methods.csv, basin.csv, report.txt"),
              lines.end())
        << r.console;

    const auto csv = lines_of(dir.read("snow1/20200209_swe_report/stations.csv"));
    ASSERT_EQ(csv.size(), 1u + 4 * 3);
    EXPECT_EQ(csv[0], "number,station,x,y,column,row,inside_grid,class,class_name,observed,loo_estimate,residual,note,"
                      "loo_legacy,loo_mean,loo_idw,loo_detrended_idw,loo_kriging,loo_kriging_elevation,"
                      "loo_kriging_drift,loo_sd_kriging,loo_sd_kriging_elevation,loo_sd_kriging_drift");
    // S1 of class 1: left out, S2 and S3 are a cell away and share it. The
    // two (S1 and the pair) give no variogram: kriging takes their variance,
    // 56.25, as a nugget, and the mean of one point has twice its variance.
    EXPECT_EQ(csv[1], "1,S1,0,0,1,1,yes,1,A,10,25,15,,25,25,25,,25,,,10.606602,,");  // no elevations: no detrending
    EXPECT_EQ(csv[2], "1,S1,0,0,1,1,yes,2,B,,,,no value,,,,,,,,,,");
    EXPECT_EQ(csv[10], "4,S4,-2500,500,-1.5,1.5,no,1,A,,,,no value,,,,,,,,,,");
}

std::vector<float> read_band(GDALDataset& ds, int band);

TEST(report, cells_out_of_reach_are_nodata_in_the_geotiff)
{
    test_folder dir;
    write_reach_project(dir);
    ASSERT_EQ(run_dpx_report(dir.path()).status, 0);
    GDALAllRegister();
    const std::string tif = (dir.path() / "snow1/20200209_swe_report/swe.tif").string();
    GDALDatasetUniquePtr ds(GDALDataset::Open(tif.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    ASSERT_TRUE(ds);
    GDALRasterBand* band = ds->GetRasterBand(1);
    int has_nodata = 0;
    EXPECT_EQ(band->GetNoDataValue(&has_nodata), -1.0);
    EXPECT_TRUE(has_nodata);
    EXPECT_NE(std::string(band->GetMetadataItem("NODATA_MEANING")).find("the r2c result holds 0 mm"),
              std::string::npos);
    EXPECT_NE(std::string(band->GetMetadataItem("VALUE_POSITION")).find("south-west corner"), std::string::npos);
    // Columns 9 to 12 are out of reach in both lines; the others hold the
    // class grid (S1's 10 mm in the south-west corner cell).
    const std::vector<float> v = read_band(*ds, 1);
    for (int line = 0; line < 2; ++line)
        for (int col = 0; col < 12; ++col) {
            const float x = v[static_cast<std::size_t>(line * 12 + col)];
            if (col >= 8)
                EXPECT_EQ(x, -1.0f) << "line " << line << ", column " << col + 1;
            else
                EXPECT_GE(x, 10.0f) << "line " << line << ", column " << col + 1;
        }
    EXPECT_EQ(v[12], 10.0f);
}

TEST(report, station_names_in_any_encoding)
{
    struct {
        std::string raw, readable;
    } cases[] = {
        {"Lac M\xe9nard", "Lac M\xc3\xa9nard"},                  // Latin-1
        {"Petite Rivi\xc3", "Petite Rivi"},                        // UTF-8 cut inside its last character
        {"Rivi\xc3\xa8re", "Rivi\xc3\xa8re"},                     // UTF-8 as it stands
        {"A\x81\xc3\xa8", "A\xef\xbf\xbd\xc3\xa8"},             // neither: the stray byte replaced
    };
    for (const auto& c : cases) EXPECT_EQ(readable_name(c.raw), c.readable) << c.raw;

    // A survey with such names reports whole, and writes them as UTF-8.
    test_folder dir;
    write_reach_project(dir);
    dir.write("snow1/20200209_crs.pt2", ":FileType pt2 ASCII EnSim 1.0\n:AttributeName 1 A\n:AttributeName 2 B\n"
                                        ":EndHeader\n0 0 \"Lac M\xe9nard\" 10 -1\n1000 0 Petite_Rivi\xc3\xa8re 20 5\n");
    const report_run r = run_dpx_report(dir.path());
    ASSERT_EQ(r.status, 0) << r.console;
    const std::string csv = dir.read("snow1/20200209_swe_report/stations.csv");
    EXPECT_NE(csv.find("\n1,Lac M\xc3\xa9nard,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\n2,Petite_Rivi,"), std::string::npos) << csv;  // the 12-character field cut the "\xc3\xa8"
}

TEST(report, the_report_folder_is_replaced_whole_or_not_at_all)
{
    test_folder dir;
    write_reach_project(dir);
    dir.write("snow1/20200209_swe_report/class1.png", "earlier map");
    dir.write("snow1/20200209_swe_report/notes.txt", "earlier notes");

    // A run that stops after the folder is begun (the weights of a grid of
    // 500 x 500 cells do not fit in 1 MiB) leaves the earlier report as it was.
    std::string shd = ":FileType r2c ASCII EnSim 1.0\n:Projection UTM\n:Ellipsoid NAD83\n:Zone 12\n:xOrigin 0.0\n"
                      ":yOrigin 0.0\n:AttributeName 1 RANK\n:xCount 500\n:yCount 500\n:xDelta 1000.0\n"
                      ":yDelta 1000.0\n:ClassCount 2\n:EndHeader\n";
    for (int row = 0; row < 500; ++row) {
        for (int col = 0; col < 500; ++col) shd += col ? " 1" : "1";
        shd += "\n";
    }
    const std::string small_shd = dir.read("basin/reach_shd.r2c");
    dir.write("basin/reach_shd.r2c", shd);
    ::setenv("DPX_ARRAY_LIMIT_MB", "1", 1);
    const report_run failed = run_dpx_report(dir.path());
    ::unsetenv("DPX_ARRAY_LIMIT_MB");
    EXPECT_EQ(failed.status, 1) << failed.console;
    EXPECT_EQ(lines_of(failed.console).back(), "dpx-report: **Allocation failed for area16 in dpxa l140**");
    EXPECT_EQ(dir.read("snow1/20200209_swe_report/class1.png"), "earlier map");
    EXPECT_EQ(dir.read("snow1/20200209_swe_report/notes.txt"), "earlier notes");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "snow1/20200209_swe_report/swe.tif"));
    const std::string building = "snow1/20200209_swe_report.partial-" + std::to_string(::getpid());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / building));

    // A run that ends well puts its whole folder in place of the earlier one.
    dir.write("basin/reach_shd.r2c", small_shd);
    const report_run r = run_dpx_report(dir.path());
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "snow1/20200209_swe_report/notes.txt"));
    EXPECT_NE(dir.read("snow1/20200209_swe_report/class1.png"), "earlier map");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "snow1/20200209_swe_report/swe.tif"));
    for (const std::string& left : {building, std::string("snow1/20200209_swe_report.earlier")})
        EXPECT_FALSE(std::filesystem::exists(dir.path() / left)) << left;
}

TEST(report, basin_figures_weighted_by_land_cover_and_area)
{
    // Three cells of 1 km in a row, the third outside the basin; GridArea
    // gives the first twice the area. S1 stands on the first cell, S2 on the
    // second, so each cell holds its station's values. Class A has 1 km² of
    // land in the first cell (100 mm) and 0.25 km² in the second (300 mm):
    // 175 000 m³ over 1.25 km², 140 mm, where the plain mean of the cells is
    // 200. B: 1 km² of 200 mm and 0.75 km² of 400 mm, 500 000 m³ over 1.75
    // km². The basin: 675 000 m³ over 3 km², 225 mm.
    test_folder dir;
    dir.write("event/event.evt", ":year 2020\n:month 2\n:day 9\n:hour 12\n:basinfilename basin\\b_shd.r2c\n"
                                 ":snowcoursefile snow1\\20200209_crs.pt2\n:griddedinitsnowweq snow1\\20200209_swe.r2c\n");
    dir.write("basin/b_shd.r2c",
              ":FileType r2c ASCII EnSim 1.0\n:Projection UTM\n:Ellipsoid NAD83\n:Zone 12\n:xOrigin 0.0\n"
              ":yOrigin 0.0\n:AttributeName 1 Rank\n:AttributeName 2 GridArea\n:AttributeName 3 A\n"
              ":AttributeName 4 B\n:xCount 3\n:yCount 1\n:xDelta 1000.0\n:yDelta 1000.0\n:ClassCount 2\n"
              ":EndHeader\n1 2 0\n2000000 1000000 1000000\n0.5 0.25 1\n0.5 0.75 0\n");
    dir.write("snow1/20200209_crs.pt2", ":FileType pt2 ASCII EnSim 1.0\n:AttributeName 1 A\n:AttributeName 2 B\n"
                                        ":EndHeader\n0 0 S1 100 200\n1000 0 S2 300 400\n");
    const report_run r = run_dpx_report(dir.path());
    ASSERT_EQ(r.status, 0) << r.console;
    const auto csv = lines_of(dir.read("snow1/20200209_swe_report/basin.csv"));
    const std::vector<std::string> expected = {
        "class,class_name,stations_with_value,basin_cells,basin_cells_reached,mean_swe_mm,area_m2,area_reached_m2,"
        "volume_m3,method,se_mm,volume_se_m3",
        // the legacy weighting gives no standard error
        "1,A,2,2,2,140.0,1250000,1250000,175000,legacy,,",
        "2,B,2,2,2,285.7,1750000,1750000,500000,legacy,,",
        "basin,all classes weighted by their fractions,,,,225.0,3000000,3000000,675000,legacy,,",
    };
    EXPECT_EQ(csv, expected);
    EXPECT_NE(r.console.find("  basin SWE                 225.0 mm, 675 000 m\u00b3 of water, over the 100.0 % of the "
                             "basin's land-cover area that stations reach\n  cell areas                GridArea of "
                             "the watershed file\n"),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("  basin (mm)                mean 140.0 over the class's 1.25 km\u00b2 in the 2 basin "
                             "cells stations reach, 175 000 m\u00b3\n"),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("\n(basin.csv: basin_cells counts the basin's cells, basin_cells_reached those stations "
                             "reach;\n area_m2 is the class's land"),
              std::string::npos)
        << r.console;
}

TEST(report, leave_one_out_names_where_to_look)
{
    // Four stations in a row; the third's value is far from its neighbours'.
    test_folder dir;
    write_reach_project(dir);
    dir.write("snow1/20200209_crs.pt2", ":FileType pt2 ASCII EnSim 1.0\n:AttributeName 1 A\n:AttributeName 2 B\n"
                                        ":EndHeader\n0 0 S1 100 1\n1000 0 S2 110 1\n2000 0 Odd 900 1\n"
                                        "3000 0 S4 120 1\n");
    const report_run r = run_dpx_report(dir.path());
    ASSERT_EQ(r.status, 0) << r.console;
    const auto lines = lines_of(r.console);
    const auto at = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string& l) { return l.starts_with("    largest residuals"); });
    ASSERT_NE(at, lines.end()) << r.console;
    EXPECT_TRUE(at->find(" 3 Odd: observed 900.0") != std::string::npos) << *at;
    ASSERT_GE(lines.end() - at, 4);
    EXPECT_TRUE(at[3].find("station 3 Odd makes ") != std::string::npos &&
                at[3].find(" % of the squared error") != std::string::npos)
        << at[3];
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "(skill: 1 = perfect, 0 = no better than the mean of the other stations, below 0 = worse)"),
              lines.end());
}

TEST(report, a_station_list_cut_short)
{
    // "2O0.0" with a letter O in the last station's record: the list ends
    // there, and the report says so.
    test_folder dir;
    write_reach_project(dir);
    dir.write("snow1/20200209_crs.pt2", ":FileType pt2 ASCII EnSim 1.0\n:AttributeName 1 A\n:AttributeName 2 B\n"
                                        ":EndHeader\n0 0 S1 100 100\n1000 0 S2 2O0.0 100\n");
    const report_run r = run_dpx_report(dir.path());
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_NE(r.console.find("\n  the snow-course file's station list ends at its record 6, which does not read as a "
                             "station: \"1000 0 S2 2O0.0 100\"; the records after it are not read\n"),
              std::string::npos)
        << r.console;
}

TEST(report, methods_compared_and_shown)
{
    test_folder dir;
    write_reach_project(dir);
    dir.write("snow1/20200209_crs.pt2", ":FileType pt2 ASCII EnSim 1.0\n:AttributeName 1 A\n:AttributeName 2 B\n"
                                        ":EndHeader\n0 0 S1 100 1\n3000 0 S2 150 1\n6000 0 S3 200 1\n"
                                        "9000 0 S4 250 1\n11000 1000 S5 280 1\n");
    report_run r = run_dpx_report(dir.path(), {"--method", "kriging"});
    ASSERT_EQ(r.status, 0) << r.console;
    const auto methods = lines_of(dir.read("snow1/20200209_swe_report/methods.csv"));
    ASSERT_EQ(methods.size(), 1u + 3 * (dpx::method_count + 1)) << "every method and auto's nested row per class";
    EXPECT_EQ(methods[0], "class_number,class_name,method,n,rmse,mae,bias,skill");
    EXPECT_TRUE(methods[1].starts_with("1,A,legacy,5,")) << methods[1];
    EXPECT_EQ(methods[4], "1,A,detrended_idw,,,,,") << "no elevations: not offered";
    EXPECT_TRUE(methods[dpx::method_count + 1].starts_with("1,A,auto,5,")) << methods[dpx::method_count + 1];
    for (const char* f : {"swe_sd.tif", "class1_sd.png", "class2_sd.png"})
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "snow1/20200209_swe_report" / f)) << f;
    EXPECT_NE(r.console.find("\nReport in snow1/20200209_swe_report/: swe.tif, swe_sd.tif, swe.nc, class1.png ... "
                             "class3.png, class1_sd.png ... class3_sd.png, stations.csv, methods.csv, basin.csv, "
                             "report.txt\n"),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("  grid, map and GeoTIFF     kriging"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("    best method             use "), std::string::npos) << r.console;

    r = run_dpx_report(dir.path(), {"--method", "krigin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.console).back(), "dpx-report: \"krigin\" is no method; the methods: legacy, mean, idw, "
                                          "detrended_idw, kriging, kriging_elevation, kriging_drift, auto");
}

/// The fields of a CSV line without quotes.
std::vector<std::string> csv_fields(const std::string& line)
{
    std::vector<std::string> f(1);
    for (char c : line) {
        if (c == ',')
            f.emplace_back();
        else
            f.back() += c;
    }
    return f;
}

double number_after(const std::string& line, const std::string& token);

TEST(report, the_leave_one_out_shown_is_of_the_method_shown)
{
    // Five stations in a row that every method estimates: the leave-one-out
    // of the summary, of stations.csv and of season.csv is the method's own.
    test_folder dir;
    write_reach_project(dir);
    dir.write("snow1/20200209_crs.pt2", ":FileType pt2 ASCII EnSim 1.0\n:AttributeName 1 A\n:AttributeName 2 B\n"
                                        ":EndHeader\n0 0 S1 100 1\n1000 0 S2 150 1\n2000 0 S3 120 1\n"
                                        "3000 0 S4 250 1\n4000 0 S5 280 1\n");
    const struct {
        std::vector<std::string> args;
        const char* shown;  // in class 1
    } cases[] = {
        {{}, "legacy"},
        {{"--method", "idw"}, "idw"},
        {{"--method", "kriging"}, "kriging"},
        {{"--method", "auto"}, ""},  // auto's choice, as the summary names it
    };
    for (const auto& c : cases) {
        const std::string name = c.args.empty() ? "legacy" : c.args.back();
        const report_run r = run_dpx_report(dir.path(), c.args);
        ASSERT_EQ(r.status, 0) << name << "\n" << r.console;
        // methods.csv: each method's RMSE on class 1 over the 5 stations
        std::string shown = c.shown;
        double shown_rmse = 1e300;
        if (shown.empty()) {
            const std::string from = "\n  grid, map and GeoTIFF     ";
            const std::size_t at = r.console.find(from);
            ASSERT_NE(at, std::string::npos) << r.console;
            shown = r.console.substr(at + from.size(), r.console.find(' ', at + from.size()) - at - from.size());
        }
        for (const std::string& line : lines_of(dir.read("snow1/20200209_swe_report/methods.csv"))) {
            const auto f = csv_fields(line);
            if (f[0] != "1" || f[4].empty()) continue;
            ASSERT_EQ(f[3], "5") << name << ": " << line;
            if (f[2] == shown) shown_rmse = std::stod(f[4]);
        }
        ASSERT_LT(shown_rmse, 1e300) << name;
        const auto lines = lines_of(r.console);
        const auto loo = std::find_if(lines.begin(), lines.end(),
                                      [](const std::string& l) { return l.starts_with("  leave-one-out "); });
        ASSERT_NE(loo, lines.end()) << name;
        EXPECT_EQ(*loo, shown == "legacy" ? "  leave-one-out             n 5, not reached 0"
                                          : "  leave-one-out             " + shown + ": n 5, not estimated 0")
            << name;
        EXPECT_NEAR(number_after(loo[1], "RMSE "), shown_rmse, 0.051) << name << ": " << loo[1];

        // stations.csv: the estimate and residual are those of the method's column
        const auto stations = lines_of(dir.read("snow1/20200209_swe_report/stations.csv"));
        const auto head = csv_fields(stations[0]);
        const auto column = std::find(head.begin(), head.end(), "loo_" + shown) - head.begin();
        ASSERT_LT(static_cast<std::size_t>(column), head.size()) << name;
        for (std::size_t i = 1; i < stations.size(); ++i) {
            const auto f = csv_fields(stations[i]);
            if (f[7] != "1") continue;
            EXPECT_EQ(f[10], f[static_cast<std::size_t>(column)]) << name << ": " << stations[i];
            EXPECT_NEAR(std::stod(f[11]), std::stod(f[10]) - std::stod(f[9]), 1e-3) << name << ": " << stations[i];
        }

        // season.csv
        std::filesystem::remove_all(dir.path() / "snow1/season");
        std::vector<std::string> season_args = c.args;
        season_args.push_back("--season");
        ASSERT_EQ(run_dpx_report(dir.path(), season_args).status, 0) << name;
        const auto season_lines = lines_of(dir.read("snow1/season/season.csv"));
        const auto season_head = csv_fields(season_lines[0]);
        const auto season = csv_fields(season_lines[1]);
        const auto at = [&](const char* field) {
            return static_cast<std::size_t>(std::find(season_head.begin(), season_head.end(), field) -
                                            season_head.begin());
        };
        ASSERT_LT(at("loo_rmse_mm"), season.size()) << name;
        EXPECT_EQ(season[at("method")], shown) << name;
        EXPECT_NEAR(std::stod(season[at("loo_rmse_mm")]), shown_rmse, 0.051) << name;
    }
}

/// The number that follows `token` in `line`; NaN when the token is not there.
double number_after(const std::string& line, const std::string& token)
{
    const std::size_t at = line.find(token);
    return at == std::string::npos ? std::nan("") : std::strtod(line.c_str() + at + token.size(), nullptr);
}

TEST(report, the_basin_means_standard_error_is_that_of_block_kriging)
{
    // 4 x 2 cells of 1 km, the last outside the basin, of unequal areas and
    // fractions; four stations between the cells' points. basin.csv's
    // standard errors are block kriging's of each class's basin mean over
    // its land, each cell weighed by its area times the class's fraction,
    // and the basin's adds the classes' in proportion to their areas;
    // stations.csv gives each station's leave-one-out standard deviation.
    test_folder dir;
    dir.write("event/event.evt", ":year 2020\n:month 2\n:day 9\n:hour 12\n:basinfilename basin\\b_shd.r2c\n"
                                 ":snowcoursefile snow1\\20200209_crs.pt2\n:griddedinitsnowweq snow1\\20200209_swe.r2c\n");
    dir.write("basin/b_shd.r2c",
              ":FileType r2c ASCII EnSim 1.0\n:Projection UTM\n:Ellipsoid NAD83\n:Zone 12\n:xOrigin 0.0\n"
              ":yOrigin 0.0\n:AttributeName 1 Rank\n:AttributeName 2 GridArea\n:AttributeName 3 A\n"
              ":AttributeName 4 B\n:xCount 4\n:yCount 2\n:xDelta 1000.0\n:yDelta 1000.0\n:ClassCount 2\n"
              ":EndHeader\n1 2 3 4\n5 6 7 0\n1000000 1000000 2000000 1000000\n1000000 500000 1000000 1000000\n"
              "0.5 0.25 1 0.6\n0.3 0.7 0 0.4\n0.5 0.75 0 0.4\n0.7 0.3 1 0.6\n");
    dir.write("snow1/20200209_crs.pt2", ":FileType pt2 ASCII EnSim 1.0\n:AttributeName 1 A\n:AttributeName 2 B\n"
                                        ":EndHeader\n300 200 S1 100 200\n2600 900 S2 150 260\n"
                                        "1200 1700 S3 120 220\n3500 1500 S4 200 330\n");
    const double rank[] = {1, 2, 3, 4, 5, 6, 7, 0};
    const double area[] = {1e6, 1e6, 2e6, 1e6, 1e6, 5e5, 1e6, 1e6};
    const double fraction[2][8] = {{0.5, 0.25, 1, 0.6, 0.3, 0.7, 0, 0.4}, {0.5, 0.75, 0, 0.4, 0.7, 0.3, 1, 0.6}};
    const double x[] = {300, 2600, 1200, 3500}, y[] = {200, 900, 1700, 1500};
    const double value[2][4] = {{100, 150, 120, 200}, {200, 260, 220, 330}};

    report_run r = run_dpx_report(dir.path(), {"--method", "kriging"});
    ASSERT_EQ(r.status, 0) << r.console;
    const auto csv = lines_of(dir.read("snow1/20200209_swe_report/basin.csv"));
    ASSERT_EQ(csv.size(), 4u);
    ASSERT_EQ(csv[0], "class,class_name,stations_with_value,basin_cells,basin_cells_reached,mean_swe_mm,area_m2,"
                      "area_reached_m2,volume_m3,method,se_mm,volume_se_m3");
    const auto stations = lines_of(dir.read("snow1/20200209_swe_report/stations.csv"));
    const auto head = csv_fields(stations[0]);
    const auto sd_column = static_cast<std::size_t>(std::find(head.begin(), head.end(), "loo_sd_kriging") - head.begin());
    ASSERT_LT(sd_column, head.size());
    double se_sum = 0, reached_sum = 0;
    for (int c = 0; c < 2; ++c) {
        std::vector<station_point> points;
        for (int k = 0; k < 4; ++k) points.push_back({x[k], y[k], std::nan(""), value[c][k]});
        std::vector<double> weight(8);
        for (std::size_t i = 0; i < 8; ++i) weight[i] = rank[i] > 0 ? area[i] * fraction[c][i] : 0.0;
        const block_estimate b = class_method(method::kriging, points).estimate_block({2, 4, 0, 0, 1000, 1000}, {}, weight);
        ASSERT_TRUE(b.ok);
        ASSERT_GT(b.sd, 0.05);
        const auto f = csv_fields(csv[static_cast<std::size_t>(c) + 1]);
        EXPECT_EQ(f[9], "kriging") << csv[static_cast<std::size_t>(c) + 1];
        EXPECT_NEAR(std::stod(f[5]), b.value, 0.051) << csv[static_cast<std::size_t>(c) + 1];
        EXPECT_NEAR(std::stod(f[10]), b.sd, 0.051) << csv[static_cast<std::size_t>(c) + 1];
        const double reached = std::stod(f[7]);
        EXPECT_NEAR(std::stod(f[11]), b.sd * reached / 1000, 0.51) << csv[static_cast<std::size_t>(c) + 1];
        se_sum += b.sd * reached;
        reached_sum += reached;
        char text[64];
        std::snprintf(text, sizeof text, "mean %.1f \u00b1 %.1f (standard error by kriging) over the class's", b.value, b.sd);
        EXPECT_NE(r.console.find(text), std::string::npos) << text << "\n" << r.console;

        const dpx::loo_result loo = leave_one_out(method::kriging, points);
        for (std::size_t i = 1; i < stations.size(); ++i) {
            const auto s = csv_fields(stations[i]);
            if (s[7] != std::to_string(c + 1)) continue;
            const auto k = static_cast<std::size_t>(std::stoi(s[0]) - 1);
            EXPECT_NEAR(std::stod(s[sd_column]), loo.sd[k], 1e-5 * loo.sd[k]) << stations[i];
        }
    }
    const auto basin = csv_fields(csv[3]);
    EXPECT_EQ(basin[9], "kriging");
    EXPECT_NEAR(std::stod(basin[10]), se_sum / reached_sum, 0.051) << csv[3];
    EXPECT_NEAR(std::stod(basin[11]), se_sum / 1000, 0.51) << csv[3];
    const auto lines = lines_of(r.console);
    const auto swe = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("  basin SWE "); });
    ASSERT_NE(swe, lines.end());
    EXPECT_NE(swe->find(" \u00b1 " + basin[10] + " mm, "), std::string::npos) << *swe;
    EXPECT_EQ(swe[1], "  standard error            of kriging in each class, the classes' added as fully correlated "
                      "errors: they share their stations");
    const auto within = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("    within 1.96 SD"); });
    ASSERT_NE(within, lines.end()) << r.console;
    EXPECT_TRUE(within->starts_with("    within 1.96 SD          kriging           ")) << *within;
    EXPECT_TRUE(within->ends_with(" % of the 4 leave-one-out residuals (well calibrated: about 95 %)")) << *within;

    // A method without a standard error leaves the columns blank, and the
    // summary shows none.
    r = run_dpx_report(dir.path(), {"--method", "idw"});
    ASSERT_EQ(r.status, 0) << r.console;
    for (const std::string& line : lines_of(dir.read("snow1/20200209_swe_report/basin.csv"))) {
        if (line.starts_with("class,")) continue;
        EXPECT_TRUE(line.ends_with(",idw,,")) << line;
    }
    EXPECT_EQ(r.console.find(" \u00b1 "), std::string::npos) << r.console;
}

/// The first line of `lines` that begins with `start`, and the one after it.
/// The entry of the methods' notes that starts with `start` (its lines
/// under the name column joined by "; "), and the entry after it.
std::pair<std::string, std::string> line_from(const std::vector<std::string>& lines, const std::string& start)
{
    const std::string under(46, ' ');
    auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
    const auto entry = [&](std::vector<std::string>::const_iterator& i) {
        if (i == lines.end()) return std::string();
        std::string text = *i++;
        for (; i != lines.end() && i->starts_with(under) && (*i)[46] != ' '; ++i) text += "; " + i->substr(46);
        return text;
    };
    const std::string first = entry(at);
    return {first, entry(at)};
}

TEST(report, cells_beyond_the_stations_elevations_are_told)
{
    // 6 x 2 cells; the first column at 900 m lies below the five stations
    // (1000 to 1400 m, surveyed), the others among them.
    test_folder dir;
    dir.write("event/event.evt", ":year 2020\n:month 2\n:day 9\n:hour 12\n:basinfilename basin\\low_shd.r2c\n"
                                 ":snowcoursefile snow1\\20200209_crs.pt2\n:griddedinitsnowweq snow1\\20200209_swe.r2c\n");
    dir.write("basin/low_shd.r2c", ":FileType r2c ASCII EnSim 1.0\n:Projection UTM\n:Ellipsoid NAD83\n:Zone 12\n"
                                   ":xOrigin 0.0\n:yOrigin 0.0\n:AttributeName 1 Elev\n:xCount 6\n:yCount 2\n"
                                   ":xDelta 1000.0\n:yDelta 1000.0\n:NominalGridSize_AL 1000.0\n:ClassCount 1\n"
                                   ":EndHeader\n900 1000 1100 1200 1300 1400\n900 1000 1100 1200 1300 1400\n");
    dir.write("snow1/20200209_crs.pt2", ":FileType pt2 ASCII EnSim 1.0\n:AttributeName 1 A\n:AttributeName 2 elevation\n"
                                        ":EndHeader\n1000 500 S1 100 1000\n2000 1500 S2 112 1100\n"
                                        "3000 500 S3 119 1200\n4000 1500 S4 131 1300\n5000 500 S5 140 1400\n");
    const std::string told = "16.7 % of the grid's cells below the lowest station (1000 m), 0.0 % of the grid's cells "
                             "above the highest (1400 m)";
    const std::string warned = "class 1 (A): detrended_idw is shown over 16.7 % of the class's cells that lies below "
                               "or above every station (1000.0 to 1400.0 m)";
    for (const char* m : {"detrended_idw", "idw"}) {
        const report_run r = run_dpx_report(dir.path(), {"--method", m});
        ASSERT_EQ(r.status, 0) << r.console;
        EXPECT_NE(r.console.find("  beyond the stations       " + told), std::string::npos) << m << "\n" << r.console;
        // the warning only where a trend on elevation is shown
        EXPECT_EQ(r.console.find(warned) != std::string::npos, std::string(m) == "detrended_idw") << m << "\n"
                                                                                                  << r.console;
    }
}

TEST(report, variograms_and_elevation_trend_named)
{
    // 12 x 12 cells of 1 km, Elev rising 50 m a column; 36 stations on a
    // jittered 6 x 6 lattice. Class 1 is 0.1 mm per m of elevation and a
    // wave of 1.5 km (a spatial structure); class 2 a checkerboard of 100
    // and 140 (none: nearest stations differ most); class 3 only two
    // stations, in one column.
    test_folder dir;
    dir.write("event/event.evt", ":year 2020\n:month 2\n:day 9\n:hour 12\n:basinfilename basin\\vario_shd.r2c\n"
                                 ":snowcoursefile snow1\\20200209_crs.pt2\n:griddedinitsnowweq snow1\\20200209_swe.r2c\n");
    std::string shd = ":FileType r2c ASCII EnSim 1.0\n:Projection UTM\n:Ellipsoid NAD83\n:Zone 12\n:xOrigin 0.0\n"
                      ":yOrigin 0.0\n:AttributeName 1 Elev\n:xCount 12\n:yCount 12\n:xDelta 1000.0\n:yDelta 1000.0\n"
                      ":NominalGridSize_AL 1000.0\n:ClassCount 3\n:NumGridsInBasin 144\n:EndHeader\n";
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 12; ++c) shd += std::to_string(1000 + 50 * c) + (c == 11 ? "\n" : " ");
    dir.write("basin/vario_shd.r2c", shd);
    std::string pt2 = ":FileType pt2 ASCII EnSim 1.0\n:AttributeName 1 Smooth\n:AttributeName 2 Noise\n"
                      ":AttributeName 3 Sparse\n:EndHeader\n";
    std::vector<double> smooth;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
            const int k = 6 * i + j;
            const int x = 500 + 2200 * i + (j * 370) % 600, y = 500 + 2200 * j + (i * 530) % 600;
            const double a = 100 + 0.1 * (1000 + 50 * (x / 1000)) + 60 * std::sin(x / 1500.0) * std::cos(y / 1500.0);
            char line[96];
            std::snprintf(line, sizeof line, "%d %d S%d %.1f %d %d\n", x, y, k + 1, a, 100 + 40 * ((i + j) % 2),
                          k == 0 ? 150 : k == 1 ? 170 : -1);
            pt2 += line;
            smooth.push_back(std::round(a * 10) / 10);
        }
    dir.write("snow1/20200209_crs.pt2", pt2);
    double mean = 0, variance = 0;
    for (double v : smooth) mean += v / 36;
    for (double v : smooth) variance += (v - mean) * (v - mean) / 35;

    report_run r = run_dpx_report(dir.path(), {"--method", "auto"});
    ASSERT_EQ(r.status, 0) << r.console;
    const std::string text = r.console;
    const auto classes = [&](int c) {
        const std::size_t from = text.find("\nClass " + std::to_string(c) + ": ");
        return lines_of(text.substr(from, text.find("\nClass ", from + 1) - from));
    };
    EXPECT_NE(text.find("\n  weighting                 kriging_drift (kriging of the residuals from a trend on elevation "
                        "and position), as dpx --method kriging_drift weighs\n"
                        "  method choice             kriging_drift, chosen by auto over the classes together; nested "
                        "leave-one-out RMSE "),
              std::string::npos)
        << text;

    // Class 1: a fitted structure of a few km, the trend found and used.
    const auto [kriging, drift] = line_from(classes(1), "    variogram               kriging           ");
    for (const std::string& line : {kriging, drift}) {
        EXPECT_NE(line.find("; fit converged"), std::string::npos) << line;
        const double nugget = number_after(line, ", nugget "), partial = number_after(line, "partial sill ");
        const double range = number_after(line, "range ");
        EXPECT_TRUE(nugget >= 0 && nugget < partial) << line;
        EXPECT_TRUE(partial > 0.2 * variance && partial < 2 * variance) << line << " variance " << variance;
        EXPECT_TRUE(range > 2 && range < 8) << line;
        EXPECT_NE(line.find(" km"), std::string::npos) << line;
        if (line.find("exponential") != std::string::npos) {
            EXPECT_NEAR(number_after(line, "practical range "), 3 * range, 0.02 * range) << line;
        }
    }
    EXPECT_TRUE(drift.starts_with("                            kriging_elevation of the residuals from the elevation "
                                  "trend: "))
        << drift;
    const std::string trend = line_from(classes(1), "    elevation trend         detrended_idw     +").first;
    EXPECT_NEAR(number_after(trend, "+"), 10, 1.5) << trend;  // mm per 100 m
    EXPECT_NE(trend.find(" mm per 100 m of elevation, R\u00b2 0."), std::string::npos) << trend;
    EXPECT_NE(trend.find("; used: leave-one-out RMSE of the line "), std::string::npos) << trend;

    // kriging_drift names the trend it chose and the leave-one-out error of
    // each trend the stations allow: elevation rises with the columns, so
    // none on elevation and easting together.
    const std::string chosen = line_from(classes(1), "    trend                   kriging_drift     ").first;
    EXPECT_TRUE(chosen.find("    trend                   kriging_drift     on elevation") == 0) << chosen;
    EXPECT_NE(chosen.find(" mm per 100 m of elevation"), std::string::npos) << chosen;
    EXPECT_NE(chosen.find("; leave-one-out RMSE (PRESS) of each trend the 36 stations allow: none "), std::string::npos)
        << chosen;
    EXPECT_EQ(chosen.find("elevation and easting "), std::string::npos) << chosen;
    EXPECT_NE(text.find("                            kriging_drift     of the residuals from the trend on elevation"),
              std::string::npos)
        << text;

    // Class 2: no structure, kriging is the mean.
    const auto [flat, flat_drift] = line_from(classes(2), "    variogram               kriging           ");
    EXPECT_NE(flat.find("pure nugget "), std::string::npos) << flat;
    EXPECT_NE(flat.find(" mm\u00b2, no spatial structure; kriging gives the mean of the stations"), std::string::npos)
        << flat;
    EXPECT_GT(number_after(flat, "pure nugget "), 200);  // the variance of 100s and 140s is 400
    EXPECT_NE(flat_drift.find("kriging_elevation gives the elevation trend"), std::string::npos) << flat_drift;
    EXPECT_EQ(line_from(classes(2), "                            kriging           RMSE").first.substr(46),
              line_from(classes(2), "                            mean              RMSE").first.substr(46));
    EXPECT_NE(line_from(classes(2), "    elevation trend").first.find("not used, the method is plain idw: the trend "
                                                                     "is no better than none"),
              std::string::npos);

    // Class 3: too few stations for a variogram or a trend; auto's choice
    // over the classes holds for it too (without a trend, its kriging is
    // the mean).
    const std::vector<std::string> sparse = classes(3);
    for (const char* line :
         {"  grid, map and GeoTIFF     kriging_drift (as dpx --method kriging_drift writes it)",
          "    elevation trend         detrended_idw     not used, the method is plain idw: fewer than 4 stations have a "
          "value",
          "    variogram               kriging           pure nugget, no station pairs to fit a variogram from",
          "                                              kriging gives the mean of the stations"})
        EXPECT_NE(std::find(sparse.begin(), sparse.end(), line), sparse.end()) << line << "\n" << text;

    // The weighting line says what the grids show.
    const struct {
        std::vector<std::string> args;
        const char* weighting;
    } cases[] = {
        {{}, "  weighting                 inverse distance to the power 2, as dpx weights"},
        {{"--method", "kriging"},
         "  weighting                 kriging (ordinary kriging), as dpx --method kriging weighs"},
        {{"--method=KRIGING"}, "  weighting                 kriging (ordinary kriging), as dpx --method kriging weighs"},
    };
    for (const auto& c : cases) {
        r = run_dpx_report(dir.path(), c.args);
        ASSERT_EQ(r.status, 0) << r.console;
        const auto lines = lines_of(r.console);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.weighting), lines.end()) << r.console;
        EXPECT_EQ(r.console.find("  grid, map and GeoTIFF     legacy"), std::string::npos) << r.console;
    }
}

TEST(report, a_date_argument_other_than_the_event_date)
{
    test_folder dir;
    write_reach_project(dir);
    dir.write("snow1/20200210_crs.pt2", dir.read("snow1/20200209_crs.pt2"));
    const report_run r = run_dpx_report(dir.path(), {"20200210"});
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_NE(r.console.find("\n  the date argument 20200210 is not the event file's date 20200209: the report is "
                             "of the survey of 20200210, while dpx's result carries the event file's date as its "
                             ":SampleTime, which the model reads as its start\n"),
              std::string::npos)
        << r.console;
    // Titled with the survey's date; its GeoTIFF says the same.
    EXPECT_TRUE(r.console.starts_with("Survey report of 10 February 2020 (2020-02-10)\n")) << r.console;
    const GDALDatasetUniquePtr tif(GDALDataset::Open((dir.path() / "snow1/20200210_swe_report/swe.tif").c_str()));
    ASSERT_TRUE(tif);
    EXPECT_STREQ(tif->GetMetadataItem("SURVEY_DATE"), "2020-02-10");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "snow1/20200210_swe_report"));
}

/// Reads a whole GeoTIFF band, top line first.
std::vector<float> read_band(GDALDataset& ds, int band)
{
    std::vector<float> v(static_cast<std::size_t>(ds.GetRasterXSize()) * static_cast<std::size_t>(ds.GetRasterYSize()));
    EXPECT_EQ(ds.GetRasterBand(band)->RasterIO(GF_Read, 0, 0, ds.GetRasterXSize(), ds.GetRasterYSize(), v.data(),
                                               ds.GetRasterXSize(), ds.GetRasterYSize(), GDT_Float32, 0, 0, nullptr),
              CE_None);
    return v;
}

TEST(report, geotiff_matches_the_result_dpx_writes)
{
    test_folder dir;
    std::filesystem::copy(fixtures / "small", dir.path(), std::filesystem::copy_options::recursive);
    run_dpx(dir.path());
    const std::string r2c = dir.read("snow1/20180301_swe.r2c");
    std::filesystem::remove_all(dir.path() / "snow1/20180301_swe.r2c");
    const report_run r = run_dpx_report(dir.path());
    ASSERT_EQ(r.status, 0) << r.console;

    GDALAllRegister();
    const std::string tif = (dir.path() / "snow1/20180301_swe_report/swe.tif").string();
    GDALDatasetUniquePtr ds(GDALDataset::Open(tif.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    ASSERT_TRUE(ds);
    EXPECT_EQ(ds->GetRasterXSize(), 5);
    EXPECT_EQ(ds->GetRasterYSize(), 4);
    ASSERT_EQ(ds->GetRasterCount(), 2);
    double gt[6];
    ASSERT_EQ(ds->GetGeoTransform(gt), CE_None);
    const double expected_gt[6] = {500000.0, 1000.0, 0.0, 5004000.0, 0.0, -1000.0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(gt[i], expected_gt[i]) << "geotransform " << i;
    const OGRSpatialReference* srs = ds->GetSpatialRef();
    ASSERT_NE(srs, nullptr);
    EXPECT_STREQ(srs->GetAuthorityCode(nullptr), "26914");
    EXPECT_STREQ(ds->GetRasterBand(1)->GetDescription(), "Class1");
    EXPECT_STREQ(ds->GetRasterBand(2)->GetDescription(), "Class2");

    // The data rows of the r2c file: one block of 4 rows per class, row 1
    // (the south) first. Each, written as the r2c writer writes it, is the
    // GeoTIFF line counted from the bottom.
    const auto lines = lines_of(r2c);
    auto end = std::find_if(lines.begin(), lines.end(), [](std::string l) {
        for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return l.starts_with(":endheader");
    });
    ASSERT_NE(end, lines.end());
    const std::vector<std::string> rows(end + 1, lines.end());
    ASSERT_EQ(rows.size(), 8u);
    layout row_layout("(9999(1x,f5.1))");
    row_layout.widen_on_overflow();
    for (int band = 1; band <= 2; ++band) {
        const std::vector<float> v = read_band(*ds, band);
        for (int row = 1; row <= 4; ++row) {
            const std::span<const float> line(v.data() + static_cast<std::size_t>(4 - row) * 5, 5);
            EXPECT_EQ(write_text(row_layout, {line}), rows[static_cast<std::size_t>((band - 1) * 4 + row - 1)])
                << "band " << band << ", row " << row;
        }
    }
    // "Origin Crk" stands on the grid's origin: the bottom-left pixel takes
    // its value; "Ridge" on cell (4, 5): the top-right one.
    EXPECT_EQ(read_band(*ds, 1)[15], 100.0f);
    EXPECT_EQ(read_band(*ds, 1)[4], 200.0f);
}

/// The ARGB pixel at (x, y) of a PNG.
struct png_image {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> s{nullptr, cairo_surface_destroy};
    explicit png_image(const std::filesystem::path& p) { s.reset(cairo_image_surface_create_from_png(p.c_str())); }
    int width() const { return cairo_image_surface_get_width(s.get()); }
    int height() const { return cairo_image_surface_get_height(s.get()); }
    std::uint32_t at(int x, int y) const
    {
        const unsigned char* d = cairo_image_surface_get_data(s.get());
        return reinterpret_cast<const std::uint32_t*>(d + y * cairo_image_surface_get_stride(s.get()))[x] & 0xffffff;
    }
};

TEST(report, map_size_and_station_markers)
{
    test_folder dir;
    std::filesystem::copy(fixtures / "small", dir.path(), std::filesystem::copy_options::recursive);
    const report_run r = run_dpx_report(dir.path());
    ASSERT_EQ(r.status, 0) << r.console;
    const std::filesystem::path folder = dir.path() / "snow1/20180301_swe_report";

    // 5 x 4 cells of 160 pixels: the map is 800 x 640, north up, its
    // south-west corner at pixel (24, 718).
    const png_image one(folder / "class1.png");
    ASSERT_EQ(cairo_surface_status(one.s.get()), CAIRO_STATUS_SUCCESS);
    EXPECT_GE(std::max(one.width(), one.height()), 800);
    watershed_grid g;
    g.xcount = 5;
    g.ycount = 4;
    g.xdelta = g.ydelta = 1000;
    EXPECT_EQ(map_cell_pixels(g), 160);
    // "Middle" (column 3.5, row 2) has 0.0 in class 1: a filled marker.
    EXPECT_EQ(one.at(24 + 400, 718 - 160), 0x000000u);
    // "Ridge" (column 5, row 4) has no value in class 2: a hollow marker,
    // the cell's colour inside a black ring.
    const png_image two(folder / "class2.png");
    const int rx = 24 + 640;
    const int ry = 718 - 480;
    EXPECT_NE(two.at(rx, ry), 0x000000u);
    EXPECT_NE(two.at(rx, ry), 0xffffffu);
    EXPECT_EQ(two.at(rx + 5, ry), 0x000000u);
}

TEST(report, uncertainty_only_with_kriging_and_no_land_left_blank)
{
    // Three cells of 1 km in a row; class B has no land in the third.
    test_folder dir;
    dir.write("event/event.evt", ":year 2020\n:month 2\n:day 9\n:hour 12\n:basinfilename basin\\b_shd.r2c\n"
                                 ":snowcoursefile snow1\\20200209_crs.pt2\n:griddedinitsnowweq snow1\\20200209_swe.r2c\n");
    dir.write("basin/b_shd.r2c",
              ":FileType r2c ASCII EnSim 1.0\n:Projection UTM\n:Ellipsoid NAD83\n:Zone 12\n:xOrigin 0.0\n"
              ":yOrigin 0.0\n:AttributeName 1 Rank\n:AttributeName 2 A\n:AttributeName 3 B\n:xCount 3\n"
              ":yCount 1\n:xDelta 1000.0\n:yDelta 1000.0\n:ClassCount 2\n:EndHeader\n1 2 3\n0.5 0.25 1\n"
              "0.5 0.75 0\n");
    dir.write("snow1/20200209_crs.pt2", ":FileType pt2 ASCII EnSim 1.0\n:AttributeName 1 A\n:AttributeName 2 B\n"
                                        ":EndHeader\n0 0 S1 100 200\n1000 0 S2 300 400\n");
    const std::filesystem::path folder = dir.path() / "snow1/20200209_swe_report";
    const struct {
        std::vector<std::string> args;
        bool sd;
    } cases[] = {
        {{}, false},
        {{"--method", "idw"}, false},
        // two stations: each is estimated from the other alone by every
        // method, a tie that goes to the method auto prefers, kriging here
        // (no Elev for kriging with elevation)
        {{"--method", "auto"}, true},
        {{"--method", "kriging"}, true},
    };
    for (const auto& c : cases) {
        const std::string name = c.args.empty() ? "legacy" : c.args.back();
        const report_run r = run_dpx_report(dir.path(), c.args);
        ASSERT_EQ(r.status, 0) << name << "\n" << r.console;
        for (const char* f : {"swe_sd.tif", "class1_sd.png", "class2_sd.png"})
            EXPECT_EQ(std::filesystem::exists(folder / f), c.sd) << name << ": " << f;
        EXPECT_EQ(r.console.find("swe_sd.tif") != std::string::npos, c.sd) << name;

        // The third cell: painted in class A, blank (white) in class B.
        const png_image a(folder / "class1.png");
        const png_image b(folder / "class2.png");
        watershed_grid g;
        g.xcount = 3;
        g.ycount = 1;
        g.xdelta = g.ydelta = 1000;
        const int x = 24 + 2 * map_cell_pixels(g) + 100;
        EXPECT_NE(a.at(x, 78 + 100), 0xffffffu) << name;
        EXPECT_EQ(b.at(x, 78 + 100), 0xffffffu) << name;
        if (!c.sd) continue;

        // Every band a kriged class's standard deviation, with statistics.
        const GDALDatasetUniquePtr tif(GDALDataset::Open((folder / "swe_sd.tif").c_str()));
        ASSERT_TRUE(tif) << name;
        ASSERT_EQ(tif->GetRasterCount(), 2) << name;
        EXPECT_STRNE(tif->GetMetadataItem("CONTENT"), "snow water equivalent (mm) per land-cover class");
        for (int band = 1; band <= 2; ++band) {
            GDALRasterBand* sd = tif->GetRasterBand(band);
            int has_nodata = 0;
            sd->GetNoDataValue(&has_nodata);
            EXPECT_FALSE(has_nodata) << band;
            EXPECT_EQ(sd->GetMetadataItem("NODATA_MEANING"), nullptr) << band;
            EXPECT_STREQ(sd->GetMetadataItem("CLASS"), std::to_string(band).c_str());
            double least = 0, largest = 0, mean = 0, deviation = 0;
            EXPECT_EQ(sd->ComputeStatistics(false, &least, &largest, &mean, &deviation, nullptr, nullptr), CE_None)
                << band;
        }
    }
}

TEST(report, help_anywhere_on_the_line)
{
    test_folder dir;
    std::filesystem::copy(fixtures / "small", dir.path(), std::filesystem::copy_options::recursive);
    const std::set<std::string> before = files_under(dir.path());
    const report_run help = run_dpx_report(dir.path(), {"--help"});
    ASSERT_EQ(help.status, 0);
    const auto lines = lines_of(help.console);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "dpx-report: the survey report of a snow-course distribution");
    EXPECT_EQ(lines.back(), "Exit status: 0 when the report is written, 1 after any error.");
    const std::vector<std::string> elsewhere[] = {{"20180301", "--help"}, {"--method", "krigin", "-h"}, {"/?"}};
    for (const auto& args : elsewhere) {
        const report_run r = run_dpx_report(dir.path(), args);
        EXPECT_EQ(r.status, 0) << args.front();
        EXPECT_EQ(r.console, help.console) << args.front();
    }
    EXPECT_EQ(files_under(dir.path()), before);
}

TEST(report, runs_that_fail)
{
    struct fail_case {
        const char* name;
        std::vector<std::string> args;
        const char* result;  // the event file's result name
        const char* last_line;
        const char* also;    // a line printed before it, or ""
        const char* classes = ":ClassCount         2";  // the watershed's class line
    };
    const fail_case cases[] = {
        {"not a date", {"2018-03-01"}, "snow1\\20180301_swe.r2c",
         "dpx-report: the argument \"2018-03-01\" is not a date yyyymmdd", ""},
        {"no day 30 in February", {"20180230"}, "snow1\\20180301_swe.r2c",
         "dpx-report: the argument \"20180230\" is not a calendar date yyyymmdd", ""},
        {"no month 13, in a season", {"--season", "20180301", "20181345"}, "snow1\\20180301_swe.r2c",
         "dpx-report: the argument \"20181345\" is not a calendar date yyyymmdd", ""},
        {"eight characters, not digits", {"2018-3-1"}, "snow1\\20180301_swe.r2c",
         "dpx-report: the argument \"2018-3-1\" is not a date yyyymmdd", ""},
        {"a method the watershed cannot take", {"--method", "detrended_idw"}, "snow1\\20180301_swe.r2c",
         "dpx-report: the method detrended_idw needs the cells' elevations, and the watershed file "
         "basin\\small_shd.r2c has no Elev attribute",
         ""},
        {"a result name longer than its slot", {}, "snow1\\xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx_swe.r2c",
         "dpx-report: the file name after :griddedinitsnowweq is longer than 60 characters", ""},
        {"a mistyped option, the length of a date", {"--mehtod"}, "snow1\\20180301_swe.r2c",
         "dpx-report: unknown option \"--mehtod\" (dpx-report --help lists them)", ""},
        {"a date without its snow-course file", {"20180302"}, "snow1\\20180301_swe.r2c", "Program aborted in dpx @ 94",
         "but it is not found (in this location)"},
        {"a report folder that cannot be made", {}, "out\\20180301_swe.r2c",
         "dpx-report: cannot create the report folder out/20180301_swe_report: No such file or directory", ""},
        {"no classes", {}, "snow1\\20180301_swe.r2c",
         "dpx-report: the watershed file basin\\small_shd.r2c gives 0 land-cover classes (:ClassCount): nothing to "
         "report",
         "", ":ClassCount 0"},
    };
    for (const fail_case& c : cases) {
        test_folder dir;
        std::filesystem::copy(fixtures / "small", dir.path(), std::filesystem::copy_options::recursive);
        dir.write("event/event.evt", std::string(":year 2018\n:month 3\n:day 1\n:hour 6\n"
                                                 ":basinfilename basin\\small_shd.r2c\n"
                                                 ":snowcoursefile snow1\\20180301_crs.pt2\n:griddedinitsnowweq ") +
                                         c.result + "\n");
        std::string shd = dir.read("basin/small_shd.r2c");
        shd.replace(shd.find(":ClassCount         2"), 21, c.classes);
        dir.write("basin/small_shd.r2c", shd);
        const std::set<std::string> before = files_under(dir.path());
        const report_run r = run_dpx_report(dir.path(), c.args);
        EXPECT_EQ(r.status, 1) << c.name;
        const auto lines = lines_of(r.console);
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back(), c.last_line) << c.name;
        if (*c.also) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(" ") + c.also), lines.end())
                << c.name << "\n" << r.console;
        }
        EXPECT_EQ(files_under(dir.path()), before) << c.name;
    }
}

}  // namespace
}  // namespace dpx
