// The outputs of the report and of the season: each file (or each class's
// file) has a writer of its own, in a file of its own, and one table of them
// drives the report, its summary's file list and the usage text's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report/report_folder.h"
#include "report/report_parts.h"
#include "report/season_model.h"
#include "report/survey_model.h"

namespace dpx {

/// One class as write_report distributes it, for the outputs that write a
/// class at a time: its own copy of the grids, so that a worker thread may
/// write it while the next class is weighed.
struct class_grids {
    const class_summary* summary = nullptr;  // the class, in the model's classes
    real_grid grid;                          // the class grid
    std::vector<std::uint8_t> reached;       // per cell: a station reaches it
    real_grid sd;                            // kriging standard deviation, when kriged
    std::vector<std::uint8_t> all;           // every cell has a standard deviation
    std::vector<std::uint8_t> land;          // per cell: the class has land there; empty: not known
    bool kriged = false;
};

/// An output of the single-survey report: one file, or one per class.
/// A fresh writer serves one report; write_report calls begin, then
/// write_class for each class as it is distributed, then write once every
/// class is in the model and settled.
class survey_output {
public:
    virtual ~survey_output() = default;

    /// The file's name in the report folder; "classN.png" (N for the class's
    /// number) when the output writes one file per class.
    virtual std::string_view name() const = 0;
    /// What the file holds, in a few words, as the usage text lists it.
    virtual std::string_view description() const = 0;
    /// Whether the report has this output at all.
    virtual bool applies(const survey_model&) const { return true; }
    /// For one file for the survey: whether it is written, once every class
    /// is in the model (its name in the summary's file list too).
    virtual bool has_file(const survey_model&) const { return true; }
    /// For one file per class: whether class `c` gets one (its name in the
    /// summary's file list too).
    virtual bool has_class_file(const survey_model&, const class_summary&) const { return true; }
    /// True: write_class runs on a worker thread while the next class is
    /// weighed (the GDAL and Cairo outputs). It may then read only the
    /// model's survey, its stations and grid, the class it is given and the
    /// folder's names, and may not write through the record layer.
    virtual bool background() const { return false; }

    /// Before the first class.
    virtual void begin(const survey_model&, const report_folder&) {}
    /// Each class, as soon as it is distributed.
    virtual void write_class(const survey_model&, const class_grids&, const report_folder&) {}
    /// Once every class is in the model and its decisions are made.
    virtual void write(const survey_model&, report_folder&) {}
};

/// An output of the season view. A fresh writer serves one season:
/// write_season calls begin once every survey is read and the method
/// chosen, then write_survey for each survey in date order as soon as it
/// is distributed (its class grids are at hand only then), then write.
class season_output {
public:
    virtual ~season_output() = default;

    /// The file's name in the season folder; "classN_season.png" (N for the
    /// class's number) when the output writes one file per class.
    virtual std::string_view name() const = 0;
    /// What the file holds, in a few words, as the usage text lists it.
    virtual std::string_view description() const = 0;
    /// Whether the season has this output at all.
    virtual bool applies(const season_model&) const { return true; }

    /// Before the first survey: the surveys' dates, stations, comparisons
    /// and histories, the method and the warnings so far are known.
    virtual void begin(const season_model&, report_folder&) {}
    /// Each survey, as soon as it is distributed: its figures are in the
    /// model (m.surveys[g.index]), and so are those of the surveys before.
    virtual void write_survey(const season_model&, const season_grids&, report_folder&) {}
    /// Once every survey is distributed.
    virtual void write(const season_model&, report_folder&) {}
};

/// A class as the GeoTIFFs' band descriptions name it: its name, and the
/// method its grid shows when that is not the legacy weighting.
std::string band_description(const class_summary& c);

/// The map of a class as classN.png draws it (classN_sd.png starts from it).
class_map survey_class_map(const survey_model& m, const class_grids& c);

/// " ± 4.2" after a map's basin mean: its standard error (to 0.1 mm below
/// 10 mm, to 1 mm above), where the method shown gives one; "" otherwise.
std::string basin_se_text(const class_summary& c);

/// The report's outputs, fresh for one report, in the order its summary
/// lists them.
std::vector<std::unique_ptr<survey_output>> survey_outputs();

/// The season's outputs, in the order season.txt lists them.
std::vector<std::unique_ptr<season_output>> season_outputs();

/// Whether an output's name stands for one file per class: it holds
/// "classN".
bool per_class(std::string_view name);

/// The file of class `c` of an output of one file per class: "classN.png"
/// gives "class3.png"; any other name stands as it is.
std::string class_file(std::string_view name, int c);

/// The summary's names of the files `outputs` write: a name as it stands,
/// and for one file per class "class1.png ... class4.png" when every one of
/// more than one class has one, otherwise each class's file.
std::vector<std::string> file_list(const survey_model& m, const std::vector<survey_output*>& outputs);

/// The season's names of the files `outputs` write: a name as it stands, and
/// for one file per class the range "class1_season.png ... classK_season.png"
/// of the season's K classes, even of one class.
std::vector<std::string> file_list(const season_model& m, const std::vector<season_output*>& outputs);

/// A file of the report or of the season as the usage text lists it.
struct output_file {
    std::string name;  // "classN.png" for one file per class
    std::string description;
};

/// The report's files and the season's, in the order their summaries list
/// them.
std::vector<output_file> report_files();
std::vector<output_file> season_files();

/// Whether this build writes the files drawn with Cairo or written with
/// GDAL: the maps, the plots and the GeoTIFFs.
inline constexpr bool report_graphics = DPX_REPORT_GRAPHICS;

/// Whether this build writes the NetCDF cubes, swe.nc and season.nc.
inline constexpr bool report_netcdf = DPX_REPORT_NETCDF;

/// The names of the report's files and of the season's drawn with Cairo or
/// written with GDAL ("classN.png" for one file per class), in the order of
/// the output list, whether this build writes them or not.
std::vector<std::string_view> graphic_report_files();
std::vector<std::string_view> graphic_season_files();

/// The names of the report's NetCDF cubes and of the season's, whether this
/// build writes them or not.
std::vector<std::string_view> cube_report_files();
std::vector<std::string_view> cube_season_files();

/// The report's files and the season's that this build does not write, in
/// the order of the output list: the graphic ones when it is built without
/// GDAL and Cairo, the cubes when it is built without netCDF.
std::vector<std::string_view> report_files_left_out();
std::vector<std::string_view> season_files_left_out();

/// The summary's lines that name `files`, left out of this build, and say
/// what the build was made without; none when `files` is empty.
std::vector<std::string> left_out_lines(const std::vector<std::string_view>& files);

}  // namespace dpx
