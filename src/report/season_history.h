// A survey against the folder's other years: which survey of another year
// stands for the same calendar day, each station's value against its own
// values there (their median and range), the snow-course index of a survey
// (percent of median), and the changes between surveys that may not be
// snow.
#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ensim/ensim.h"

namespace dpx {

/// Days a survey of another year may lie off the same month and day and
/// still stand for that calendar day.
inline constexpr int same_day_window = 7;

/// The values of other years a station needs on a calendar day for a
/// median or a range of its own.
inline constexpr int history_years = 5;

/// No survey: what the matching gives where none stands for a day.
inline constexpr std::size_t no_survey = static_cast<std::size_t>(-1);

/// A date yyyymmdd as the season reads it.
struct season_date {
    int year = 0, month = 0, day = 0;
    long days = 0;       // since 1970-01-01
    int water_year = 0;  // 1 October to 30 September, named by the year it ends in
};

/// Reads a date yyyymmdd (a calendar date).
season_date season_date_of(std::string_view yyyymmdd);

/// A date yyyymmdd as texts give it: "1 April 1983".
std::string long_date(std::string_view yyyymmdd);

/// A date yyyymmdd as tables give it: "1983-04-01".
std::string shown_date(std::string_view yyyymmdd);

/// A survey as the history reads it: its date and its stations (the same
/// station in two surveys is the one of the same name).
struct dated_stations {
    std::string date;  // yyyymmdd
    const station_table* stations = nullptr;
};

/// For survey `n` of `surveys` (in date order): the surveys of the other
/// years that stand for its calendar day, one per year at most, in date
/// order. For each other year the survey on the same month and day, else the
/// one nearest to it within same_day_window days (the earlier of two as
/// near); 29 February stands for 28 February in a year without it.
std::vector<std::size_t> same_day_surveys(std::span<const dated_stations> surveys, std::size_t n);

/// The survey that stands, as same_day_surveys matches them, for the same
/// calendar day a year before survey `n`; no_survey when none does.
std::size_t year_before(std::span<const dated_stations> surveys, std::size_t n);

/// A station's value in one class of a survey against its own values on
/// the same calendar day in the other years (same_day_surveys).
struct station_history {
    int station = 0;   // from 1, in the survey's station table
    int cls = 0;       // from 1
    double value = 0;  // mm
    int years = 0;     // other years with a value of the station for the class
    /// Of those values: not a number without any.
    double median = std::numeric_limits<double>::quiet_NaN();
    double least = std::numeric_limits<double>::quiet_NaN();
    double largest = std::numeric_limits<double>::quiet_NaN();

    /// It has the years a median and a range need (history_years).
    bool known() const { return years >= history_years; }
    /// 100 value / median, when known and the median is above 0; not a
    /// number otherwise.
    double percent() const;
};

/// Every station with a value (not below 0) in each class of survey `n`,
/// against its history; in the order of the stations, then the classes.
std::vector<station_history> station_histories(std::span<const dated_stations> surveys, std::size_t n);

/// The snow-course index of a survey: the sum of the values of the
/// stations with a known history over the sum of their medians.
struct median_index {
    int stations = 0;    // stations that count
    double values = 0;   // their values' sum, mm (weighted by class for the basin)
    double medians = 0;  // their medians' sum, mm (weighted alike)

    /// 100 values / medians; not a number without a station or with the
    /// medians' sum 0.
    double percent() const;
};

/// The index of class `cls` from a survey's histories.
median_index class_index(std::span<const station_history> histories, int cls);

/// The index over all classes: each class's sums weighted by `weights`
/// (per class, from class 1; the classes' shares of the basin), the
/// stations that count in any class counted once.
median_index basin_index(std::span<const station_history> histories, std::span<const double> weights);

/// What changed between the surveys (in date order) that may not be snow,
/// as warning lines; `histories[n]` holds station_histories of survey n.
///
/// Stations that a survey lost or gained since the one before. A station's
/// value that more than doubles from at least 50 mm since the survey before,
/// or that falls to 0 and rises again at the next survey, when the surveys
/// lie in one water year (1 October to 30 September). Across water years,
/// where the snow of one year says little of the next, the same only when
/// the value lies outside the range of the station's own values on the
/// same calendar day in its other years (a known history).
std::vector<std::string> season_warnings(std::span<const dated_stations> surveys,
                                         std::span<const std::vector<station_history>> histories);

}  // namespace dpx
