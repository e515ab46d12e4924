// The NetCDF cube read back with the netCDF library: its dimensions,
// coordinates and CF attributes, the grids survey by survey with the fill
// where nothing is known, the chunks and compression, and its failures.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cube/swe_cube.h"
#include "recio/stops.h"
#include "test_folder.h"

namespace dpx {
namespace {

/// A cube file open for reading, closed when it goes.
class reader {
public:
    // ASSERT cannot stand in a constructor, as it returns from the function, so a failed open is
    // recorded and the object still exists. A test that must not go on without the file checks id
    // itself.
    explicit reader(const std::filesystem::path& p) { EXPECT_EQ(nc_open(p.c_str(), NC_NOWRITE, &id), NC_NOERR) << p; }
    ~reader()
    {
        // id is set to -1 before the constructor's body runs, so a reader whose open gave no id
        // closes nothing.
        if (id >= 0) nc_close(id);
    }
    // A copy would hold the same id, and its destructor would close the file a second time.
    reader(const reader&) = delete;
    reader& operator=(const reader&) = delete;

    int var(const char* name) const
    {
        int v = -1;
        EXPECT_EQ(nc_inq_varid(id, name, &v), NC_NOERR) << name;
        return v;
    }
    // Unlike in var(), a missing name is a plain answer here and no failure, so a test can ask for
    // a variable that should be absent.
    bool has_var(const char* name) const
    {
        int v = -1;
        return nc_inq_varid(id, name, &v) == NC_NOERR;
    }
    std::size_t dim(const char* name) const
    {
        int d = -1;
        std::size_t n = 0;
        EXPECT_EQ(nc_inq_dimid(id, name, &d), NC_NOERR) << name;
        EXPECT_EQ(nc_inq_dimlen(id, d, &n), NC_NOERR) << name;
        return n;
    }
    // An absent attribute gives "(none)" instead of a failure, which lets a test check for absence
    // by comparing. The length is asked for first because a NetCDF text attribute carries its
    // length and need not end in a null character.
    std::string text(int var, const char* att) const
    {
        std::size_t n = 0;
        if (nc_inq_attlen(id, var, att, &n) != NC_NOERR) return "(none)";
        std::string t(n, '\0');
        EXPECT_EQ(nc_get_att_text(id, var, att, t.data()), NC_NOERR) << att;
        return t;
    }
    double number(int var, const char* att) const
    {
        double v = 0;
        EXPECT_EQ(nc_get_att_double(id, var, att, &v), NC_NOERR) << att;
        return v;
    }
    // start and count need one entry for each dimension of the variable, in its own order. The
    // values come back with the last dimension running fastest: count {1, 2, 2, 3} gives 12
    // floats, class by class, row by row, three columns at a time.
    std::vector<float> floats(const char* name, std::vector<std::size_t> start, std::vector<std::size_t> count) const
    {
        std::size_t n = 1;
        for (std::size_t c : count) n *= c;
        std::vector<float> v(n);
        EXPECT_EQ(nc_get_vara_float(id, var(name), start.data(), count.data(), v.data()), NC_NOERR) << name;
        return v;
    }
    // Reads the whole variable, whatever its numeric type, as the library converts to double. dims
    // has room for four dimensions, as many as swe has. The product starts at 1, so a variable
    // without dimensions gives one value, and a dimension of length 0 gives an empty list.
    std::vector<double> doubles(const char* name) const
    {
        int v = var(name), dims[4] = {};
        int ndims = 0;
        nc_inq_varndims(id, v, &ndims);
        nc_inq_vardimid(id, v, dims);
        std::size_t n = 1;
        for (int k = 0; k < ndims; ++k) {
            std::size_t len = 0;
            nc_inq_dimlen(id, dims[k], &len);
            n *= len;
        }
        std::vector<double> out(n);
        EXPECT_EQ(nc_get_var_double(id, v, out.data()), NC_NOERR) << name;
        return out;
    }

    int id = -1;
};

// Two rows of three columns: the counts differ, so a mix-up of x and y shows in the dimensions and
// in the order of the values read back.
cube_grid utm_grid()
{
    cube_grid g;
    g.x = {500.0, 1500.0, 2500.0};
    g.y = {500.0, 1500.0};  // south first, as the grids' rows
    g.axes = cube_axes::projected;
    g.crs_wkt = "PROJCS[\"test\"]";
    g.grid_mapping = {{"grid_mapping_name", std::string("transverse_mercator")},
                      {"longitude_of_central_meridian", -111.0},
                      {"scale_factor_at_central_meridian", 0.9996}};
    g.value_position = "at the south-west corner";
    return g;
}

// The longer class name, of 17 characters, sets the length of the name dimension. The place of a
// name in method_names is its code in class_method: 0 legacy, 1 mean, 2 idw.
cube_description two_classes()
{
    cube_description d;
    d.title = "a test cube";
    d.method = "idw";
    d.source = "dpx-report test";
    d.history = "now";
    d.class_names = {"Forest", "Open ground, high"};
    d.method_names = {"legacy", "mean", "idw"};
    return d;
}

TEST(swe_cube, days_since_its_origin)
{
    // The cases sit on the leap year rules. 1900 has no 29 February, so 1 March is day 31 + 28 =
    // 59; the 100 years to 2000 hold 24 leap days, 36500 + 24 = 36524; the day before the origin
    // is -1, not an error.
    const struct {
        int y, m, d;
        long long days;
    } cases[] = {{1900, 1, 1, 0}, {1900, 3, 1, 59}, {2000, 1, 1, 36524}, {2019, 3, 15, 43537},
                 {2024, 2, 29, 45349}, {1899, 12, 31, -1}};
    for (const auto& c : cases) EXPECT_EQ(cube_days(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
}

TEST(swe_cube, surveys_written_one_by_one_read_back_with_their_cf_attributes)
{
    test_folder dir;
    const auto path = dir.path() / "swe.nc";
    const float nan = std::nanf("");
    {
        swe_cube cube(path, "snow1/swe.nc", utm_grid(), two_classes());
        // Rows south first. Survey 1: class 2 with a cell no number and one
        // its stations do not reach, a total, figures.
        const std::vector<float> a1 = {1, 2, 3, 4, 5, 6}, a2 = {10, 20, nan, 40, 50, 60}, total = {5, 6, nan, 7, 8, 9};
        // The flags follow the order of the values, so the last one marks the third cell of the
        // north row, whose 60 must come back as the fill.
        const std::vector<std::uint8_t> a2_reached = {1, 1, 1, 1, 1, 0};
        cube_survey s1;
        s1.year = 2019, s1.month = 3, s1.day = 15;
        s1.classes = {a1, a2};
        // The empty list for class 1 means that no cell is left out: its six values are read back
        // below without a fill.
        s1.reached = {{}, a2_reached};
        s1.total = total;
        s1.class_method = {2, 0};
        // Figures left unset, such as the mean of class 2, must read back as missing, so each
        // class sets different ones.
        s1.class_series.resize(2);
        s1.class_series[0].mean_mm = 3.5;
        s1.class_series[0].volume_m3 = 1.5e9;
        s1.class_series[1].reached_share = 0.5;
        s1.total_series.mean_mm = 12;
        cube.append(s1);
        // Survey 2: no total, no figures, a class missing, every cell reached.
        cube_survey s2;
        s2.year = 2019, s2.month = 4, s2.day = 1;
        // The one grid given goes to the first class, and the second class is filled. Without a
        // list of reached cells the 60 is kept this time, while the cell that is no number still
        // becomes the fill.
        s2.classes = {a2};
        cube.append(s2);
        EXPECT_EQ(cube.surveys(), 2u);
        // A figure known once the season is in.
        std::vector<cube_series> later(2);
        later[1].percent_of_median = 152;
        later[1].median_stations = 14;
        cube_series later_total;
        later_total.percent_of_median = 140;
        // Surveys count from 0, so this is the second one. The figures of the first must stay as
        // append wrote them.
        cube.put_series(1, later, later_total);
        cube.close();
        cube.close();  // once is enough; again does nothing
    }

    reader r(path);
    // The reads below need an open file, so the test ends here without one.
    ASSERT_GE(r.id, 0);
    int unlimited = -1, time_dim = -1;
    nc_inq_unlimdim(r.id, &unlimited);
    nc_inq_dimid(r.id, "time", &time_dim);
    // The time dimension has to be the unlimited one, because surveys are added one by one and
    // their number is not known when the file is made.
    EXPECT_EQ(unlimited, time_dim);
    EXPECT_EQ(r.dim("time"), 2u);
    EXPECT_EQ(r.dim("class"), 2u);
    EXPECT_EQ(r.dim("y"), 2u);
    EXPECT_EQ(r.dim("x"), 3u);
    EXPECT_EQ(r.dim("name_length"), std::string("Open ground, high").size());

    EXPECT_EQ(r.text(NC_GLOBAL, "Conventions"), "CF-1.8");
    EXPECT_EQ(r.text(NC_GLOBAL, "method"), "idw");
    EXPECT_EQ(r.text(NC_GLOBAL, "source"), "dpx-report test");
    const int time = r.var("time");
    EXPECT_EQ(r.text(time, "units"), "days since 1900-01-01 00:00:00");
    EXPECT_EQ(r.text(time, "calendar"), "standard");
    EXPECT_EQ(r.doubles("time"), (std::vector<double>{43537, 43554}));
    EXPECT_EQ(r.doubles("y"), (std::vector<double>{1500, 500}));  // north first
    EXPECT_EQ(r.text(r.var("x"), "standard_name"), "projection_x_coordinate");
    EXPECT_EQ(r.text(r.var("y"), "units"), "m");
    // The names are stored side by side in 17 characters each, padded with nulls. The longer one
    // fills its row and has no null at its end, so the strings are built with an explicit length.
    char names[2][17] = {};
    EXPECT_EQ(nc_get_var_text(r.id, r.var("class_name"), &names[0][0]), NC_NOERR);
    EXPECT_EQ(std::string(names[0], 6), std::string("Forest", 6));
    EXPECT_EQ(names[0][6], '\0');
    EXPECT_EQ(std::string(names[1], 17), "Open ground, high");

    const int crs = r.var("crs");
    EXPECT_EQ(r.text(crs, "grid_mapping_name"), "transverse_mercator");
    EXPECT_EQ(r.number(crs, "longitude_of_central_meridian"), -111.0);
    EXPECT_EQ(r.text(crs, "crs_wkt"), "PROJCS[\"test\"]");

    const int swe = r.var("swe");
    EXPECT_EQ(r.text(swe, "standard_name"), "lwe_thickness_of_surface_snow_amount");
    EXPECT_EQ(r.text(swe, "units"), "mm");
    EXPECT_EQ(r.text(swe, "grid_mapping"), "crs");
    EXPECT_EQ(r.text(swe, "coordinates"), "class_name");
    EXPECT_EQ(r.text(swe, "comment"), "at the south-west corner");
    float fill = 0;
    EXPECT_EQ(nc_get_att_float(r.id, swe, "_FillValue", &fill), NC_NOERR);
    EXPECT_EQ(fill, cube_fill);
    // Chunked by survey and class, deflated with the shuffle.
    int storage = -1, shuffle = 0, deflate = 0, level = 0;
    std::size_t chunks[4] = {};
    nc_inq_var_chunking(r.id, swe, &storage, chunks);
    EXPECT_EQ(storage, NC_CHUNKED);
    EXPECT_EQ(std::vector<std::size_t>(chunks, chunks + 4), (std::vector<std::size_t>{1, 1, 2, 3}));
    nc_inq_var_deflate(r.id, swe, &shuffle, &deflate, &level);
    EXPECT_TRUE(shuffle && deflate);
    EXPECT_EQ(level, 4);

    const float F = cube_fill;
    // The rows are turned to north first, like y. Class 1, given as 1 2 3 then 4 5 6, reads 4 5 6
    // 1 2 3. In class 2 the north row ends in the fill for the cell not reached, the south row for
    // the one that is no number.
    EXPECT_EQ(r.floats("swe", {0, 0, 0, 0}, {1, 2, 2, 3}),
              (std::vector<float>{4, 5, 6, 1, 2, 3, 40, 50, F, 10, 20, F}));
    EXPECT_EQ(r.floats("swe", {1, 0, 0, 0}, {1, 2, 2, 3}), (std::vector<float>{40, 50, 60, 10, 20, F, F, F, F, F, F, F}));
    EXPECT_EQ(r.floats("swe_total", {0, 0, 0}, {2, 2, 3}), (std::vector<float>{7, 8, 9, 5, 6, F, F, F, F, F, F, F}));

    std::vector<signed char> methods(4);
    EXPECT_EQ(nc_get_var_schar(r.id, r.var("class_method"), methods.data()), NC_NOERR);
    // The codes run survey by survey: idw and legacy for the first, then -1 twice, as the second
    // survey named no methods.
    EXPECT_EQ(methods, (std::vector<signed char>{2, 0, -1, -1}));
    EXPECT_EQ(r.text(r.var("class_method"), "flag_meanings"), "legacy mean idw");

    EXPECT_EQ(r.floats("basin_swe", {0, 0}, {2, 2}), (std::vector<float>{3.5f, F, F, F}));
    // The volumes are compared in double, where the float fill keeps its exact value.
    EXPECT_EQ(r.doubles("basin_volume"), (std::vector<double>{1.5e9, F, F, F}));
    EXPECT_EQ(r.floats("basin_reached", {0, 0}, {2, 2}), (std::vector<float>{F, 0.5f, F, F}));
    EXPECT_EQ(r.floats("basin_swe_total", {0}, {2}), (std::vector<float>{12, F}));
    EXPECT_EQ(r.floats("percent_of_median", {0, 0}, {2, 2}), (std::vector<float>{F, F, F, 152}));
    // A missing number of stations is -1, not the fill of the other figures. The 14 is in the last
    // place: second survey, second class.
    EXPECT_EQ(r.doubles("median_stations"), (std::vector<double>{-1, -1, -1, 14}));
    EXPECT_EQ(r.floats("percent_of_median_total", {0}, {2}), (std::vector<float>{F, 140}));
    EXPECT_EQ(r.text(r.var("basin_swe_se"), "standard_name"), "lwe_thickness_of_surface_snow_amount standard_error");
}

TEST(swe_cube, a_latlong_grid_has_lat_and_lon_and_a_grid_without_a_coordinate_system_no_mapping)
{
    test_folder dir;
    cube_grid g;
    g.x = {-114.75, -114.25};
    g.y = {49.75};
    g.axes = cube_axes::geographic;
    g.crs_wkt = "GEOGCS[\"test\"]";
    g.grid_mapping = {{"grid_mapping_name", std::string("latitude_longitude")}};
    {
        // No survey is appended, so this also shows that a cube closed straight away is a complete
        // file, with a time dimension of length 0.
        swe_cube cube(dir.path() / "ll.nc", "ll.nc", g, two_classes());
        cube.close();
    }
    // The same grid is used again, so the coordinate system's text and mapping have to be emptied
    // along with the change of axes; the file must then have no crs variable and no reference to
    // one.
    g.axes = cube_axes::other;
    g.crs_wkt.clear();
    g.grid_mapping.clear();
    {
        swe_cube cube(dir.path() / "plain.nc", "plain.nc", g, two_classes());
        cube.close();
    }

    reader ll(dir.path() / "ll.nc");
    EXPECT_EQ(ll.dim("lat"), 1u);
    EXPECT_EQ(ll.dim("lon"), 2u);
    EXPECT_EQ(ll.dim("time"), 0u);
    EXPECT_EQ(ll.text(ll.var("lat"), "units"), "degrees_north");
    EXPECT_EQ(ll.text(ll.var("lon"), "standard_name"), "longitude");
    EXPECT_EQ(ll.text(ll.var("crs"), "grid_mapping_name"), "latitude_longitude");
    EXPECT_EQ(ll.doubles("lon"), (std::vector<double>{-114.75, -114.25}));

    reader plain(dir.path() / "plain.nc");
    EXPECT_FALSE(plain.has_var("crs"));
    EXPECT_EQ(plain.text(plain.var("swe"), "grid_mapping"), "(none)");
    EXPECT_EQ(plain.text(plain.var("x"), "standard_name"), "(none)");
}

TEST(swe_cube, a_file_that_cannot_be_written_stops_naming_it_with_the_librarys_reason)
{
    test_folder dir;
    try {
        // The folder "missing" is not made, so the library cannot create the file. The message
        // must carry the name given as the second argument, not the path on disk.
        swe_cube cube(dir.path() / "missing" / "swe.nc", "snow1/x_report/swe.nc", utm_grid(), two_classes());
        FAIL() << "no stop";
    } catch (const program_stop& s) {
        // The reason is the library's, which depends on its version.
        const std::string head = "dpx-report: cannot write snow1/x_report/swe.nc: ";
        EXPECT_TRUE(s.text.starts_with(head)) << s.text;
        EXPECT_GT(s.text.size(), head.size()) << s.text;
    }
}

}  // namespace
}  // namespace dpx
