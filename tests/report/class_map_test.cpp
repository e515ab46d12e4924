// The class maps: when station names give way to numbers and a list (and
// the list to stations.csv when no image could hold it), where
// the arrows to stations beyond the grid go and what distance they give, the
// colour bar's labels, degree ticks and true cell shapes on LatLong grids,
// and a common colour scale, on small generated grids and station networks.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "report/drawing.h"
#include "report/report_parts.h"
#include "test_folder.h"

namespace dpx {
namespace {

/// A one-class map of a grid with its stations, every cell reached.
struct map_fixture {
    watershed_grid grid;
    real_grid values;
    std::vector<std::uint8_t> reached;
    station_table stations;

    /// `xcount` x `ycount` cells of `delta`, the south-west corner at
    /// (`x0`, `y0`), in the projection `projection`.
    map_fixture(int xcount, int ycount, float delta, float x0, float y0, const std::string& projection)
    {
        grid.xcount = xcount;
        grid.ycount = ycount;
        grid.xdelta = grid.ydelta = delta;
        grid.xorigin = x0;
        grid.yorigin = y0;
        grid.kind = coordinate_kind_of(projection);
        grid.classcount = 1;
        values.create(ycount, xcount);
        reached.assign(static_cast<std::size_t>(xcount) * static_cast<std::size_t>(ycount), 1);
        stations.classcount = 1;
    }
    void add(double x, double y, const std::string& name, float value)
    {
        ++stations.ng;
        stations.xsta.push_back(static_cast<float>(x));
        stations.ysta.push_back(static_cast<float>(y));
        stations.sta_name.push_back((name + std::string(12, ' ')).substr(0, 12));
        stations.sta_swe.push_back(value);
    }
    class_map map() const
    {
        class_map m;
        m.grid = &grid;
        m.values = &values;
        m.reached = &reached;
        m.stations = &stations;
        m.cls = 1;
        m.title = "test";
        m.subtitle = "test";
        return m;
    }
};

/// 60 x 40 cells of 1 km in UTM: 14-pixel cells, the map from pixel (24, 78)
/// to (864, 638).
map_fixture utm_grid()
{
    return map_fixture(60, 40, 1000.0f, 500000.0f, 5600000.0f, "UTM       ");
}
constexpr double utm_left = 24, utm_top = 78, utm_right = 24 + 60 * 14, utm_bottom = 78 + 40 * 14;

struct png_file {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> s{nullptr, cairo_surface_destroy};
    explicit png_file(const std::filesystem::path& p) { s.reset(cairo_image_surface_create_from_png(p.c_str())); }
    int width() const { return cairo_image_surface_get_width(s.get()); }
    int height() const { return cairo_image_surface_get_height(s.get()); }
    std::uint32_t at(int x, int y) const
    {
        const unsigned char* d = cairo_image_surface_get_data(s.get());
        return reinterpret_cast<const std::uint32_t*>(d + y * cairo_image_surface_get_stride(s.get()))[x] & 0xffffff;
    }
};

TEST(class_map, names_give_way_to_numbers_when_they_would_collide)
{
    struct network {
        const char* name;
        std::vector<std::pair<double, double>> at;  // km east and north of the grid's south-west corner
        bool numbered;
    };
    std::vector<std::pair<double, double>> lattice;  // 105 stations 3 km apart
    for (int i = 0; i < 105; ++i) lattice.emplace_back(2 + 3.5 * (i % 15), 3 + 5 * (i / 15));
    const network cases[] = {
        {"three far apart", {{10, 10}, {30, 30}, {50, 20}}, false},
        // close, but each name finds a side of its own
        {"two side by side", {{10, 20}, {11, 20}}, false},
        {"six in a block of 2 by 1 km", {{10, 20}, {11, 20}, {12, 20}, {10, 21}, {11, 21}, {12, 21}}, true},
        {"one next to the north arrow", {{59, 39.5}}, true},
        {"105 on a 3 km lattice", lattice, true},
    };
    for (const network& c : cases) {
        map_fixture f = utm_grid();
        for (std::size_t i = 0; i < c.at.size(); ++i)
            f.add(500000 + 1000 * c.at[i].first, 5600000 + 1000 * c.at[i].second, "Station " + std::to_string(i + 1),
                  123.4f);
        const map_stations ms = lay_out_stations(f.map());
        EXPECT_EQ(ms.numbered, c.numbered) << c.name;
        ASSERT_EQ(ms.stations.size(), c.at.size()) << c.name;
        for (const map_station& s : ms.stations) {
            const std::string name = "Station " + std::to_string(s.number);
            EXPECT_EQ(s.text, c.numbered ? std::to_string(s.number) : name + " 123.4") << c.name;
            EXPECT_TRUE(s.inside) << c.name;
        }
    }
}

TEST(class_map, markers_stay_visible_above_the_numbers_and_the_list_goes_beside_the_map)
{
    // 105 stations 1 km apart east-west and 1.5 km north-south: the
    // numbers cannot all find room, and cover markers' places.
    map_fixture f = utm_grid();
    for (int i = 0; i < 105; ++i)
        f.add(500000 + 1000 * (20 + i % 15), 5600000 + 1000 * (10 + 1.5 * (i / 15)), "Snow course " + std::to_string(i),
              i % 7 == 0 ? -1.0f : 10.0f * static_cast<float>(i));
    for (int row = 1; row <= 40; ++row)
        for (int col = 1; col <= 60; ++col) f.values(row, col) = static_cast<float>(row * col % 500);
    test_folder dir;
    draw_class_map(f.map(), dir.path() / "dense.png", "dense.png");
    const png_file png(dir.path() / "dense.png");
    ASSERT_EQ(cairo_surface_status(png.s.get()), CAIRO_STATUS_SUCCESS);
    // the list makes the image wider than map and panel
    EXPECT_GT(png.width(), utm_right + 270 + 100);
    const map_stations ms = lay_out_stations(f.map());
    ASSERT_TRUE(ms.numbered);
    ASSERT_EQ(ms.stations.size(), 105u);
    for (const map_station& s : ms.stations) {
        const int x = static_cast<int>(std::lround(s.x));
        const int y = static_cast<int>(std::lround(s.y));
        const bool filled = f.stations.sta_swe[static_cast<std::size_t>(s.number - 1)] >= 0;
        // a filled marker is black 3 pixels round its centre; a hollow one
        // has its black ring
        for (const auto& [dx, dy] : {std::pair{0, 0}, {3, 0}, {-3, 0}, {0, 3}, {0, -3}}) {
            if (!filled && dx == 0 && dy == 0) continue;
            // the ring's middle, 5.5 pixels out: pixel +5 on one side, -6 on the other
            const auto ring = [](int d) { return d > 0 ? 5 : d < 0 ? -6 : 0; };
            const int px = filled ? x + dx : x + ring(dx);
            const int py = filled ? y + dy : y + ring(dy);
            EXPECT_EQ(png.at(px, py), 0x000000u) << "station " << s.number << " at " << dx << "," << dy;
        }
    }
}

TEST(class_map, a_list_too_long_for_an_image_is_left_out)
{
    // 9 000 stations: their list would make the image wider than an image
    // can be (32 000 pixels). The map is drawn without it, as wide as map
    // and panel.
    map_fixture f = utm_grid();
    for (int i = 0; i < 9000; ++i)
        f.add(500000 + 6.6 * i, 5600000 + 4.4 * i, "Snow course " + std::to_string(i), 5.0f);
    test_folder dir;
    draw_class_map(f.map(), dir.path() / "many.png", "many.png");
    const png_file png(dir.path() / "many.png");
    ASSERT_EQ(cairo_surface_status(png.s.get()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(png.width(), utm_right + 270);
}

TEST(class_map, stations_beyond_the_grid_are_arrows_on_the_frame)
{
    struct off_grid {
        const char* name;
        double x, y;      // km from the grid's south-west corner
        double tip_x, tip_y;  // pixels
        double ux, uy;
        double km;
    };
    const off_grid cases[] = {
        {"east", 62, 20, utm_right, utm_bottom - 20 * 14, 1, 0, 2},
        {"west", -0.5, 10, utm_left, utm_bottom - 10 * 14, -1, 0, 0.5},
        {"north", 30, 47, utm_left + 30 * 14, utm_top, 0, -1, 7},
        {"south", 15, -12, utm_left + 15 * 14, utm_bottom, 0, 1, 12},
        {"beyond the north-east corner", 63, 44, utm_right, utm_top, 0.6, -0.8, 5},
    };
    for (const off_grid& c : cases) {
        map_fixture f = utm_grid();
        f.add(500000 + 1000 * c.x, 5600000 + 1000 * c.y, "Outside", 50);
        const map_stations ms = lay_out_stations(f.map());
        ASSERT_EQ(ms.stations.size(), 1u) << c.name;
        const map_station& s = ms.stations[0];
        EXPECT_FALSE(s.inside) << c.name;
        EXPECT_NEAR(s.x, c.tip_x, 1e-6) << c.name;
        EXPECT_NEAR(s.y, c.tip_y, 1e-6) << c.name;
        EXPECT_NEAR(s.ux, c.ux, 1e-6) << c.name;
        EXPECT_NEAR(s.uy, c.uy, 1e-6) << c.name;
        EXPECT_NEAR(s.distance, c.km, 1e-3) << c.name;
        EXPECT_EQ(ms.distance_unit, "km") << c.name;
        EXPECT_NE(s.text.find(" km"), std::string::npos) << c.name << ": " << s.text;
    }

    // On the grid's edge is inside; a position that is no number is left off.
    map_fixture f = utm_grid();
    f.add(560000, 5640000, "Corner", 50);
    f.add(std::numeric_limits<double>::quiet_NaN(), 5620000, "Nowhere", 50);
    const map_stations ms = lay_out_stations(f.map());
    ASSERT_EQ(ms.stations.size(), 1u);
    EXPECT_TRUE(ms.stations[0].inside);
    EXPECT_EQ(ms.stations[0].number, 1);
}

TEST(class_map, distances_beyond_the_grid_in_the_grid_units)
{
    struct grid_case {
        const char* name;
        const char* projection;
        float delta, x0, y0;
        double x, y;  // the station
        const char* unit;
        double distance;
    };
    const grid_case cases[] = {
        // 3 units east of a grid of 2-unit cells: 1.5 cells
        {"no projection", "          ", 2.0f, 0.0f, 0.0f, 43, 10, "cells", 1.5},
        // 0.5 degrees east at 49 N: 0.5 x 111.195 km x cos 49
        {"LatLong", "LatLong   ", 0.25f, -120.0f, 48.0f, -114.5, 49, "km", 0.5 * 111.195 * std::cos(49 * M_PI / 180)},
        // 0.2 degrees north of the grid's north edge
        {"LatLong north", "LATLONG   ", 0.25f, -120.0f, 48.0f, -118, 50.2, "km", 0.2 * 111.195},
    };
    for (const grid_case& c : cases) {
        map_fixture f(20, 8, c.delta, c.x0, c.y0, c.projection);
        f.add(c.x, c.y, "Outside", 50);
        const map_stations ms = lay_out_stations(f.map());
        ASSERT_EQ(ms.stations.size(), 1u) << c.name;
        EXPECT_FALSE(ms.stations[0].inside) << c.name;
        EXPECT_EQ(ms.distance_unit, c.unit) << c.name;
        EXPECT_NEAR(ms.stations[0].distance, c.distance, 1e-3) << c.name;
    }
}

TEST(class_map, colour_bar_always_labels_its_top)
{
    struct bar_case {
        double top;
        bool is_max;
        std::vector<std::string> texts;  // from 0 up; "" a tick without a label
    };
    const bar_case cases[] = {
        {1186, true, {"0", "500", "1000", "1186 max"}},
        // 200 is 12 pixels under 210: its label would touch the top's
        {210, true, {"0", "50", "100", "150", "", "210 max"}},
        {1000, false, {"0", "200", "400", "600", "800", "1000"}},
        {1000, true, {"0", "200", "400", "600", "800", "1000 max"}},
        {0.37, true, {"0", "0.1", "0.2", "0.3", "0.4 max"}},
        {1, false, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
    };
    for (const bar_case& c : cases) {
        const std::vector<bar_label> labels = colour_bar_labels(c.top, c.is_max, 250);
        std::vector<std::string> texts;
        for (const bar_label& l : labels) texts.push_back(l.text);
        EXPECT_EQ(texts, c.texts) << "top " << c.top;
        ASSERT_FALSE(labels.empty());
        EXPECT_EQ(labels.back().value, c.top);
    }
    EXPECT_TRUE(colour_bar_labels(0, true, 250).empty());
}

TEST(class_map, degree_ticks)
{
    struct tick_case {
        double lo, hi;
        bool latitude;
        int most;
        std::vector<std::string> texts;
    };
    const tick_case cases[] = {
        {-114.1, -108.93, false, 6, {"114°W", "113°W", "112°W", "111°W", "110°W", "109°W"}},
        {-114.1, -108.93, false, 4, {"114°W", "112°W", "110°W"}},
        {48.9, 49.65, true, 6, {"49.0°N", "49.2°N", "49.4°N", "49.6°N"}},
        {40.3, 40.55, true, 6, {"40.30°N", "40.35°N", "40.40°N", "40.45°N", "40.50°N", "40.55°N"}},
        {-0.6, 0.6, false, 3, {"0.5°W", "0.0°", "0.5°E"}},
        {-35.2, -34.1, true, 3, {"35.0°S", "34.5°S"}},
    };
    for (const tick_case& c : cases) {
        std::vector<std::string> texts;
        for (const bar_label& t : degree_ticks(c.lo, c.hi, c.latitude, c.most)) {
            EXPECT_GE(t.value, c.lo);
            EXPECT_LE(t.value, c.hi + 1e-9);
            texts.push_back(t.text);
        }
        EXPECT_EQ(texts, c.texts) << c.lo << " to " << c.hi;
    }
    EXPECT_TRUE(degree_ticks(5, 5, true, 6).empty());
}

TEST(class_map, latlong_cells_have_their_true_shape)
{
    struct aspect_case {
        const char* projection;
        float xdelta, ydelta, yorigin;
        double aspect;
    };
    const aspect_case cases[] = {
        {"UTM       ", 1000, 1000, 5600000, 1.0},
        {"UTM       ", 2000, 1000, 5600000, 0.5},
        // a 0.25-degree cell at 49 N is 18 km wide and 28 km tall
        {"LatLong   ", 0.25f, 0.25f, 48.0f, 1 / std::cos(49 * M_PI / 180)},
        {"LatLong   ", 0.5f, 0.25f, -1.0f, 0.5},
    };
    for (const aspect_case& c : cases) {
        watershed_grid g;
        g.xcount = g.ycount = 8;
        g.xdelta = c.xdelta;
        g.ydelta = c.ydelta;
        g.yorigin = c.yorigin;
        g.kind = coordinate_kind_of(c.projection);
        EXPECT_NEAR(map_cell_aspect(g), c.aspect, 1e-6) << c.projection << " " << c.yorigin;
    }

    // Drawn: a checkerboard of 0.25-degree cells at 49 N; every cell is
    // 40 pixels wide and 61 tall, give or take the rounding of a row edge.
    map_fixture f(20, 8, 0.25f, -120.0f, 48.0f, "LatLong   ");
    for (int row = 1; row <= 8; ++row)
        for (int col = 1; col <= 20; ++col) f.values(row, col) = (row + col) % 2 ? 100.0f : 0.0f;
    test_folder dir;
    draw_class_map(f.map(), dir.path() / "latlong.png", "latlong.png");
    const png_file png(dir.path() / "latlong.png");
    ASSERT_EQ(cairo_surface_status(png.s.get()), CAIRO_STATUS_SUCCESS);
    const auto runs = [](auto colour_at, int from, int to) {
        std::vector<int> lengths;
        int start = from;
        for (int i = from + 1; i < to; ++i)
            if (colour_at(i) != colour_at(i - 1)) {
                lengths.push_back(i - start);
                start = i;
            }
        return lengths;
    };
    // a line through the middle of the map, clear of the north arrow
    const int mid_y = png.height() / 2;
    const std::vector<int> across = runs([&](int x) { return png.at(x, mid_y); }, 100, 700);
    const int mid_x = 74 + 5 * 40 + 20;
    const std::vector<int> down = runs([&](int y) { return png.at(mid_x, y); }, 78 + 20, 78 + 450);
    ASSERT_GE(across.size(), 5u);
    ASSERT_GE(down.size(), 3u);
    for (std::size_t i = 1; i + 1 < across.size(); ++i) EXPECT_EQ(across[i], 40);
    for (std::size_t i = 1; i + 1 < down.size(); ++i) EXPECT_NEAR(down[i], 40 / std::cos(49 * M_PI / 180), 1.0);
}

TEST(class_map, a_common_scale_gives_one_value_one_colour_on_every_map)
{
    // Two classes, 100 mm in the middle of both; the second has 400 mm in
    // one corner.
    map_fixture one = utm_grid();
    map_fixture two = utm_grid();
    for (int row = 1; row <= 40; ++row)
        for (int col = 1; col <= 60; ++col) one.values(row, col) = two.values(row, col) = 100.0f;
    two.values(1, 1) = 400.0f;
    one.add(520000, 5620000, "A", 100.0f);
    two.add(520000, 5620000, "A", 400.0f);
    station_table both = one.stations;
    both.classcount = 2;
    both.sta_swe = {100.0f, 400.0f};
    EXPECT_EQ(common_scale_top(both), 400.0);
    both.sta_swe = {-1.0f, -1.0f};
    EXPECT_EQ(common_scale_top(both), 0.0);

    const auto middle_colour = [](const class_map& m, const std::string& name) {
        test_folder dir(name);
        draw_class_map(m, dir.path() / name, name);
        const png_file png(dir.path() / name);
        return png.at(static_cast<int>(utm_left + 45 * 14), static_cast<int>(utm_top + 20 * 14));
    };
    class_map m1 = one.map();
    class_map m2 = two.map();
    EXPECT_NE(middle_colour(m1, "own1.png"), middle_colour(m2, "own2.png"));
    m1.scale_top = m2.scale_top = 400;
    EXPECT_EQ(middle_colour(m1, "common1.png"), middle_colour(m2, "common2.png"));
}

}  // namespace
}  // namespace dpx

namespace dpx {
namespace {

TEST(write_png, a_full_disk_is_named_as_such)
{
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> s(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64), cairo_surface_destroy);
    try {
        write_png(s.get(), "/dev/full", "snow1/x_swe_report/class1.png");
        ADD_FAILURE() << "no stop";
    } catch (const program_stop& e) {
        EXPECT_EQ(e.text, "dpx-report: cannot write snow1/x_swe_report/class1.png: the disk is full");
    }
}

}  // namespace
}  // namespace dpx
