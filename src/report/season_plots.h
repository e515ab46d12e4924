// The season's pictures: the basin's snow by survey with its band, the
// percent of median and the share stations reach; and a map per survey of
// each class on one colour scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "report/report.h"

namespace dpx {

/// One line of the season chart: a value per survey, NaN where unknown.
struct season_series {
    std::string name;
    std::vector<double> values;
    /// Per survey, the standard error of the value: a band of 2 standard
    /// errors either side where it is a number; empty or NaN: no band.
    std::vector<double> se;
    bool basin = false;  // the basin over all classes: drawn bold
};

/// The season chart: the basin's SWE by survey date, a line per class and
/// one for the basin; the basin's percent of median; the share of the
/// basin stations reach and the number of stations.
struct season_chart {
    std::string title;
    std::string subtitle;            // names the method
    std::vector<std::string> dates;  // yyyy-mm-dd, in order
    std::vector<int> station_counts;
    std::vector<season_series> series;
    std::vector<double> percent_of_median;  // per survey, NaN where not known
    std::vector<double> reached_percent;    // per survey, NaN where not known
};

/// Draws the chart as a PNG; stops with a message naming `shown_name` on
/// failure.
void draw_season_chart(const season_chart& chart, const std::filesystem::path& path, const std::string& shown_name);

/// Of labels centred at `centre` (in order) each `width` wide, those to
/// write: from the first on, each that lies within `left` … `right` and
/// keeps `gap` from the one written before it. No two overlap.
std::vector<std::size_t> thinned_labels(std::span<const double> centre, std::span<const double> width, double gap,
                                        double left, double right);

/// Whether survey `i` of `dates` (yyyy-mm-dd, in order) joins the one
/// before it on the chart: both in one water year (1 October to 30
/// September), or every water year has one survey at most (a survey a year).
bool joins_previous(const std::vector<std::string>& dates, std::size_t i);

/// The surveys (of `count`) the small multiples show: every one up to
/// `most`, else `most` spread evenly from the first to the last.
std::vector<std::size_t> panel_surveys(std::size_t count, std::size_t most);

/// The most surveys the small multiples show.
inline constexpr std::size_t most_panels = 40;

/// The size of the small multiples' panels, in whole pixels, and how many
/// stand in a row.
struct panel_layout {
    int width = 0, height = 0;
    std::size_t per_row = 1;
};

/// The panels for `panels` maps of `grid`: cells of their true shape (on
/// LatLong at the grid's middle latitude), at most 300 pixels on the long
/// side, smaller with many panels.
panel_layout small_multiples_layout(const grid_geometry& grid, std::size_t panels);

/// A panel's pixels: each the value of the cell under its centre, in
/// steps of a panel unit (0 … panel_top_step, the values above the unit's
/// range held at its top), or panel_unreached where no station reaches the
/// cell.
inline constexpr std::uint16_t panel_top_step = 65000;
inline constexpr std::uint16_t panel_unreached = 65535;

/// Samples a class grid into a panel of `layout`, in steps of `unit` mm;
/// raises `largest` to the panel's largest step.
void sample_panel(const grid_geometry& grid, const real_grid& values, const std::vector<std::uint8_t>& reached,
                  double unit, const panel_layout& layout, std::vector<std::uint16_t>& panel, std::uint16_t& largest);

/// A map per survey of one class, side by side, on one colour scale.
struct small_multiples {
    const grid_geometry* grid = nullptr;
    const std::vector<std::uint8_t>* basin = nullptr;  // per cell, or null without Rank
    const std::vector<std::uint8_t>* land = nullptr;   // per cell: the class has land there; null: everywhere
    int cls = 0;
    std::string title;
    std::string subtitle;
    double unit = 1;             // mm of a step of the panels
    std::uint16_t top_step = 1;  // the step at the ramp's top colour: the largest
    panel_layout layout;
    std::vector<std::string> dates;                         // per panel
    std::vector<const std::vector<std::uint16_t>*> panels;  // per panel, sample_panel's
    std::vector<const station_table*> stations;             // per panel
};

/// Draws the maps as one PNG; stops with a message naming `shown_name` on
/// failure.
void draw_small_multiples(const small_multiples& m, const std::filesystem::path& path, const std::string& shown_name);

}  // namespace dpx
