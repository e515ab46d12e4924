// EnSim text file layer: header line functions and header records, the r2c
// grid writer and the snow-course (pt2) point file reader.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "event.h"
#include "recio.h"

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
// Line functions

/// Working lengths of keyword lines: a line and the rest after its keyword,
/// and a keyword or a value word.
constexpr std::size_t header_line_length = 4096;
constexpr std::size_t header_word_length = 128;

/// The first `keyword_length` characters of `keyword` without trailing
/// blanks: the text a keyword table's names are compared with.
std::string_view keyword_text(std::string_view keyword, int keyword_length);

/// Prepares a line read from a keyword file, of which only the first `used`
/// characters may be other than blanks: tabs become blanks and the text
/// moves left over its leading blanks. When it then starts with ':', splits
/// it into the lower-cased `keyword` and the `rest` (left-adjusted and
/// trimmed, a part of `line`) and returns the keyword's trimmed length; for
/// any other line returns 0, with `rest` empty and `keyword` as it was.
int take_keyword_line(std::string& line, std::size_t used, std::string& keyword, std::string_view& rest);

/// Splits `line` into its first word and the rest (left-adjusted); a first
/// word in double quotes loses them. `word` and `rest` keep the lengths they
/// have (blank-padded or cut). Returns 0 for a blank line, 1 for a single
/// item, 2 for an item and a rest.
int split_line(std::string_view line, std::string& word, std::string& rest);

/// A line's first word and rest as split_line makes them, without copying
/// the line: the word, as a `word` of header_word_length characters would
/// hold it but without its trailing blanks, in a buffer of its own; the
/// rest, left-adjusted and trimmed, as a part of the line (it may hold
/// tabs).
class line_head {
public:
    line_head() = default;
    line_head(const line_head&) = delete;
    line_head& operator=(const line_head&) = delete;

    std::string_view word() const { return {buffer_.data(), word_length_}; }
    std::string_view rest() const { return rest_; }

private:
    friend int split_line(std::string_view line, line_head& head);
    std::array<char, header_word_length> buffer_;
    std::size_t word_length_ = 0;
    std::string_view rest_;
};

/// split_line into `head`; the same results.
int split_line(std::string_view line, line_head& head);

/// Replaces every tab up to the trimmed length by a blank; true if any was.
bool tabs_to_blanks(std::string& text);
/// As tabs_to_blanks(text), for a text that holds only blanks past `used`.
bool tabs_to_blanks(std::string& text, std::size_t used);

/// Lower-cases A-Z up to the trimmed length; true if any character changed.
bool to_lower_case(std::string& text);

/// True when every character up to the trimmed length is a digit, '+', '-'
/// or '.'; true for a blank text.
bool is_numeric_text(std::string_view text);

/// True when the projection, lower-cased, reads "latlong".
bool is_latlong(const coord_sys& coords);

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
};

/// What the writer reads from the shared state.
struct r2c_output {
    r2c_out_header header;
    real_grid outarray;  // ycount x xcount
    int weight_power = 2;
};

/// Writes the header (frame_no = 0 and class_no = 0) or one data block of
/// the r2c file fln(n) on `unit`.
void write_r2c(io_system& io, const file_name_table& fln, const r2c_output& out, int unit, int n, int no_frames,
               int no_classes, int frame_no, int class_no, int format_index);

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
};

/// Reads the snow-course file fln(35) on unit 265 into `table` and `values`.
/// `classcount`: the watershed's class count; `rad_influence`: echoed.
void read_pt2(io_system& io, event_state& ev, int classcount, float rad_influence, station_table& table,
              pt2_values& values);

}  // namespace dpx
