// Snow-course point file (pt2) reader: the station table with one snow water
// equivalent per land-cover class, and the two header values the result grid
// carries.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ensim/ensim.h"
#include "event/event.h"
#include "lines/lines.h"
#include "recio/recio.h"
#include "common/file_numbers.h"

namespace dpx {

namespace {


/// Stations the table has room for before it first grows.
constexpr std::size_t initial_station_capacity = 256;

constexpr std::string_view names_failure = "**Allocation failed for area12 in dpxa 238**";
constexpr std::string_view coords_failure = "**Allocation failed in dpx 242**";

constexpr std::string_view notice_block[] = {
    "NOTICE:",
    "This program no longer reads the .dpx or .crs files",
    "Please convert the event file to version 9.3",
    "and convert the snow1\\yymmdd.dpx file and ",
    "                snow1\\yyyymmdd.crs  file to the ",
    // "yyymmdd": the system's own text, kept as written
    "                snow1\\yyymmdd_crs.pt2 file and",
    "run the dpx.exe program.  Use the file names",
    "snow1\\yyyymmdd_crs.pt2  and",
    "snow1\\yyyymmdd_swe.r2c in the event file as per",
    // "tghe": the system's own text, kept as written
    "example in tghe current manual",
    "Sorry for the inconvenience  14/07/06  QZ",
};

/// Makes room for `n` elements in `v`; stops with `failure` when the room
/// cannot be had.
template <class T>
void reserve_or_stop(std::vector<T>& v, std::size_t n, std::string_view failure)
{
    if (!try_reserve(v, n)) stop(failure);
}

/// Gives every array of the table room for `stations` stations.
void reserve_stations(station_table& table, std::size_t stations)
{
    const auto columns = static_cast<std::size_t>(table.classcount);
    if (columns != 0 && !array_fits(stations, sizeof(float) * columns)) stop(names_failure);
    reserve_or_stop(table.sta_name, stations, names_failure);
    reserve_or_stop(table.sta_swe, stations * columns, names_failure);
    reserve_or_stop(table.ysta, stations, coords_failure);
    reserve_or_stop(table.xsta, stations, coords_failure);
    reserve_or_stop(table.sta_radius, stations, coords_failure);
    reserve_or_stop(table.sta_elev, stations, coords_failure);
}

bool starts_with(std::string_view line, std::string_view keyword)
{
    return line.substr(0, keyword.size()) == keyword;
}

/// The name an ":AttributeName" line gives its column: what follows the
/// keyword and the column number, blanks and enclosing quotes removed.
std::string column_name(std::string_view line)
{
    auto trim = [](std::string_view t) {
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
        return t;
    };
    std::string_view rest = trim(line.substr(std::string_view(":AttributeName").size()));
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits > 0 && (digits == rest.size() || rest[digits] == ' ' || rest[digits] == '\t'))
        rest = trim(rest.substr(digits));
    if (rest.size() >= 2 && (rest.front() == '"' || rest.front() == '\'') && rest.back() == rest.front())
        rest = trim(rest.substr(1, rest.size() - 2));
    return std::string(rest);
}

/// The column number an ":AttributeName" line gives; 0 when it gives none.
int column_number(std::string_view line)
{
    std::string_view rest = line.substr(std::string_view(":AttributeName").size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    int n = 0;
    std::size_t digits = 0;
    for (; digits < rest.size() && digits < 6 && rest[digits] >= '0' && rest[digits] <= '9'; ++digits)
        n = n * 10 + (rest[digits] - '0');
    return digits > 0 ? n : 0;
}

/// Elevations below this are no survey's: a code for a missing value.
constexpr float lowest_elevation = -500.0f;

/// Characters of a line looked at when searching for station records
/// after one that cannot be read; a station's line is far shorter.
constexpr std::size_t longest_station_line = 65536;

/// The stop text for station record `record` of the snow-course file.
std::string record_stop(int record, std::string_view file, std::string_view what)
{
    return "Program aborted in dpx: station record " + std::to_string(record) + " of " + std::string(file) + " " +
           std::string(what);
}

/// Whether a line after the first line of a station record that could not
/// be read (`records` further lines taken by the failed read) reads, on its
/// own, as a station record: x, y, a name and `columns` values. Leaves the
/// file read to its end.
bool station_records_follow(io_system& io, int records, std::size_t columns)
{
    for (int k = 0; k < records; ++k) io.backspace(snow_course_unit);
    std::string line(longest_station_line, ' ');
    std::size_t used = line.size();
    float x = 0;
    float y = 0;
    std::string name(12, ' ');
    std::vector<float> values(columns);
    for (;;) {
        if (io.read_line(snow_course_unit, line, used, on_fail::report) != io_ok) return false;
        if (io.read_free_text(std::string_view(line).substr(0, used), {x, y, name, std::span<float>(values)},
                              on_fail::report) == io_ok &&
            !io.last_free_read().ended_by_slash)
            return true;
    }
}

/// Stops when a value of station record `record` is not a finite number: an
/// infinity or a NaN would spread over the grid as if it were snow.
void check_finite(int record, std::string_view file, float x, float y, std::span<const float> values,
                  int elevation_column)
{
    bool finite = std::isfinite(x) && std::isfinite(y);
    for (std::size_t k = 0; k < values.size(); ++k)
        if (static_cast<int>(k) + 1 != elevation_column) finite = finite && std::isfinite(values[k]);
    if (!finite)
        stop(record_stop(record, file,
                         "holds a value that is not a finite number; write a missing value as a negative number"));
    if (elevation_column > 0 && !std::isfinite(values[static_cast<std::size_t>(elevation_column - 1)]))
        stop(record_stop(record, file,
                         "holds an elevation that is not a finite number; write a missing elevation as -9999"));
}

}  // namespace

void read_pt2(io_system& io, event_state& ev, int classcount, float rad_influence, station_table& table,
              pt2_values& values, file_echo echo)
{
    const std::string& name = ev.fln(snow_course_slot);
    const std::string_view shown_name = trim_right(name);

    if (!io.exists(shown_name)) {
        io.print({"Attempting to open the file "});
        io.print({std::string_view(name).substr(0, 60)});
        io.print({"but it is not found (in this location)"});
        io.print({});
        for (std::string_view line : notice_block) io.print({line});
        io.print({});
        stop("Program aborted in dpx @ 94");
    }

    const int open_status = io.open(snow_course_unit, name, "unknown", on_fail::report);
    if (open_status != io_ok) {
        io.print({"fln(35)=", name, "  ios=", open_status});
        io.print({});
        stop("Program dpx aborted @ 88");
    }
    io.print({"Opened file name 35 ", std::string_view(name).substr(0, 40)});

    get_filetype(ev, snow_course_slot);
    io.print({});
    io.print({"filetype=", ev.filetype});
    io.print({});
    values = pt2_values{};  // no class columns yet; 1.0 and 0.0 unless the header says otherwise

    if (!text_equal(ev.filetype, "pt2")) {
        io.print({"Old formats no longer accepted."});
        io.print({"Please create a pt2 format file"});
        io.print({});
        stop("Program aborted in dpx @ 323");
    }

    // Header: only the first 60 columns count, and a keyword only in column 1
    // with its exact case.
    std::string line(72, ' ');
    std::string header_text(60, ' ');  // a header record's first 60 columns
    std::size_t used = 0;              // of them, past which they hold only blanks
    std::string keyword(20, ' ');
    int elevation_column = 0;  // of the surveyed elevations, from 1; 0: none
    const std::string attribute_label(20, ' ');  // stands ahead of each class count echoed
    do {
        // As the layout (a60) reads a line: its 60 columns, then blanks.
        const int status = io.read_line(snow_course_unit, header_text, used, on_fail::report);
        if (status < 0) stop_failure("snow-course file " + std::string(shown_name) + " ends before :EndHeader");
        if (status > 0)
            stop_failure("snow-course file " + std::string(shown_name) + ": header line cannot be read (status " +
                         std::to_string(status) + ")");
        std::copy(header_text.begin(), header_text.end(), line.begin());
        io.print({line});
        if (line[0] != ':') continue;  // a comment, or any other text
        if (starts_with(line, ":UnitConversion")) {
            io.read_free_text(line, {keyword, values.unitconversion});
        } else if (starts_with(line, ":InitHeatDeficit")) {
            io.read_free_text(line, {keyword, values.initheatdeficit});
        } else if (starts_with(line, ":AttributeName")) {
            ++values.classcount_temp;
            values.class_names.push_back(column_name(line));
            const int number = column_number(line);
            if (equal_nocase(values.class_names.back(), "elevation")) {
                // Elevations (m) in a class column would be distributed as
                // that class's snow (mm).
                const int column = number > 0 ? number : values.classcount_temp;
                if (column <= classcount)
                    stop("Program aborted in dpx: the snow-course file " + std::string(shown_name) +
                         " declares its elevation column as column " + std::to_string(column) + ", but the watershed's " +
                         std::to_string(classcount) +
                         " classes take columns 1 to " + std::to_string(classcount) +
                         "; the elevation column must follow every class column");
                elevation_column = number;
            }
            echo.write_free(info_unit, {attribute_label, values.classcount_temp});
            io.print({attribute_label, values.classcount_temp});
        }
    } while (!starts_with(line, ":EndHeader"));

    io.print({"par file rad_influence=", rad_influence});
    io.print({"classcount_temp =", values.classcount_temp});
    echo.write_free(info_unit, {"# classes found =", values.classcount_temp});
    echo.write_free(info_unit, {"# classcount in shd file = ", classcount});

    const int columns_read = values.classcount_temp;
    if (columns_read == 0 && classcount > 0)
        stop_failure("snow-course file " + std::string(shown_name) +
                     " has no :AttributeName line, so none of the watershed's " + std::to_string(classcount) +
                     " classes has a column");

    // The table: classcount columns; it grows as stations are read.
    table = station_table{};
    table.classcount = std::max(classcount, 0);
    const auto columns = static_cast<std::size_t>(table.classcount);
    std::size_t capacity = initial_station_capacity;
    reserve_stations(table, capacity);

    std::vector<float> record_values;
    if (!try_create(record_values, static_cast<std::size_t>(columns_read), 0.0f)) stop(names_failure);
    const std::size_t columns_kept = std::min(columns, record_values.size());
    if (elevation_column > columns_read) elevation_column = 0;
    values.elevation_column = elevation_column;

    // Stations: x, y, name, then one value per announced class column.
    float x = 0;
    float y = 0;
    std::string station_name(12, ' ');
    int status = io_ok;
    int ng = 0;
    for (;;) {
        // Each record starts from a fresh station: an item it leaves out (an
        // empty item, or everything after a slash) is 0, or a blank name,
        // never the value of the station before.
        x = 0;
        y = 0;
        station_name.assign(station_name.size(), ' ');
        std::fill(record_values.begin(), record_values.end(), 0.0f);
        status = io.read_free(snow_course_unit, {x, y, station_name, std::span<float>(record_values)}, on_fail::report);
        if (status != io_ok) {
            if (status > 0) {
                values.stopped_at_record = io.last_read_record();
                if (station_records_follow(io, io.last_free_read().records, record_values.size()))
                    stop(record_stop(ng + 1, shown_name, "cannot be read, and station records follow it"));
            }
            break;
        }
        const io_system::free_read_extent& extent = io.last_free_read();
        if (extent.records > 0 && extent.items_left)
            stop(record_stop(ng + 1, shown_name,
                             "has fewer values than its " + std::to_string(columns_read) +
                                 " columns; it ran onto the next line"));
        check_finite(ng + 1, shown_name, x, y, record_values, elevation_column);
        ++ng;
        if (table.xsta.size() == capacity) {
            capacity *= 2;
            reserve_stations(table, capacity);
        }
        table.xsta.push_back(x);
        table.ysta.push_back(y);
        table.sta_name.push_back(station_name);
        table.sta_radius.push_back(-1.0f);
        float elevation = std::numeric_limits<float>::quiet_NaN();
        if (elevation_column > 0) {
            const float e = record_values[static_cast<std::size_t>(elevation_column - 1)];
            if (e >= lowest_elevation) elevation = e;  // a number, and no missing-value code
        }
        table.sta_elev.push_back(elevation);
        table.sta_swe.insert(table.sta_swe.end(), record_values.begin(), record_values.begin() + columns_kept);
        // "classs": the system's own text, kept as written
        echo.write_free(info_unit, {"classs #", ng});
        if (classcount > columns_read) {
            // Classes the file has no column for repeat its last column.
            table.sta_swe.insert(table.sta_swe.end(), columns - columns_kept, record_values.back());
            const std::span<const float> row(table.sta_swe.data() + (table.sta_swe.size() - columns), columns);
            echo.write_free(info_unit, {x, y, station_name, -1.0f, row});
        }
    }
    table.ng = ng;

    if (!try_create(table.sta_col, static_cast<std::size_t>(ng), 0.0f)) stop(names_failure);
    if (!try_create(table.sta_row, static_cast<std::size_t>(ng), 0.0f)) stop(names_failure);

    echo.write_free(info_unit, {"ios=", status, "       ", ng});
}

}  // namespace dpx
