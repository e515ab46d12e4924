// The season's pictures: the basin's snow by survey, and a map per survey
// of each class on one colour scale.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "report/report.h"

namespace dpx {

/// One line of the season chart: a value per survey, NaN where unknown.
struct season_series {
    std::string name;
    std::vector<double> values;
    bool basin = false;  // the basin over all classes: drawn bold
};

/// The basin's SWE by survey date: one line per class and one for the
/// basin, with the number of stations of each survey.
struct season_chart {
    std::string title;
    std::vector<std::string> dates;  // yyyy-mm-dd, in order
    std::vector<int> station_counts;
    std::vector<season_series> series;
};

/// Draws the chart as a PNG; stops with a message naming `shown_name` on
/// failure.
void draw_season_chart(const season_chart& chart, const std::filesystem::path& path, const std::string& shown_name);

/// A map per survey of one class, side by side, on one colour scale from
/// 0 to the class's largest value over the season.
struct small_multiples {
    const watershed_grid* grid = nullptr;
    const std::vector<std::uint8_t>* basin = nullptr;  // per cell, or null without Rank
    int cls = 0;
    std::string title;
    std::vector<std::string> dates;
    std::vector<const real_grid*> values;                      // per survey
    std::vector<const std::vector<std::uint8_t>*> reached;     // per survey
    std::vector<const station_table*> stations;                // per survey
};

/// Draws the maps as one PNG; stops with a message naming `shown_name` on
/// failure.
void draw_small_multiples(const small_multiples& m, const std::filesystem::path& path, const std::string& shown_name);

}  // namespace dpx
