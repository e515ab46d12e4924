// The report's texts: the survey as the report describes it, the figures
// as it writes them, the summary and the stations table.
#pragma once

#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "report/report.h"

namespace dpx {

/// The shortest text that reads back as `v`.
inline std::string shortest(float v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

inline std::string fixed(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    // a figure that rounds to zero shows no sign
    if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

/// A summary line: a label in a column of its own, then the text.
inline std::string field(std::string_view label, const std::string& text)
{
    std::string s = "  ";
    s += label;
    s.resize(std::max<std::size_t>(s.size() + 1, 28), ' ');
    return s + text;
}

/// A figure, or nothing when it is no number (an empty CSV field).
inline std::string fixed_or_empty(double v, int decimals)
{
    return std::isfinite(v) ? fixed(v, decimals) : std::string();
}

inline std::string percent(long long part, long long whole)
{
    return whole > 0 ? fixed(100.0 * static_cast<double>(part) / static_cast<double>(whole), 1) + " %" : "-";
}

/// The warnings' block of a text: "Warnings: none", or the heading and a
/// line for each.
inline void append_warnings(std::vector<std::string>& lines, const std::vector<std::string>& warnings)
{
    if (warnings.empty()) {
        lines.push_back("Warnings: none");
        return;
    }
    lines.push_back("Warnings");
    for (const std::string& w : warnings) lines.push_back("  " + w);
}

/// Writes `lines` to `file` on `unit` and prints them on the console.
void write_and_print(io_system& io, int unit, const std::string& file, const std::vector<std::string>& lines);

inline std::string csv_field(std::string_view s)
{
    if (s.find_first_of(",\"\n") == std::string_view::npos && (s.empty() || (s.front() != ' ' && s.back() != ' ')))
        return std::string(s);
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

/// What the reading of the project gives the report beyond dpx's state.
struct survey {
    std::string date;       // yyyy-mm-dd
    std::string long_date;  // 15 March 2019
    std::string result;     // the result file name as the event file gives it
    std::string folder;     // report folder, as the program names files
    std::vector<std::string> class_names;
    std::vector<std::uint8_t> basin;  // Rank above 0, per cell; empty without Rank
    long long basin_cells = 0;
    coordinate_system crs;
    /// Each cell's land-cover fractions, class 1 first; empty when the
    /// watershed file does not give them.
    std::vector<const attribute_info*> fractions;
    /// Each cell's area in m² (GridArea, or worked out from the cell size);
    /// empty when neither is known.
    std::vector<double> cell_area;
    std::string area_source;  // how the areas were found, for the summary
};

/// The basin's snow over all classes: each cell's class grids weighted by
/// its land-cover fractions and its area, over the parts stations reach.
struct basin_total {
    bool known = false;      // fractions and areas known, something reached
    double swe_mm = 0;       // mean over what stations reach
    double volume_m3 = 0;    // of the parts stations reach
    double coverage = 0;     // reached share of the basin's land-cover area
    double area_m2 = 0;      // the basin's land-cover area
    double reached_m2 = 0;   // of it the part stations reach
};

/// Cell areas of the grid in m²: the GridArea attribute where the watershed
/// file has one, else from the cell size (metres on UTM, degrees on a
/// sphere of the Earth's mean radius for LatLong). Sets `v.cell_area` and
/// `v.area_source`.
void find_cell_areas(const run_state& s, survey& v);

/// The class's figures over the basin (cells with Rank above 0, or the whole
/// grid without Rank) that stations reach: basin_mean, basin_reached and,
/// with fractions and areas, class_area, reached_area and volume.
void basin_figures(const real_grid& grid, const std::vector<std::uint8_t>& reached, const survey& v,
                   class_summary& c);

/// The basin over all classes, from the classes' figures.
basin_total total_of(const std::vector<class_summary>& classes);

/// Distributes every survey of the season (the snow-course files
/// snow1\yyyymmdd_crs.pt2, or those of `dates`) with the method of
/// `choice` (as distribute_class takes it) and writes snow1\season.
void write_season(const std::filesystem::path& work_dir, io_system& out, const std::vector<std::string>& dates,
                  method_choice choice = {});

/// The summary's lines of the methods' table and the method to use.
std::vector<std::string> method_lines(const method_comparison& mc);

/// The summary's lines under the methods' table: the variogram of each
/// kriging method and the elevation trend of detrended_idw, for the methods
/// prepared on the class; distances in km, or in cells on a grid of
/// neither UTM nor LatLong (`unit`, that of the methods' plane).
std::vector<std::string> model_lines(const method_comparison& mc, plane_unit unit);

/// Writes methods.csv: one row per class and method.
void write_methods_csv(io_system& io, int unit, const std::string& file, const std::vector<class_summary>& classes);

/// Writes basin.csv: one row per class and one for the basin.
void write_basin_csv(io_system& io, int unit, const std::string& file, const survey& v,
                     const std::vector<class_summary>& classes, const basin_total& total);


/// Reads the event, watershed and snow-course files as dpx does, and places
/// the stations on the grid.
void read_project(run_state& s);

/// What the report knows of the survey that `s` has read.
survey describe_survey(const run_state& s);

/// Stops when the grid gives the report nothing to draw.
void check_grid(const watershed_grid& g, const std::string& file);

/// Compares every method by leave-one-out on class `c`, distributes the
/// class into `grid` with the method of `choice` (auto: the best of the
/// class), marks the cells stations reach and works out the class's
/// figures. With `sd` and a kriging method, also the kriging standard
/// deviation of each cell.
class_summary distribute_class(run_state& s, const survey& v, int c, real_grid& grid,
                               std::vector<std::uint8_t>& reached, method_choice choice = {},
                               real_grid* sd = nullptr);

/// The report folder, built under a name of its own beside where it goes
/// and put in place whole by commit(): until then an earlier report there
/// stays as it was, and a report that fails leaves nothing behind.
class report_folder {
public:
    report_folder(const io_system& io, const std::string& folder)
        : final_(io.host_path(folder)), shown_(final_.lexically_relative(io.host_path(".")).generic_string())
    {
        building_ = final_;
        building_ += ".partial";
        std::error_code ec;
        std::filesystem::remove_all(building_, ec);  // what a run that was killed left
        std::filesystem::create_directory(building_, ec);
        if (ec) stop_failure("dpx-report: cannot create the report folder " + shown_ + ": " + ec.message());
        made_ = true;
    }
    ~report_folder()
    {
        std::error_code ec;
        if (made_) std::filesystem::remove_all(building_, ec);
    }
    report_folder(const report_folder&) = delete;
    report_folder& operator=(const report_folder&) = delete;

    /// The name, as the program names files, of the folder being built.
    static std::string building(const std::string& folder) { return folder + ".partial"; }

    /// Puts the finished folder in place of any earlier one.
    void commit()
    {
        std::error_code ec;
        std::filesystem::path earlier = final_;
        earlier += ".earlier";
        const bool had_one = std::filesystem::exists(final_, ec);
        if (had_one) {
            std::filesystem::remove_all(earlier, ec);
            std::filesystem::rename(final_, earlier, ec);
            if (ec) stop_failure("dpx-report: cannot replace the report folder " + shown_ + ": " + ec.message());
        }
        std::filesystem::rename(building_, final_, ec);
        if (ec) {
            std::error_code back;
            if (had_one) std::filesystem::rename(earlier, final_, back);
            stop_failure("dpx-report: cannot put the report folder " + shown_ + " in place: " + ec.message() +
                         (had_one && !back ? "; the earlier report is kept" : ""));
        }
        made_ = false;
        if (had_one) std::filesystem::remove_all(earlier, ec);
    }

private:
    std::filesystem::path final_;
    std::filesystem::path building_;
    std::string shown_;
    bool made_ = false;
};

/// The summary, line by line, as it is printed and written; `with_sd`: the
/// report has swe_sd.tif.
std::vector<std::string> summary_lines(const run_state& s, const survey& v, const std::vector<class_summary>& classes,
                                       const basin_total& total, const std::vector<std::string>& warnings,
                                       const std::string& folder_shown, bool with_sd = false);

/// Writes stations.csv: one row per station and class.
void write_stations_csv(io_system& io, int unit, const std::string& file, const run_state& s, const survey& v,
                        const std::vector<class_summary>& classes);

}  // namespace dpx
