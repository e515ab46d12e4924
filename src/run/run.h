// Run core: the state of one run, the reading of a project folder that
// every program shares, and the steps that follow it. dpx, dpx-report and
// the fuzz targets read a project with the same function, so a check made in
// the reading holds for all of them; dpx writes its own records around it.
#pragma once

#include <functional>

#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "basin/basin.h"
#include "ensim/ensim.h"
#include "event/event.h"
#include "interp/interp.h"
#include "recio/recio.h"
#include "run/command_line.h"

namespace dpx {

/// The program-wide state of one run.
struct run_state {
    explicit run_state(std::filesystem::path work_dir, std::ostream& console, std::vector<std::string> args = {})
        : io(std::move(work_dir), console, std::move(args))
    {
    }
    /// A run over files held in memory (see memory_folder).
    run_state(memory_folder& folder, std::ostream& console, std::vector<std::string> args = {})
        : io(folder, console, std::move(args))
    {
    }

    io_system io;
    event_state ev;
    shd_header shd;
    watershed_grid grid;
    station_table stations;
    pt2_values pt2;
    weight_state weights;
    /// What the weights of the latest class weighed by another method than
    /// legacy depend on, while station_weights still holds them.
    std::optional<weights_key> method_pass;
    r2c_output out;  // result header, outarray and weight_power
    real_grid swe_grid;

    // the date argument and the file names it gives
    std::string date_argument = std::string(8, ' ');
    bool name_from_argument = false;
    std::string pt2_name = std::string(22, ' ');
    std::string r2c_name = std::string(22, ' ');

    // dpx --method (legacy without it: every byte as without methods)
    method_choice method_asked;
};

// ---------------------------------------------------------------------------
// Reading a project

/// Takes an 8-character date: the snow-course and result files become
/// snow1\<date>_crs.pt2 and snow1\<date>_swe.r2c.
void use_survey_date(run_state& s, std::string_view date);

/// The files of a project, in the order read_project reads them.
enum class project_file { event, watershed, snow_course };

/// The points read_project passes, in their order.
enum class reading_point {
    started,                // the file-name table made; nothing read yet
    event_file_read,        // the event file read and its names checked
    watershed_file_next,    // the watershed file named an r2c file; about to read it
    watershed_file_read,    // the watershed file read; its cells not yet checked
    snow_course_file_next,  // the watershed grid has cells; the snow-course file is next
};

/// What a program that reads a project is told as the reading goes: dpx
/// opens its information file, writes its console lines and makes its own
/// checks at these points, and has the readers echo what they read into the
/// information file.
class reading_observer {
public:
    virtual ~reading_observer() = default;
    /// The reading has come to `point`. A stop thrown here ends the reading.
    virtual void reached(run_state& s, reading_point point) = 0;
    /// Where the readers' echoes go (the information file, fort.98).
    virtual file_echo echo(run_state& s) = 0;
};

/// Reads the project of `s`: the event file (with a date argument, see
/// use_survey_date, its names of the snow-course and result files
/// replaced), the watershed file and the snow-course file, with their
/// checks, into `s`, and finds the cell of each station (sta_col, sta_row).
/// Writes no file: the readers' console records go to the run's console,
/// their echoes to `observer` (none without one). Stops, as the readers do,
/// at the first file that cannot be read; in particular when a name of a
/// file the run opens is longer than its slot, the watershed file is not an
/// r2c file or its grid has no cells.
///
/// From `first` on: the files before it must already be in `s` (as the fuzz
/// targets have them, read once for every input); the observer then hears
/// `started` and the points of the files read.
void read_project(run_state& s, reading_observer* observer = nullptr, project_file first = project_file::event);

// ---------------------------------------------------------------------------
// dpx's steps around the reading

/// Opens the information file with its title. An information file that
/// cannot be opened stops the run.
void open_information_file(run_state& s);

/// Stops the run when the result file would take the place of a file the
/// run reads or writes.
void check_result_name(const run_state& s);

/// Creates the result array, one cell per watershed cell.
void create_result_array(run_state& s);

/// Lists each station's cell (sta_col, sta_row) in the information file.
void list_station_cells(run_state& s);

/// Creates the class grid and the station weights.
void create_class_arrays(run_state& s);

/// Weighs the stations of class `c` for every cell and sums the class grid
/// (`s.swe_grid`) from the weights. With `listing`, each station's weights
/// also go to the information file, row by row from north to south, the
/// rows built in `listing` (reused from class to class).
void weigh_and_sum_class(run_state& s, int c, std::string* listing = nullptr);

/// The layout of the listing's rows of a method's weights (`weights`, all
/// of a class): each weight after a blank, as the weights of kriging and of
/// a trend may be below 0 or above 1, and as wide as the widest needs in
/// hundredths, five characters at least.
layout method_weight_layout(std::span<const float> weights);

// ---------------------------------------------------------------------------
// Distribution methods over the run's grid
//
// The methods work on the grid model's plane (grid_geometry::plane), whose
// unit is the same in x and y: map metres for a UTM grid, kilometres on an
// equirectangular plane at the grid's middle latitude for a LatLong one,
// cell units for any other.

/// The unit of the plane on this run's grid, as said above.
plane_unit method_plane_unit(const run_state& s);

/// Every station of class `cls` as the methods take it (a value below 0
/// takes no part), on the plane. Elevation: the surveyed one, else the
/// watershed's Elev at the cell the station lies in, else not a number.
std::vector<station_point> class_stations(const run_state& s, int cls);

/// The methods' target points: each cell's south-west corner, the point
/// cell (c, r) stands for (xorigin + (c - 1) xdelta, yorigin + (r - 1)
/// ydelta), on the plane.
grid_points method_grid(const run_state& s);

/// The cells' elevations, row-major from row 1 (the watershed's Elev); empty
/// when the watershed file has none.
std::span<const float> cell_elevations(const run_state& s);

/// Whether `m` can be offered on this watershed: a method that needs
/// elevations needs the cells'.
bool method_offered(const run_state& s, method m);

/// Stops, naming the watershed file, when `m` is not offered on it.
void require_method_offered(const run_state& s, method m);

/// weigh_and_sum_class with method `m`: legacy is the call above; any other
/// fills the station weights with that method (same layout, kriging weights
/// may be negative), lists and sums them as legacy does. Stops with a clear
/// message when the method is not offered or the class's stations do not
/// allow it.
void weigh_and_sum_class(run_state& s, int c, method m, std::string* listing = nullptr);

/// Method `m` (not legacy) prepared for the stations of class `c`, as
/// weigh_and_sum_class prepares it, with the same stops.
class_method prepare_class_method(const run_state& s, int c, method m);

/// weigh_and_sum_class with a method prepared by prepare_class_method for
/// class `c`; for a kriging method, when `sd` is not empty, its standard
/// deviation of every cell too, from the same pass. Prints the method's
/// warnings.
void weigh_and_sum_class(run_state& s, int c, const class_method& cm, std::string* listing = nullptr,
                         std::span<float> sd = {});

/// Every distribution method's leave-one-out on one class, over the
/// stations that every method that runs estimates.
struct method_comparison {
    std::vector<loo_result> rows;  // one per method, in the order of all_methods
    /// The same, each over every station the method estimates itself: the
    /// leave-one-out of a class grid the method forms.
    std::vector<loo_result> own;
    int n_common = 0;
    int best = -1;  // index into rows: the least RMSE, the simpler on a tie; -1 none
    /// The class's stations as the methods took them (their values).
    std::vector<station_point> points;
};

/// The index of the row of least RMSE, the earlier on a tie (RMSEs that
/// differ only by rounding are a tie); -1 when no row has one.
int least_rmse(const std::vector<loo_result>& rows);

/// Every method's leave-one-out on class `c` (legacy's is `legacy`), each
/// over the stations that every method that runs estimates; methods that
/// cannot run say why. The stations' cells must have been found (read_project).
/// `done`, when given, hears the share of the methods compared so far.
method_comparison compare_methods(const run_state& s, int c, const cross_validation& legacy,
                                  const std::function<void(double)>& done = {});

/// One class in a choice pooled over classes (and surveys): its comparison,
/// and the group its stations belong to. The classes of one survey share
/// their stations: a station of a group is left out of every class of the
/// group at once.
struct pooled_class {
    const method_comparison* comparison = nullptr;
    int group = 0;
};

/// auto's choice of one method for several classes, by leave-one-out pooled
/// over them, and what it is worth judged by nested leave-one-out.
struct pooled_choice {
    bool given = false;             // false: no candidate estimated a station
    method chosen = method::legacy;
    double rmse = std::numeric_limits<double>::quiet_NaN();         // the chosen method's, over every row
    double nested_rmse = std::numeric_limits<double>::quiet_NaN();  // the choice made again without each station
    int n = 0;                      // rows: a station of a class, estimated by every candidate
    int stations = 0;               // the stations of the rows (per group)
    /// Per method of method_table, its RMSE over the same rows; not a
    /// number for a method that is no candidate (not run on every class).
    std::vector<double> method_rmse;
    /// Per class given: auto's nested leave-one-out over the class's rows:
    /// at each station the estimate of the method chosen without it (kind:
    /// the method chosen with every station).
    std::vector<loo_result> class_nested;
    /// The nested error against the legacy weighting's over the same rows:
    /// the legacy RMSE, and whether the gain is within the noise of the
    /// comparison (the paired difference of the squared errors, per
    /// station, less than two standard errors below 0).
    bool against_legacy = false;
    double legacy_rmse = std::numeric_limits<double>::quiet_NaN();
    bool gain_within_noise = true;
};

/// Chooses one method for `classes`: each method that runs on every class
/// with stations to compare is a candidate; the one of least pooled
/// leave-one-out error, unless a method auto prefers (auto_preference) is
/// within one standard error of it. Nested: the same choice made again
/// without each station, scored at that station.
pooled_choice choose_pooled(std::span<const pooled_class> classes);

/// auto's method for every class of the run (index c - 1): one method
/// chosen over the classes together (choose_pooled); a class with fewer
/// stations with a value than the method needs gets the legacy weighting.
/// `done`, when given, hears the share of the work done so far.
std::vector<method> choose_methods(const run_state& s, const std::function<void(double)>& done = {});

/// The method for class `c` when `chosen` is the survey's: `chosen`, or the
/// legacy weighting when the class has fewer stations with a value than it
/// needs.
method method_for_class(const run_state& s, int c, method chosen);

/// The method a comparison finds best: its row `best`, legacy when it has
/// none.
method best_method(const method_comparison& mc);

}  // namespace dpx
