// The season as its outputs read it: every survey of the project
// distributed the same way, and what changed between them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "report/survey_model.h"

namespace dpx {

/// One survey of the season, distributed.
struct season_survey {
    std::string date;   // yyyymmdd
    std::string shown;  // yyyy-mm-dd
    /// Its fractions point into the watershed of the survey's run, gone once
    /// the survey is distributed: only whether they are known may be read.
    survey v;
    std::vector<class_summary> classes;
    std::vector<real_grid> grids;
    std::vector<std::vector<std::uint8_t>> reached;
    real_grid total_grid;  // the classes weighted together (weighted_total_grid)
    basin_total total;
    station_table stations;
    watershed_grid grid;
};

/// The season: its surveys in date order, on one grid with the same classes.
struct season_model {
    std::vector<season_survey> surveys;
    method_choice choice;  // the method asked for, as distribute_class takes it
    /// What changed between surveys that may not be snow.
    std::vector<std::string> warnings;
    /// The season's files as season.txt lists them, from its outputs.
    std::vector<std::string> files;
};

/// Distributes every survey of the season (the snow-course files
/// snow1\yyyymmdd_crs.pt2, or those of `dates`) with the method of
/// `choice` (as distribute_class takes it) and writes snow1\season.
void write_season(const std::filesystem::path& work_dir, io_system& out, const std::vector<std::string>& dates,
                  method_choice choice = {});

}  // namespace dpx
