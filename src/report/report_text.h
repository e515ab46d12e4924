// The report's texts: the survey as the report describes it, the figures
// as it writes them, the summary and the stations table.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "report.h"

namespace dpx {

/// The shortest text that reads back as `v`.
inline std::string shortest(float v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

inline std::string fixed(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    // a figure that rounds to zero shows no sign
    if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

/// A summary line: a label in a column of its own, then the text.
inline std::string field(std::string_view label, const std::string& text)
{
    std::string s = "  ";
    s += label;
    s.resize(std::max<std::size_t>(s.size() + 1, 28), ' ');
    return s + text;
}

inline std::string percent(long long part, long long whole)
{
    return whole > 0 ? fixed(100.0 * static_cast<double>(part) / static_cast<double>(whole), 1) + " %" : "-";
}

inline std::string csv_field(std::string_view s)
{
    if (s.find_first_of(",\"\n") == std::string_view::npos && (s.empty() || (s.front() != ' ' && s.back() != ' ')))
        return std::string(s);
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

/// What the reading of the project gives the report beyond dpx's state.
struct survey {
    std::string date;       // yyyy-mm-dd
    std::string long_date;  // 15 March 2019
    std::string result;     // the result file name as the event file gives it
    std::string folder;     // report folder, as the program names files
    std::vector<std::string> class_names;
    std::vector<std::uint8_t> basin;  // Rank above 0, per cell; empty without Rank
    long long basin_cells = 0;
    coordinate_system crs;
};

/// The summary, line by line, as it is printed and written.
std::vector<std::string> summary_lines(const run_state& s, const survey& v, const std::vector<class_summary>& classes,
                                       const std::vector<std::string>& warnings, const std::string& folder_shown);

/// Writes stations.csv: one row per station and class.
void write_stations_csv(io_system& io, int unit, const std::string& file, const run_state& s, const survey& v,
                        const std::vector<class_summary>& classes);

}  // namespace dpx
