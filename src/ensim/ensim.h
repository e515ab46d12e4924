// EnSim text file layer: header line functions and header records, the r2c
// grid writer and the snow-course (pt2) point file reader.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_numbers.h"
#include "event/event.h"
#include "lines/lines.h"
#include "recio/recio.h"

namespace dpx {

// ---------------------------------------------------------------------------
// Header records

struct attribute_info {
    std::string name = std::string(64, ' ');
    std::string units = std::string(16, ' ');
    int number = 0;
    zeroed_array<float> values;  // xcount * ycount, element (row-1)*xcount + col
};

/// Largest number of attribute entries a header keeps; a header that
/// declares more stops with a message naming the count.
constexpr int max_attributes = 1000;

struct ensim_header {
    std::vector<attribute_info> attributes;  // grows with each :AttributeName, up to max_attributes
    int attribute_count = 0;
    int file_format = 0;  // 0 ascii, 1 binary
    std::string file_type = std::string(8, ' ');
    std::string application = std::string(32, ' ');
    std::string written_by = std::string(32, ' ');
    std::string creation_date = std::string(32, ' ');
    std::string data_type = std::string(32, ' ');
    std::string version = std::string(16, ' ');
    std::string name = std::string(64, ' ');
};

struct coord_sys {
    std::string projection = std::string(12, ' ');
    std::string ellipsoid = std::string(12, ' ');
    int zone = 0;
};

struct r2c_header {
    ensim_header ensim;
    coord_sys coords;
    int xcount = 0;
    int ycount = 0;
    float xdelta = 0;
    float ydelta = 0;
    float xorigin = 0;
    float yorigin = 0;
    float angle = 0;
    float unitconversion = 0;
    std::string surveydate = std::string(32, ' ');
    std::string surveytime = std::string(32, ' ');
};

struct shd_header {
    r2c_header r2c;
    float nominalgridsize_al = 0;
    float contourinterval = 0;
    float elevconversion = 0;
    int classcount = 0;
    int numriverclasses = 0;
    int totalnumofgrids = 0;
    int numgridsinbasin = 0;
    int debuggridno = 0;
    std::string sourcefilename = std::string(128, ' ');
};

// ---------------------------------------------------------------------------
// r2c header functions

/// True when the projection, lower-cased and without the blanks after it,
/// reads "latlong": the one test of a LatLong grid (the grid model's
/// coordinate_kind_of builds on it).
bool is_latlong(std::string_view projection);
inline bool is_latlong(const coord_sys& coords) { return is_latlong(coords.projection); }

/// True when the trimmed name ends in r2c, in any case.
bool is_r2c_name(std::string_view file_name);

/// Sets the initial header values.
void init_shd_header(shd_header& header);

/// Takes one generic r2c keyword line into `header`. `keyword`: lower-case,
/// with its colon. Returns 1 when taken, 0 for a keyword that is no r2c
/// keyword, -1 when the value is missing or refused (after its message).
int parse_r2c_keyword(io_system& io, r2c_header& header, std::string_view keyword, int keyword_length,
                      std::string_view value_text);

// ---------------------------------------------------------------------------
// r2c grid writer

struct r2c_out_header {
    std::string writtenby = std::string(40, ' ');
    std::string name = std::string(40, ' ');
    std::string sourcefile = std::string(30, ' ');
    std::string projection = std::string(10, ' ');
    std::string ellipsoid = std::string(10, ' ');
    int zone = 0;
    float xorigin = 0;
    float yorigin = 0;
    float xdelta = 0;
    float ydelta = 0;
    int xcount = 0;
    int ycount = 0;
    float unitconversion = 0;
    float initheatdeficit = 0;
    std::string sample_date = std::string(10, ' ');
    std::string sample_time = std::string(10, ' ');
    int frame_year = 0;
    int frame_month = 0;
    int frame_day = 0;
    int frame_hour = 0;
    /// A comment line written before :EndHeader ("# ..."); none when empty.
    std::string comment;
};

/// What the writer reads from the shared state.
struct r2c_output {
    r2c_out_header header;
    real_grid outarray;  // ycount x xcount
    int weight_power = 2;
};

/// What one write_r2c call writes: the header or one data block, of which
/// file, and where the block stands among the file's frames or classes.
struct r2c_write {
    /// The unit written on and the slot of the file's name.
    numbered_file file;
    /// Frames of the file; 0 or 1 when it holds one grid per class.
    int frame_count = 0;
    /// Classes of the file (one :AttributeName line each).
    int class_count = 0;
    /// The frame the block is, from 1; 0 when it is no frame.
    int frame = 0;
    /// The class the block is, from 1; 0 when it is no class.
    int class_number = 0;
    /// The layout of the grid's rows (row_writer's index).
    int row_format = 1;

    /// No frame and no class: the call writes the header.
    bool header() const { return frame <= 0 && class_number <= 0; }
};

/// Writes the header or one data block of the r2c file `what.file`.
void write_r2c(io_system& io, const file_name_table& fln, const r2c_output& out, const r2c_write& what);

// ---------------------------------------------------------------------------
// Snow-course point file reader

struct station_table {
    int ng = 0;
    int classcount = 0;  // number of class columns of sta_swe
    std::vector<float> xsta;
    std::vector<float> ysta;
    std::vector<std::string> sta_name;  // 12 characters each
    std::vector<float> sta_radius;
    std::vector<float> sta_swe;  // station-major: (k-1)*classcount + (c-1)
    std::vector<float> sta_col;  // position in cell units
    std::vector<float> sta_row;
    /// Surveyed elevation, from a column named "elevation" past the class
    /// columns; not a number where the file gives none (may be empty when
    /// the table was not read from a file).
    std::vector<float> sta_elev;

    float& swe(int station, int cls)
    {
        return sta_swe[static_cast<std::size_t>(station - 1) * static_cast<std::size_t>(classcount) +
                       static_cast<std::size_t>(cls - 1)];
    }
    float swe(int station, int cls) const
    {
        return sta_swe[static_cast<std::size_t>(station - 1) * static_cast<std::size_t>(classcount) +
                       static_cast<std::size_t>(cls - 1)];
    }
};

/// Header values of the snow-course file beside the table.
struct pt2_values {
    int classcount_temp = 0;
    float unitconversion = 1.0f;   // when the file has no :UnitConversion line
    float initheatdeficit = 0.0f;  // when the file has no :InitHeatDeficit line
    /// The name each :AttributeName line gives its class column, in column
    /// order (the words after the column number); empty when it gives none.
    std::vector<std::string> class_names;
    /// The record the station list stopped at because it does not read as
    /// a station (0: the list ran to the end of the file).
    long long stopped_at_record = 0;
    /// The column of the stations' surveyed elevations, from 1 (0: none).
    int elevation_column = 0;
};

/// Reads the snow-course file fln(snow_course_slot) on snow_course_unit into `table` and `values`.
/// `classcount`: the watershed's class count; `rad_influence`: shown on the
/// console. A column declared ":AttributeName N elevation" (in any case)
/// with N above `classcount` gives the stations' surveyed elevations
/// (sta_elev); it is read, echoed and counted as every other column. The
/// echo of the class columns and the stations, for the information file,
/// goes to `echo`: none by default.
void read_pt2(io_system& io, event_state& ev, int classcount, float rad_influence, station_table& table,
              pt2_values& values, file_echo echo = {});

}  // namespace dpx
