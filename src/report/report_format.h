// How the report writes its figures and texts: numbers, summary lines,
// CSV fields, and the summary's blocks.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "report/report.h"

namespace dpx {

struct survey_model;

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

/// A figure, or nothing when it is no number (an empty CSV field).
inline std::string fixed_or_empty(double v, int decimals)
{
    return std::isfinite(v) ? fixed(v, decimals) : std::string();
}

inline std::string percent(long long part, long long whole)
{
    return whole > 0 ? fixed(100.0 * static_cast<double>(part) / static_cast<double>(whole), 1) + " %" : "-";
}

/// The warnings' block of a text: "Warnings: none", or the heading and a
/// line for each.
inline void append_warnings(std::vector<std::string>& lines, const std::vector<std::string>& warnings)
{
    if (warnings.empty()) {
        lines.push_back("Warnings: none");
        return;
    }
    lines.push_back("Warnings");
    for (const std::string& w : warnings) lines.push_back("  " + w);
}

/// Writes `lines` to `file` on `unit` and prints them on the console.
void write_and_print(io_system& io, int unit, const std::string& file, const std::vector<std::string>& lines);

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

/// The summary's lines of the methods' table, and the method to use as
/// the survey's model decided it (note_class).
std::vector<std::string> method_lines(const method_comparison& mc, const loo_result& auto_nested,
                                      const method_advice& advice);

/// The summary's lines under the methods' table: the variogram of each
/// kriging method, the elevation trend of detrended_idw and the trend a
/// drift method chose, for the methods
/// prepared on the class; distances in km, or in cells on a grid of
/// neither UTM nor LatLong (`unit`, that of the methods' plane).
std::vector<std::string> model_lines(const method_comparison& mc, plane_unit unit);

/// The summary, line by line, as it is printed and written: the survey's
/// model set out as text, every decision taken from it.
std::vector<std::string> summary_lines(const survey_model& m);

}  // namespace dpx
