// The unit numbers and file-name table slots a run uses, by name. Every
// subsystem that opens, writes or reads a numbered unit, or looks up a file
// name in the table, takes its number from here.
#pragma once

namespace dpx {

// ---------------------------------------------------------------------------
// Units

/// Formatted records on unit 6 go to the console.
constexpr int console_records_unit = 6;
/// The watershed file (r2c).
constexpr int watershed_unit = 31;
/// The information file dpx_info.txt: echoes, station cells and weights.
constexpr int info_unit = 51;
/// weight.chk, opened empty and kept.
constexpr int weight_check_unit = 65;
/// Where the event reader writes that the event file cannot be opened. No
/// step opens it, so its record goes to the file the record layer gives an
/// unopened unit (fort.63).
constexpr int event_open_error_unit = 63;
/// The event reader's and the r2c writer's diagnostic records. No step opens
/// it, so its records go to the file the record layer gives an unopened
/// unit (fort.98).
constexpr int message_unit = 98;
/// The event file; after it is read, the scratch file of the sample time.
constexpr int event_unit = 99;
/// The snow-course file (pt2).
constexpr int snow_course_unit = 265;
/// The result grid (r2c).
constexpr int result_unit = 266;
/// snow_course_locations.xyz.
constexpr int locations_unit = 999;

// dpx-report's files, in its report folder or the season's.

/// report.txt.
constexpr int report_summary_unit = 71;
/// The report's tables: stations.csv, methods.csv, basin.csv, one at a time.
constexpr int report_table_unit = 72;
/// The season's files: season.csv, season.txt, one at a time.
constexpr int season_file_unit = 73;
/// The snow-course file read again, for the text of the record its station
/// list stopped at.
constexpr int reread_unit = 74;

// ---------------------------------------------------------------------------
// Slots of the file-name table

/// :basinfilename, the watershed file.
constexpr int watershed_slot = 1;
/// :snowcoursefile, the snow-course file.
constexpr int snow_course_slot = 35;
/// :griddedinitsnowweq, the result grid.
constexpr int result_slot = 36;
/// The event file itself.
constexpr int event_slot = 99;

/// A file a step opens: the unit it is connected to and the slot of its
/// name in the file-name table.
struct numbered_file {
    int unit = 0;
    int slot = 0;
};

}  // namespace dpx
