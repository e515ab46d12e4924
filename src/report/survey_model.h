// The survey as the report knows it: what the reading gives beyond dpx's
// state, each class distributed with its figures, and the decisions every
// output of the report reads (which method each class shows, what the
// summary says of each class, which warnings apply, which files the report
// has), made once here.
#pragma once

#include <functional>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "report/report.h"
#include "report/report_format.h"

namespace dpx {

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
    /// The standard errors of swe_mm and volume_m3 when every class with
    /// land reached has one, NaN otherwise: the classes' errors taken as
    /// fully correlated (total_of).
    double swe_se_mm = std::numeric_limits<double>::quiet_NaN();
    double volume_se_m3 = std::numeric_limits<double>::quiet_NaN();
};

/// How the summary names the weighting of the survey's grids.
enum class weighting_shown {
    legacy,      // every class shows the legacy weighting
    one_method,  // every class shows the same other method
    per_class,   // the classes show different methods
};

/// What is known of the basin's snow over all classes.
enum class basin_snow {
    known,
    no_fractions,   // the watershed file gives no land-cover fractions
    no_cell_areas,  // the cell areas are not known
    not_reached,    // no station reaches the basin
};

/// The survey's report as every output reads it: the survey read, each
/// class distributed with its figures, and the decisions the outputs share.
/// write_report fills it in three steps: what the command line and the
/// reading give, then each class as it is distributed, then settle_survey.
struct survey_model {
    const run_state* run = nullptr;  // what dpx's readers read
    survey v;

    // Asked on the command line.
    method_choice method;  // what the grids show: one method, or auto
    /// auto's choice over the survey's classes together, with its nested
    /// leave-one-out; made whatever the grids show, for the advice.
    pooled_choice choice;
    /// A kriging method may show some classes (all, or those auto picks it
    /// for): their standard deviation goes beside them.
    bool kriging_sd = false;
    /// The maps' colour ramp top: above 0 one scale for every class, 0 each
    /// class its own.
    double scale_top = 0;

    /// Each class as it is distributed, with what the summary says of it
    /// (settle_survey). Reserved for every class before the first, so that
    /// an output may keep a class's address while the next is added.
    std::vector<class_summary> classes;

    // Once every class is distributed (settle_survey).
    basin_total total;
    basin_snow basin_state = basin_snow::known;
    weighting_shown weighting = weighting_shown::legacy;
    std::vector<std::string> warnings;
    std::string folder_shown;  // the report folder as the summary names it: snow1/20190315_swe_report
    /// The basin against the same day of other years in the folder
    /// (survey_median_line); empty without such a history.
    std::string median_line;
    /// The report's files as its summary lists them, from the outputs that
    /// apply (file_list).
    std::vector<std::string> files;
};

/// What the survey's model needs before its classes: the survey `s` has
/// read, and what the command line asks for.
survey_model begin_survey(const run_state& s, method_choice method, bool common_scale);

/// Makes the decisions of the survey's model once every class is in it:
/// the basin's total and what is known of it, how the summary names the
/// weighting, each class's notes, and the warnings. `stopped_text`: the
/// record the station list stopped at, when it did.
void settle_survey(survey_model& m, std::string_view stopped_text);

/// What the summary says of class `c` beyond its figures, given the
/// survey's weighting and auto's choice: whether a line names its method,
/// whether the legacy radius applies, the method to use, and where its
/// leave-one-out points to look.
void note_class(const station_table& stations, weighting_shown weighting, const pooled_choice& choice,
                class_summary& c);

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

/// The standard error of the class's basin mean by block kriging, for a
/// class whose grid `cm` (a kriging method) forms: the block of the cells
/// and weights basin_figures averages over (each cell's area times the
/// class's fraction of it with the land known, else the cells alike).
/// Sets basin_se and volume_se; nothing for another method.
void basin_uncertainty(const run_state& s, const survey& v, const class_method& cm,
                       const std::vector<std::uint8_t>& reached, class_summary& c);

/// Per cell of the grid: whether class `c` has land there (a fraction above
/// 0); empty when the watershed file gives no fractions.
std::vector<std::uint8_t> class_land(const survey& v, int c);

/// The basin over all classes, from the classes' figures.
basin_total total_of(const std::vector<class_summary>& classes);

/// Each cell's snow over all classes: the class grids weighted by the
/// cell's land-cover fractions, over the classes that stations reach there
/// (`reached`, per class as mark_reached gives it). Not a number where none
/// of the cell's land is reached, and everywhere when the fractions are not
/// known.
real_grid weighted_total_grid(const survey& v, const std::vector<real_grid>& grids,
                              const std::vector<std::vector<std::uint8_t>>& reached);

/// What the report knows of the survey that `s` has read.
survey describe_survey(const run_state& s);

/// Stops when the grid gives the report nothing to draw.
void check_grid(const watershed_grid& g, const std::string& file);

/// The methods compared by leave-one-out on one class: the legacy
/// weighting's own and every method's.
struct class_comparison {
    cross_validation legacy;
    method_comparison methods;
};

/// Compares every method by leave-one-out on class `c`. `done`, when given,
/// hears the share of the methods compared so far.
class_comparison compare_class(run_state& s, int c, const std::function<void(double)>& done = {});

/// Distributes class `c` into `grid` with method `shown`, marks the cells
/// stations reach and works out the class's figures, with the comparison
/// `compared` of its methods beside them. With `sd` and a kriging method,
/// also the kriging standard deviation of each cell.
class_summary distribute_class(run_state& s, const survey& v, int c, real_grid& grid,
                               std::vector<std::uint8_t>& reached, method shown, class_comparison compared,
                               real_grid* sd = nullptr);

/// The same, comparing the methods first: the method of `choice`, or under
/// auto the class's choice by itself (choose_pooled over the one class).
class_summary distribute_class(run_state& s, const survey& v, int c, real_grid& grid,
                               std::vector<std::uint8_t>& reached, method_choice choice = {},
                               real_grid* sd = nullptr, const std::function<void(double)>& done = {});

}  // namespace dpx
