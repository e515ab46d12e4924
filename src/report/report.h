// Survey report: the class grids of one survey as a GeoTIFF and one map per
// class, the stations with a leave-one-out cross-validation, and a summary
// with the warnings a user must see. Built over the same readers and the same
// weighting as dpx; writes nothing outside its report folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "run/run.h"

namespace dpx {

/// The method the comparison of a class recommends, and how it stands
/// against the legacy weighting.
struct method_advice {
    bool given = false;             // auto chose a method
    method kind = method::legacy;   // the method auto chose
    /// auto's nested leave-one-out RMSE on the class, mm: the choice made
    /// again without each station, its method's estimate scored there.
    double rmse = 0;
    /// It is the legacy weighting itself; it is lower than the legacy
    /// weighting's RMSE (above 0) by `lower_percent`; it is higher (the
    /// cost of choosing); the two are the same to the 0.1 mm shown; or there
    /// is no such RMSE to weigh it against.
    enum class against_legacy { is_legacy, lower, higher, same_shown, none } against = against_legacy::none;
    double legacy_rmse = 0;         // mm, for `lower`
    double lower_percent = 0;       // 100 (1 - rmse / legacy_rmse), for `lower` and `higher`
};

/// One class's figures.
struct class_summary {
    int number = 0;
    std::string name;
    int with_value = 0;            // stations with a value (not missing)
    float radius = 0;              // radius of influence of the weighting, cells
    float least = 0, largest = 0;  // of the class grid
    double mean = 0;
    long long unreached = 0;        // cells no station reaches
    long long unreached_basin = 0;  // of them, cells with Rank above 0
    // over the basin's cells that stations reach (the grid's without Rank)
    /// mm: with the class's land known (mean_over_land), volume over
    /// reached_area; else the plain mean of the cells. NaN when nothing of the
    /// class is reached.
    double basin_mean = 0;
    bool mean_over_land = false;
    long long basin_reached = 0;
    double class_area = 0;          // m², the class's share of the basin's cells
    double reached_area = 0;        // m², of it the part stations reach
    double volume = 0;              // m³ of water there
    /// The leave-one-out of the method the class grid shows (`shown`): the
    /// legacy weighting's, or the method's own over every station it
    /// estimates (`not_reached`: those it cannot estimate).
    cross_validation cv;
    method_comparison methods;
    /// auto's nested leave-one-out on this class: at each station the
    /// estimate of the method chosen without that station (over the classes
    /// together); not ok when auto chose nothing.
    loo_result auto_nested;
    method shown = method::legacy;  // the method of the class grid

    // What the summary says of the class beyond its figures, decided once
    // with the survey's other decisions (note_class).
    bool names_method = false;  // a line names the method of its grid
    bool shows_radius = false;  // the legacy weighting's radius of influence applies
    method_advice advice;       // the method the comparison recommends
    /// The stations of the largest leave-one-out residuals, largest first
    /// (at most 3; none below 2 stations left out or without error).
    std::vector<int> largest_residuals;
    /// The station that makes more than half of the squared error, or 0.
    int dominant_station = 0;
    double dominant_share = 0;  // its share of the squared error
    /// Two stations: each is estimated from the other alone, so the skill is
    /// 0 by construction.
    bool skill_by_construction = false;

    /// The basin's cells (every cell without Rank) beyond the elevations of
    /// the class's stations with a value: where a trend on elevation would
    /// be carried on beyond what it was fitted on. Known with the cells'
    /// elevations and the stations'.
    struct beyond_stations {
        bool known = false;
        double lowest = 0, highest = 0;  // m, of the stations
        long long cells = 0, below = 0, above = 0;
        double area = 0, area_below = 0, area_above = 0;  // m², of the class's land; 0: not known
    } beyond;
};

/// Marks each cell of `grid` that at least one station reaches (a weight
/// above 0 in the latest `weight` call), given `grid` as `apply_weights`
/// formed it from those weights. A cell that is not 0 is reached; only the
/// cells that are 0 need their weights looked at.
void mark_reached(const weight_grid& weights, int ng, const real_grid& grid, std::vector<std::uint8_t>& reached);

/// The coordinate system of the grid for the GeoTIFF: an EPSG code or a PROJ
/// definition, or nothing with the reason.
struct coordinate_system {
    int epsg = 0;         // 0: none or a PROJ definition
    std::string proj;     // PROJ definition when there is no EPSG code
    std::string label;    // what the summary says, e.g. "EPSG:26911 (NAD83 / UTM zone 11N)"
    bool none() const { return epsg == 0 && proj.empty(); }
};

/// The coordinate system of a grid from its projection, ellipsoid and zone;
/// UTM or LatLong as the grid model reads the projection (coordinate_kind_of).
coordinate_system grid_coordinate_system(std::string_view projection, std::string_view ellipsoid, int zone);

/// The warnings about the stations and classes of one survey. `basin_cells`:
/// the cells with Rank above 0, or 0 when the watershed has no Rank.
/// `stopped_text`: the record the station list stopped at, when it did.
std::vector<std::string> station_warnings(const run_state& run, const std::vector<class_summary>& classes,
                                          long long basin_cells, std::string_view stopped_text = {});

/// A station or class name as valid UTF-8, for maps, tables and texts: as
/// it stands when it is UTF-8 (less a last character the name field cut
/// off), read as Latin-1 when that makes it valid, otherwise with each byte
/// that fits no character replaced by U+FFFD.
std::string readable_name(std::string_view raw);

/// Whether `text` is a date yyyymmdd of the calendar: eight digits, a month
/// from 1 to 12 and a day that month has (29 February in a leap year only).
bool is_calendar_date(std::string_view text);

/// The report folder of a result file name: `snow1\20190315_swe.r2c` gives
/// `snow1\20190315_swe_report`.
std::string report_folder_name(std::string_view result_name);

/// Runs dpx-report in `work_dir` with the command-line arguments `args`,
/// writing the summary to `console`; returns the exit status.
int run_report(const std::filesystem::path& work_dir, std::ostream& console, std::vector<std::string> args);

}  // namespace dpx
