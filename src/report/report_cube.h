// The report's NetCDF cubes, swe.nc and season.nc: a survey's class grids
// and figures as the cube takes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cube/swe_cube.h"
#include "report/survey_model.h"

namespace dpx {

/// The cube's grid for a watershed grid in the coordinate system `crs`:
/// the cells' centres, and the coordinate system as WKT and as
/// CF grid-mapping attributes (from GDAL and PROJ). Stops when PROJ does
/// not know the coordinate system, naming the file.
cube_grid report_cube_grid(const grid_geometry& g, const coordinate_system& crs, const std::string& shown_name);

/// The cube's description of the classes `class_names` distributed as
/// `choice` asks, titled `title`.
cube_description report_cube_description(const std::string& title, method_choice choice,
                                         const std::vector<std::string>& class_names);

/// The basin's figures of a class and of all classes, as the report has
/// them (no standard error or percent of median).
cube_series cube_class_series(const class_summary& c, const survey& v);
cube_series cube_total_series(const basin_total& t);

/// One survey of `date` (yyyy-mm-dd) as the cube takes it: its class
/// grids, the cells their stations reach and the classes weighted together
/// (weighted_total_grid), which the survey points into, and its figures.
cube_survey report_cube_survey(const std::string& date, const survey& v, const std::vector<class_summary>& summaries,
                               const std::vector<real_grid>& grids,
                               const std::vector<std::vector<std::uint8_t>>& reached, const real_grid& total);

}  // namespace dpx
