// The season as its outputs read it: every survey of the project
// distributed with one method, the basin's snow over a fixed area, each
// survey against the same calendar day of the other years, and what
// changed between surveys.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "report/season_history.h"
#include "report/survey_model.h"

namespace dpx {

/// The basin's snow of one class, or of all classes, in one survey: over a
/// fixed area, the basin's cells (every cell without Rank), the cells no
/// station reaches counted at 0 mm as dpx's result file has them.
struct season_figures {
    static constexpr double none = std::numeric_limits<double>::quiet_NaN();
    double swe_mm = none;     // over the fixed area: weighted by land cover and cell area where known
    double se_mm = none;      // standard error of swe_mm, where the method gives one
    double volume_m3 = none;  // with the cell areas and land-cover fractions
    double volume_se_m3 = none;
    double reached = none;         // share (0 to 1) of the fixed area stations reach
    double reached_swe_mm = none;  // the mean over that share alone
    median_index median;           // the snow-course index
    double change_mm = none;       // swe_mm less that of the same day a year before
};

/// One survey of the season.
struct season_survey {
    std::string date;       // yyyymmdd
    std::string shown;      // yyyy-mm-dd
    std::string long_date;  // 1 April 1983
    station_table stations;
    pt2_values pt2;
    /// Each class: its comparison of the methods (once the method is
    /// chosen, only that method's own leave-one-out is kept of it), then the
    /// figures of its grid once distributed.
    std::vector<class_summary> classes;
    std::vector<season_figures> figures;  // per class
    season_figures basin;                 // all classes, weighted by their share of the basin
    /// Each station with a value against its own other years.
    std::vector<station_history> histories;
    std::size_t year_before = no_survey;  // the survey of the same day a year before
    bool distributed = false;             // its grids are made and its figures known
};

/// One survey's class grids, at hand while the season's outputs write it
/// (one survey at a time, in date order).
struct season_grids {
    std::size_t index = 0;                           // of the survey in season_model::surveys
    std::vector<real_grid> grids;                    // per class
    std::vector<std::vector<std::uint8_t>> reached;  // per class and cell: a station reaches it
};

/// The one method of the season, as chosen.
struct season_method {
    method kind = method::legacy;
    bool pooled = false;  // chosen by auto: the least pooled leave-one-out error
    /// Pooled over every survey and class (choose_pooled): the RMSE of
    /// `kind`, the nested estimate of the choice's error (the choice made
    /// again without each station), the rows (a station of a class) they
    /// rest on, and each method's RMSE over them (per method of
    /// method_table).
    double rmse = std::numeric_limits<double>::quiet_NaN();
    double nested_rmse = std::numeric_limits<double>::quiet_NaN();
    int n = 0;
    /// auto against the legacy weighting: its RMSE over the same rows, and
    /// whether the gain is within the noise of the comparison.
    bool against_legacy = false;
    double legacy_rmse = std::numeric_limits<double>::quiet_NaN();
    bool gain_within_noise = true;
    std::vector<double> method_rmse;
};

/// The season: its surveys in date order, on one grid with the same classes.
struct season_model {
    /// The project as read once: the event and watershed files.
    const run_state* project = nullptr;
    survey v;  // the watershed as the report knows it; class names of the first survey
    std::vector<season_survey> surveys;
    method_choice choice;  // asked for
    season_method method;  // of every survey and class
    /// Per class: its share of the basin's land (1 / classes without
    /// fractions or areas), the weights of the basin's figures.
    std::vector<double> class_weights;
    /// What changed between surveys that may not be snow.
    std::vector<std::string> warnings;
    /// The season's files as season.txt lists them, from its outputs.
    std::vector<std::string> files;
};

/// Distributes every survey of the season (the snow-course files
/// snow1\yyyymmdd_crs.pt2, or those of `dates`) with the method of
/// `choice` (auto: one method for the season, of least pooled leave-one-out
/// error) and writes snow1\season.
void write_season(const std::filesystem::path& work_dir, io_system& out, const std::vector<std::string>& dates,
                  method_choice choice = {});

/// The season's method as the pictures name it: "idw for every survey and
/// class, of least pooled leave-one-out error".
std::string season_method_text(const season_model& m);

/// The basin's index against the history in the folder of the survey `s`
/// has read (the files snow1\yyyymmdd_crs.pt2 of other years on the same
/// calendar day, as the season matches them), for the single survey's
/// report: "1 April 1983: 152 % of median, 14 stations", and what it rests
/// on; empty when no station has a known history.
std::string survey_median_line(const std::filesystem::path& work_dir, const run_state& s, const survey& v);

}  // namespace dpx
