// The snow water equivalent of one survey or of a season as a CF-1.8 NetCDF
// cube: per survey, land-cover class and cell, the classes weighted
// together, and the basin's figures per survey, written a survey at a time
// (one survey per chunk, deflated), so that a season of any length never
// needs more than one survey's grids in memory.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace dpx {

/// The value the cube's real variables hold where nothing is known: a cell
/// no station reaches, a figure not given.
inline constexpr float cube_fill = -9999.0f;

/// An attribute of the cube: text or a number.
struct cube_attribute {
    std::string name;
    std::variant<std::string, double> value;
};

/// What the cube's horizontal coordinates measure.
enum class cube_axes {
    projected,   // metres of a map projection: x and y
    geographic,  // longitude and latitude in degrees: lon and lat
    other,       // a plane of unknown units: x and y
};

/// Where the cube's cells lie.
struct cube_grid {
    /// The cells' centres: `x` from the west to the east, `y` from the
    /// south to the north (the rows as the grids give them). The cube holds
    /// the rows north first, y decreasing, as a map shows them.
    std::vector<double> x;
    std::vector<double> y;
    cube_axes axes = cube_axes::projected;
    /// The coordinate system as OGC WKT; empty when none is known (the cube
    /// then has no grid mapping).
    std::string crs_wkt;
    /// The CF grid-mapping attributes of the coordinate system
    /// (grid_mapping_name and its parameters), beside crs_wkt.
    std::vector<cube_attribute> grid_mapping;
    /// Said of every grid variable as its comment, when not empty.
    std::string value_position;
};

/// What the cube holds, as its global attributes and its labels say.
struct cube_description {
    std::string title;
    std::string method;  // the method asked for, by name, or auto
    std::string source;  // the program and its version
    std::string history;
    std::vector<std::string> class_names;  // one per class
    /// The names a survey's method of a class is given by (class_method's
    /// flag_meanings), in the order of the numbers cube_survey gives.
    std::vector<std::string> method_names;
};

/// The basin's snow of one class, or of all classes, in one survey. A
/// figure that is not a number is not known and is written as the fill.
struct cube_series {
    double mean_mm = std::nan("");        // mean over what stations reach
    double volume_m3 = std::nan("");      // water over what stations reach
    double se_mm = std::nan("");          // standard error of mean_mm
    double reached_share = std::nan("");  // share of the basin stations reach, 0 to 1
    double percent_of_median = std::nan("");  // the survey against the median of its day
    int median_stations = -1;             // stations behind percent_of_median; -1: not known
};

/// One survey as the cube takes it.
struct cube_survey {
    int year = 0, month = 0, day = 0;
    /// Per class, rows x cols values row by row from the southernmost row
    /// (as the r2c result); a value that is not a number is written as the
    /// fill. A missing class is all fill.
    std::vector<std::span<const float>> classes;
    /// Per class, the cells stations reach (not 0), as `classes`; the others
    /// are written as the fill. Missing or empty: every cell is reached.
    std::vector<std::span<const std::uint8_t>> reached;
    /// The classes weighted together, as `classes`; empty: all fill.
    std::span<const float> total;
    /// Per class, the number of its method in the description's
    /// method_names; empty or -1: not known.
    std::vector<int> class_method;
    /// Per class; empty: none known.
    std::vector<cube_series> class_series;
    cube_series total_series;
};

/// A cube being written. Every failure stops with "dpx-report: cannot write
/// NAME: " and what the netCDF library says; the file is then closed as it
/// stands (the report folder it is in is not put in place).
class swe_cube {
public:
    /// Creates `path` (`shown_name`: the name messages give), replacing any
    /// file there, for `grid` and the classes of `what`.
    swe_cube(const std::filesystem::path& path, std::string shown_name, const cube_grid& grid,
             const cube_description& what);
    ~swe_cube();
    swe_cube(const swe_cube&) = delete;
    swe_cube& operator=(const swe_cube&) = delete;

    /// Writes the next survey, at the next time step.
    void append(const cube_survey& s);
    /// Writes the basin's figures of survey `index` (from 0, written
    /// already) anew: for figures known only once the season is in.
    void put_series(std::size_t index, const std::vector<cube_series>& classes, const cube_series& total);
    /// The surveys written.
    std::size_t surveys() const { return surveys_; }
    /// Writes everything out and closes the file.
    void close();

private:
    struct file;
    std::unique_ptr<file> nc_;
    std::string name_;
    std::size_t rows_ = 0, cols_ = 0, classes_ = 0;
    std::size_t surveys_ = 0;
    std::vector<float> buffer_;  // one grid as written: north first, the fill in place
};

/// Days from 1900-01-01 (the cube's time origin) to a date of the
/// proleptic Gregorian calendar.
long long cube_days(int year, int month, int day);

}  // namespace dpx
