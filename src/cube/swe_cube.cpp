// The CF NetCDF cube, written with the netCDF C library: its dimensions,
// variables and attributes defined once, then one survey at a time.
#include "cube/swe_cube.h"

#include <netcdf.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "recio/stops.h"

namespace dpx {

namespace {

// The cells of one chunk at most: a grid larger than this is chunked in
// bands of rows, so that a chunk stays within the library's chunk cache.
constexpr std::size_t chunk_cells = std::size_t{4} << 20;
// Surveys per chunk of the basin's figures: small variables, one chunk for
// a season of ordinary length.
constexpr std::size_t series_chunk = 64;
// Passed on only for swe and swe_total; the small series and the time variable are chunked without
// compression.
constexpr int deflate_level = 4;
// Stands for an unknown station count, so that 0 stays a real count: a median was looked for and
// no station gave one.
constexpr int int_fill = -1;
// The method numbers start at 0, so -1 cannot be mistaken for one of them.
constexpr signed char method_fill = -1;
// The library reads a fill value in the variable's own type, so the NC_DOUBLE volumes need a
// double here and not the float cube_fill. The number -9999 is exact in both.
constexpr double volume_fill = cube_fill;

// cube_days counts from this same date; the two have to change together.
constexpr std::string_view time_units = "days since 1900-01-01 00:00:00";

// Only a NaN becomes the fill; every other value passes unchanged, infinities included.
float stored(float v) { return std::isnan(v) ? cube_fill : v; }
// The basin's figures are computed as double but stored as NC_FLOAT, so this one also narrows.
float stored(double v) { return std::isnan(v) ? cube_fill : static_cast<float>(v); }

// The basin's figures: per class (time, class) and over all classes (time).
struct series_ids {
    // The library numbers variables from 0, so -1 means not defined yet.
    int mean = -1, se = -1, volume = -1, reached = -1, percent = -1, stations = -1;
};

}  // namespace

// Both dates become day counts, and their difference is the answer: 1900-01-02 gives 1, 2019-03-15
// gives 43537, and a date before 1900 is negative. The month must be 1 to 12; a day past the
// month's end runs on into the next month.
long long cube_days(int year, int month, int day)
{
    using namespace std::chrono;
    const sys_days d = year_month_day{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                      std::chrono::day(static_cast<unsigned>(day))};
    const sys_days origin = year_month_day{std::chrono::year(1900), January, std::chrono::day(1)};
    return (d - origin).count();
}

// The open file and the ids of the variables that are written after the constructor. It is defined
// here so that the header needs no netcdf.h. Its methods are const because they change the file
// behind the id, not the members.
struct swe_cube::file {
    int id = -1;
    int time = -1, swe = -1, total = -1, method = -1;
    series_ids per_class, all;
    std::string name;

    // As nc_ is a finished member before the constructor's body runs, this closes the file even
    // when a check throws halfway through the constructor, where ~swe_cube itself would not run.
    ~file()
    {
        // The status is dropped, as a destructor must not throw. An id of -1 means never created,
        // or closed already by close().
        if (id >= 0) nc_close(id);  // after a stop: closed as it stands
    }

    // Takes the status of every netCDF call except the one in the destructor. The name has to be
    // set before the first call, or the message would lack it.
    void check(int status) const
    {
        if (status != NC_NOERR) stop_failure("dpx-report: cannot write " + name + ": " + nc_strerror(status));
    }
    // The length goes along with the text, so a view without a terminating zero is fine and no
    // zero is stored.
    void text(int var, const char* att, std::string_view value) const
    {
        check(nc_put_att_text(id, var, att, value.size(), value.data()));
    }
    void number(int var, const char* att, double value) const
    {
        check(nc_put_att_double(id, var, att, NC_DOUBLE, 1, &value));
    }
    // The variant holds a string or a double, so what is not a string must be a number. A third
    // alternative would need its own branch, or std::get would throw.
    void attribute(int var, const cube_attribute& a) const
    {
        if (const std::string* t = std::get_if<std::string>(&a.value))
            text(var, a.name.c_str(), *t);
        else
            number(var, a.name.c_str(), std::get<double>(a.value));
    }
    // The dimensions are given slowest first, and start, count and chunk sizes follow the same
    // order later. An empty list defines a scalar, as for crs.
    int variable(const char* var_name, nc_type type, std::initializer_list<int> dims) const
    {
        int v = -1;
        const std::vector<int> d(dims);
        check(nc_def_var(id, var_name, type, static_cast<int>(d.size()), d.data(), &v));
        return v;
    }
    // Needs one size per dimension of the variable, each at least 1, and has to come before any
    // data is written to it.
    void chunks(int var, std::initializer_list<std::size_t> sizes, bool deflate) const
    {
        const std::vector<std::size_t> s(sizes);
        check(nc_def_var_chunking(id, var, NC_CHUNKED, s.data()));
        // The two ones switch on the byte shuffle and the deflate. Shuffling puts bytes of equal
        // place in the floats side by side, which usually compresses better.
        if (deflate) check(nc_def_var_deflate(id, var, 1, 1, deflate_level));
    }
};

// Works in a fixed order: create the file, define dimensions, variables and attributes, end the
// definitions, then write the coordinates, which do not change with the surveys. Afterwards append
// and put_series only fill in data.
swe_cube::swe_cube(const std::filesystem::path& path, std::string shown_name, const cube_grid& grid,
                   const cube_description& what)
    : nc_(std::make_unique<file>()), name_(std::move(shown_name))
{
    file& f = *nc_;
    f.name = name_;
    rows_ = grid.y.size();
    cols_ = grid.x.size();
    classes_ = what.class_names.size();
    // NC_NETCDF4 is needed for the chunking and deflating below, which the classic format does not
    // have. The id is set by this call, so from here on the destructor has a file to close.
    f.check(nc_create(path.string().c_str(), NC_CLOBBER | NC_NETCDF4, &f.id));

    // Global attributes.
    f.text(NC_GLOBAL, "Conventions", "CF-1.8");
    f.text(NC_GLOBAL, "title", what.title);
    f.text(NC_GLOBAL, "source", what.source);
    f.text(NC_GLOBAL, "history", what.history);
    f.text(NC_GLOBAL, "method", what.method);

    // Dimensions.
    const bool geographic = grid.axes == cube_axes::geographic;
    const char* x_name = geographic ? "lon" : "x";
    const char* y_name = geographic ? "lat" : "y";
    // Starts at 1 and not 0, because the library takes a dimension of length 0 as an unlimited
    // one. The longest name in bytes sets the width of all.
    std::size_t name_length = 1;
    for (const std::string& n : what.class_names) name_length = std::max(name_length, n.size());
    int time_dim = -1, class_dim = -1, y_dim = -1, x_dim = -1, name_dim = -1;
    // Unlimited, so the number of surveys need not be known here; each append makes it one longer.
    f.check(nc_def_dim(f.id, "time", NC_UNLIMITED, &time_dim));
    f.check(nc_def_dim(f.id, "class", classes_, &class_dim));
    f.check(nc_def_dim(f.id, y_name, rows_, &y_dim));
    f.check(nc_def_dim(f.id, x_name, cols_, &x_dim));
    f.check(nc_def_dim(f.id, "name_length", name_length, &name_dim));

    // Coordinates.
    f.time = f.variable("time", NC_DOUBLE, {time_dim});
    f.text(f.time, "standard_name", "time");
    f.text(f.time, "long_name", "date of the survey");
    f.text(f.time, "units", time_units);
    f.text(f.time, "calendar", "standard");
    f.text(f.time, "axis", "T");
    f.chunks(f.time, {series_chunk}, false);

    const int class_var = f.variable("class", NC_INT, {class_dim});
    f.text(class_var, "long_name", "land-cover class number");
    const int name_var = f.variable("class_name", NC_CHAR, {class_dim, name_dim});
    f.text(name_var, "long_name", "land-cover class name");

    const int y_var = f.variable(y_name, NC_DOUBLE, {y_dim});
    const int x_var = f.variable(x_name, NC_DOUBLE, {x_dim});
    switch (grid.axes) {
    case cube_axes::geographic:
        f.text(y_var, "standard_name", "latitude");
        f.text(y_var, "long_name", "latitude of the cell centre");
        f.text(y_var, "units", "degrees_north");
        f.text(x_var, "standard_name", "longitude");
        f.text(x_var, "long_name", "longitude of the cell centre");
        f.text(x_var, "units", "degrees_east");
        break;
    case cube_axes::projected:
        f.text(y_var, "standard_name", "projection_y_coordinate");
        f.text(y_var, "long_name", "northing of the cell centre");
        f.text(y_var, "units", "m");
        f.text(x_var, "standard_name", "projection_x_coordinate");
        f.text(x_var, "long_name", "easting of the cell centre");
        f.text(x_var, "units", "m");
        break;
    case cube_axes::other:
        f.text(y_var, "long_name", "y of the cell centre, in the grid's own units");
        f.text(x_var, "long_name", "x of the cell centre, in the grid's own units");
        break;
    }
    f.text(y_var, "axis", "Y");
    f.text(x_var, "axis", "X");

    // Without WKT neither the crs variable nor the grid_mapping attributes naming it are written,
    // so that no grid refers to a variable that is not there. The attributes in grid.grid_mapping
    // are then left out too.
    const bool mapped = !grid.crs_wkt.empty();
    if (mapped) {
        // A scalar whose value is never written: only its attributes carry the coordinate system.
        const int crs = f.variable("crs", NC_INT, {});
        for (const cube_attribute& a : grid.grid_mapping) f.attribute(crs, a);
        f.text(crs, "crs_wkt", grid.crs_wkt);
        f.text(crs, "spatial_ref", grid.crs_wkt);  // where GDAL looks first
    }

    // The grids: one survey's class (or total) per chunk.
    const std::size_t chunk_rows = std::clamp<std::size_t>(chunk_cells / std::max<std::size_t>(cols_, 1), 1,
                                                           std::max<std::size_t>(rows_, 1));
    // Shared by swe and swe_total, so that both describe their units and their place on the map
    // alike.
    const auto grid_attributes = [&](int var, std::string_view long_name) {
        f.text(var, "standard_name", "lwe_thickness_of_surface_snow_amount");
        f.text(var, "long_name", long_name);
        f.text(var, "units", "mm");
        if (mapped) f.text(var, "grid_mapping", "crs");
        if (!grid.value_position.empty()) f.text(var, "comment", grid.value_position);
    };
    f.swe = f.variable("swe", NC_FLOAT, {time_dim, class_dim, y_dim, x_dim});
    grid_attributes(f.swe, "snow water equivalent of the land-cover class");
    // class_name is not named after a dimension, so readers find it as a label of the classes only
    // through this attribute.
    f.text(f.swe, "coordinates", "class_name");
    f.check(nc_def_var_fill(f.id, f.swe, NC_FILL, &cube_fill));
    // With 3000 columns, 4194304 / 3000 gives bands of 1398 rows; a grid of 1000 rows is clamped
    // to one chunk of 1000. The lower limits of 1 keep an empty grid from asking for a chunk of
    // size 0.
    f.chunks(f.swe, {1, 1, chunk_rows, std::max<std::size_t>(cols_, 1)}, true);
    // A chunk is written whole and never read again: no cache, so that it
    // is compressed and goes to the file as it is written.
    f.check(nc_set_var_chunk_cache(f.id, f.swe, 0, 0, 1.0f));

    f.total = f.variable("swe_total", NC_FLOAT, {time_dim, y_dim, x_dim});
    grid_attributes(f.total, "snow water equivalent of all classes weighted by their land-cover fractions");
    f.check(nc_def_var_fill(f.id, f.total, NC_FILL, &cube_fill));
    // The same bands as for swe, without the class dimension.
    f.chunks(f.total, {1, chunk_rows, std::max<std::size_t>(cols_, 1)}, true);
    f.check(nc_set_var_chunk_cache(f.id, f.total, 0, 0, 1.0f));

    // The method of each survey's class grid.
    f.method = f.variable("class_method", NC_BYTE, {time_dim, class_dim});
    f.text(f.method, "long_name", "distribution method of the class grid");
    std::vector<signed char> flags;
    std::string meanings;
    // A method's flag is its place in method_names, the number cube_survey::class_method uses:
    // three names give the flags 0, 1 and 2. The meanings are separated by blanks, so a name must
    // not hold one.
    for (std::size_t k = 0; k < what.method_names.size(); ++k) {
        flags.push_back(static_cast<signed char>(k));
        meanings += (k ? " " : "") + what.method_names[k];
    }
    // With no names there is nothing to list, and both attributes are left out together.
    if (!flags.empty()) {
        f.check(nc_put_att_schar(f.id, f.method, "flag_values", NC_BYTE, flags.size(), flags.data()));
        f.text(f.method, "flag_meanings", meanings);
    }
    f.text(f.method, "coordinates", "class_name");
    f.check(nc_def_var_fill(f.id, f.method, NC_FILL, &method_fill));
    f.chunks(f.method, {series_chunk, std::max<std::size_t>(classes_, 1)}, false);

    // The basin's figures, per class and over all classes.
    const auto define_series = [&](series_ids& ids, std::initializer_list<int> dims, const char* suffix,
                                   std::string_view of, std::string_view land) {
        const std::string s = suffix;
        // Two dimensions mean (time, class), one means time alone; the chunk sizes must match that
        // count.
        const bool per_class = dims.size() == 2;
        // Besides chunking, this links the per-class variables to their names; the totals have no
        // class to label.
        const auto chunk = [&](int var) {
            if (per_class)
                f.chunks(var, {series_chunk, std::max<std::size_t>(classes_, 1)}, false);
            else
                f.chunks(var, {series_chunk}, false);
            if (per_class) f.text(var, "coordinates", "class_name");
        };
        // The suffix keeps the two sets apart: an empty one gives basin_swe, "_total" gives
        // basin_swe_total. The attributes that refer to a sister variable add the same suffix, so
        // a renamed variable must be renamed there as well.
        ids.mean = f.variable(("basin_swe" + s).c_str(), NC_FLOAT, dims);
        f.text(ids.mean, "standard_name", "lwe_thickness_of_surface_snow_amount");
        f.text(ids.mean, "long_name", "mean snow water equivalent " + std::string(of) +
                                          " over the basin's part that stations reach");
        f.text(ids.mean, "units", "mm");
        f.text(ids.mean, "cell_methods", "area: mean");
        f.text(ids.mean, "ancillary_variables", "basin_swe_se" + s);
        f.check(nc_def_var_fill(f.id, ids.mean, NC_FILL, &cube_fill));
        chunk(ids.mean);

        ids.se = f.variable(("basin_swe_se" + s).c_str(), NC_FLOAT, dims);
        f.text(ids.se, "standard_name", "lwe_thickness_of_surface_snow_amount standard_error");
        f.text(ids.se, "long_name", "standard error of basin_swe" + s + " where the method gives one");
        f.text(ids.se, "units", "mm");
        f.check(nc_def_var_fill(f.id, ids.se, NC_FILL, &cube_fill));
        chunk(ids.se);

        // A double, since a float keeps only about seven digits: 123456789 m3 would be stored as
        // 123456792.
        ids.volume = f.variable(("basin_volume" + s).c_str(), NC_DOUBLE, dims);
        f.text(ids.volume, "long_name", "water volume " + std::string(of) + " over the basin's part that stations reach");
        f.text(ids.volume, "units", "m3");
        f.check(nc_def_var_fill(f.id, ids.volume, NC_FILL, &volume_fill));
        chunk(ids.volume);

        ids.reached = f.variable(("basin_reached" + s).c_str(), NC_FLOAT, dims);
        f.text(ids.reached, "long_name", "share of " + std::string(land) + " that stations reach");
        f.text(ids.reached, "units", "1");
        f.check(nc_def_var_fill(f.id, ids.reached, NC_FILL, &cube_fill));
        chunk(ids.reached);

        ids.percent = f.variable(("percent_of_median" + s).c_str(), NC_FLOAT, dims);
        f.text(ids.percent, "long_name",
               "basin index " + std::string(of) +
                   ": the sum of the values of the stations with a history on the survey's day over the sum of "
                   "their medians there");
        f.text(ids.percent, "units", "percent");
        f.text(ids.percent, "ancillary_variables", "median_stations" + s);
        f.check(nc_def_var_fill(f.id, ids.percent, NC_FILL, &cube_fill));
        chunk(ids.percent);

        ids.stations = f.variable(("median_stations" + s).c_str(), NC_INT, dims);
        f.text(ids.stations, "long_name", "stations behind percent_of_median" + s);
        f.text(ids.stations, "units", "1");
        f.check(nc_def_var_fill(f.id, ids.stations, NC_FILL, &int_fill));
        chunk(ids.stations);
    };
    define_series(f.per_class, {time_dim, class_dim}, "", "of the class", "the class's land in the basin");
    define_series(f.all, {time_dim}, "_total", "of all classes", "the basin's land");

    // Everything above defines, everything below writes values.
    f.check(nc_enddef(f.id));

    // The coordinates' values.
    std::vector<int> numbers(classes_);
    // Classes are numbered from 1 in the file but indexed from 0 here: k = 0 is class 1.
    for (std::size_t k = 0; k < classes_; ++k) numbers[k] = static_cast<int>(k + 1);
    if (classes_ > 0) f.check(nc_put_var_int(f.id, class_var, numbers.data()));
    for (std::size_t k = 0; k < classes_; ++k) {
        std::string padded = what.class_names[k];
        // The call below reads name_length bytes whatever the name's own length, so a shorter name
        // is filled up with zeros: a name of 6 in a width of 10 gets 4.
        padded.resize(name_length, '\0');
        const std::size_t start[] = {k, 0}, count[] = {1, name_length};
        f.check(nc_put_vara_text(f.id, name_var, start, count, padded.data()));
    }
    // Turns y = 100, 200, 300 into 300, 200, 100. put_grid turns the rows in the same way; if only
    // one of the two did so, the map would stand on its head.
    const std::vector<double> north_first(grid.y.rbegin(), grid.y.rend());
    if (rows_ > 0) f.check(nc_put_var_double(f.id, y_var, north_first.data()));
    if (cols_ > 0) f.check(nc_put_var_double(f.id, x_var, grid.x.data()));
    // Allocated once and reused for each grid of each survey.
    buffer_.resize(rows_ * cols_);
}

// Defined here, where file is a complete type, as unique_ptr needs that to delete it. A failure to
// close goes unreported this way, so a finished cube should end with close().
swe_cube::~swe_cube() = default;

// Everything of one survey goes to the same time index: the date, the class grids, the total, the
// methods and last the basin's figures.
void swe_cube::append(const cube_survey& s)
{
    file& f = *nc_;
    const std::size_t t = surveys_;
    const std::size_t cells = rows_ * cols_;
    const double day = static_cast<double>(cube_days(s.year, s.month, s.day));
    const std::size_t one[] = {t};
    // Writing at index t is what lengthens the unlimited time dimension.
    f.check(nc_put_var1_double(f.id, f.time, one, &day));

    // A grid north first, the fill where nothing is known.
    const auto put_grid = [&](int var, std::span<const float> values, std::span<const std::uint8_t> reached,
                              std::vector<std::size_t> start, std::vector<std::size_t> count) {
        // A grid whose size is not rows x cols, an empty one above all, is written as fill
        // throughout.
        if (values.size() != cells) {
            std::fill(buffer_.begin(), buffer_.end(), cube_fill);
        } else {
            // A mask of another size is not used at all, and every cell then counts as reached.
            const bool masked = reached.size() == cells;
            for (std::size_t line = 0; line < rows_; ++line) {
                const std::size_t first = (rows_ - 1 - line) * cols_;
                float* out = buffer_.data() + line * cols_;
                for (std::size_t c = 0; c < cols_; ++c)
                    out[c] = masked && !reached[first + c] ? cube_fill : stored(values[first + c]);
            }
        }
        f.check(nc_put_vara_float(f.id, var, start.data(), count.data(), buffer_.data()));
    };
    // Runs over the cube's classes and not the survey's: classes missing from the survey become
    // fill, surplus ones are ignored.
    for (std::size_t k = 0; k < classes_; ++k)
        put_grid(f.swe, k < s.classes.size() ? s.classes[k] : std::span<const float>(),
                 k < s.reached.size() ? s.reached[k] : std::span<const std::uint8_t>(), {t, k, 0, 0},
                 {1, 1, rows_, cols_});
    // The total has no mask of its own; its unknown cells have to be NaN already.
    put_grid(f.total, s.total, {}, {t, 0, 0}, {1, rows_, cols_});

    if (classes_ > 0) {
        std::vector<signed char> methods(classes_, method_fill);
        // A class without a number, or with a negative one, keeps the fill.
        for (std::size_t k = 0; k < classes_ && k < s.class_method.size(); ++k)
            if (s.class_method[k] >= 0) methods[k] = static_cast<signed char>(s.class_method[k]);
        const std::size_t start[] = {t, 0}, count[] = {1, classes_};
        f.check(nc_put_vara_schar(f.id, f.method, start, count, methods.data()));
    }
    // Counts the survey once its grids are in; t still holds its index for the figures.
    ++surveys_;
    put_series(t, s.class_series, s.total_series);
}

// Writes the complete row of every series variable. In a second call for the same survey a class
// left out, or a figure left NaN, replaces the earlier value with the fill, so the caller must
// pass all figures again and not just the new ones.
void swe_cube::put_series(std::size_t index, const std::vector<cube_series>& classes, const cube_series& total)
{
    const file& f = *nc_;
    // Per class: one row of each variable.
    if (classes_ > 0) {
        // Starting from the fill covers the classes beyond the end of the given list.
        std::vector<float> mean(classes_, cube_fill), se(classes_, cube_fill), reached(classes_, cube_fill),
            percent(classes_, cube_fill);
        std::vector<double> volume(classes_, volume_fill);
        std::vector<int> stations(classes_, int_fill);
        for (std::size_t k = 0; k < classes_ && k < classes.size(); ++k) {
            const cube_series& c = classes[k];
            mean[k] = stored(c.mean_mm);
            se[k] = stored(c.se_mm);
            reached[k] = stored(c.reached_share);
            percent[k] = stored(c.percent_of_median);
            // Tested here and not by stored(), which would narrow the volume to a float.
            volume[k] = std::isnan(c.volume_m3) ? volume_fill : c.volume_m3;
            stations[k] = c.median_stations >= 0 ? c.median_stations : int_fill;
        }
        // One row: survey index, all classes from the first.
        const std::size_t start[] = {index, 0}, count[] = {1, classes_};
        const series_ids& p = f.per_class;
        f.check(nc_put_vara_float(f.id, p.mean, start, count, mean.data()));
        f.check(nc_put_vara_float(f.id, p.se, start, count, se.data()));
        f.check(nc_put_vara_double(f.id, p.volume, start, count, volume.data()));
        f.check(nc_put_vara_float(f.id, p.reached, start, count, reached.data()));
        f.check(nc_put_vara_float(f.id, p.percent, start, count, percent.data()));
        f.check(nc_put_vara_int(f.id, p.stations, start, count, stations.data()));
    }
    // The totals have only the time dimension, so one index names the value.
    const std::size_t at[] = {index};
    const series_ids& a = f.all;
    const float mean = stored(total.mean_mm), se = stored(total.se_mm), reached = stored(total.reached_share),
                percent = stored(total.percent_of_median);
    const double volume = std::isnan(total.volume_m3) ? volume_fill : total.volume_m3;
    const int stations = total.median_stations >= 0 ? total.median_stations : int_fill;
    f.check(nc_put_var1_float(f.id, a.mean, at, &mean));
    f.check(nc_put_var1_float(f.id, a.se, at, &se));
    f.check(nc_put_var1_double(f.id, a.volume, at, &volume));
    f.check(nc_put_var1_float(f.id, a.reached, at, &reached));
    f.check(nc_put_var1_float(f.id, a.percent, at, &percent));
    f.check(nc_put_var1_int(f.id, a.stations, at, &stations));
}

// Unlike the destructor, this reports a failure, which matters because the library may write data
// out only on closing. A second call does nothing; no survey can be appended afterwards.
void swe_cube::close()
{
    file& f = *nc_;
    if (f.id < 0) return;
    const int id = f.id;
    // Cleared before the check, so that if the check throws, ~file does not close the same id
    // again.
    f.id = -1;  // closed whatever nc_close says
    f.check(nc_close(id));
}

}  // namespace dpx
