// The report's figures beside the class grids: cells out of reach, the
// coordinate system, warnings.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include "report/report.h"

namespace dpx {

namespace {

// Supplies the report's checks and texts around the class grids. mark_reached tells a true zero
// from a cell no station reaches, and the counts made from it come back in the class summaries
// that station_warnings reads, so the classes must be distributed before the warnings are
// gathered. grid_coordinate_system turns the header's projection, ellipsoid and zone into an EPSG
// code or a PROJ string, comparing names trimmed and in upper case. readable_name makes valid
// UTF-8 of names from the input files, and report_folder_name derives the folder from the result's
// name.
std::string upper_trimmed(std::string_view s)
{
    s = trim_right(s);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

std::string trimmed_name(std::string_view name)
{
    return std::string(trim_right(name));
}

// Rounds as printf does, so 0.04 becomes "0.0"; station_warnings compares against that text to
// drop shares too small to show.
std::string one_decimal(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

}  // namespace

// A value other than 0 proves that a station reached the cell. A 0 may be an estimate of no snow
// or the lack of any estimate, so those cells are settled by the weights: one station with a
// weight other than 0 is enough.
void mark_reached(const weight_grid& weights, int ng, const real_grid& grid, std::vector<std::uint8_t>& reached)
{
    const std::size_t cells = grid.data.size();
    reached.assign(cells, 0);
    std::vector<std::size_t> zero;  // cells whose weights decide
    for (std::size_t c = 0; c < cells; ++c) {
        if (grid.data[c] != 0.0f)
            reached[c] = 1;
        else
            zero.push_back(c);
    }
    // Weights that do not fit this station count and grid cannot be indexed as below. The cells at
    // 0 then stay marked as unreached.
    if (ng <= 0 || weights.stations != ng || weights.data.size() < cells * static_cast<std::size_t>(ng)) return;
    for (int k = 1; k <= ng && !zero.empty(); ++k) {
        // The weights lie station after station, one value per cell: in a grid of 100 cells,
        // station 3 starts at index 200.
        const float* w = weights.data.data() + static_cast<std::size_t>(k - 1) * cells;
        // The undecided cells are packed to the front of the same list. `kept` never passes the
        // cell being read, so nothing unread is overwritten, and later stations look only at what
        // is left.
        std::size_t kept = 0;
        for (std::size_t c : zero) {
            if (w[c] != 0.0f)
                reached[c] = 1;
            else
                zero[kept++] = c;
        }
        zero.resize(kept);
    }
}

namespace {

struct ellipsoid_name {
    std::string_view name;  // as r2c headers give it, upper case
    std::string_view proj;  // PROJ's name of the ellipsoid
};

constexpr ellipsoid_name other_ellipsoids[] = {
    {"CLARKE1866", "clrk66"}, {"NAD27", "clrk66"},     {"CLARKE1880", "clrk80"},  {"BESSEL", "bessel"},
    {"INTERNATIONAL", "intl"}, {"HAYFORD", "intl"},    {"AIRY", "airy"},          {"KRASSOVSKY", "krass"},
    {"WGS72", "WGS72"},       {"GRS67", "GRS67"},      {"EVEREST", "evrst30"},    {"AUSTRALIAN", "aust_SA"},
};

/// PROJ's name of an ellipsoid other than WGS84, NAD83 and GRS80; empty when
/// it is not known. A name cut to the header's width matches its start.
std::string_view proj_ellipsoid(const std::string& name)
{
    // The ten-character minimum keeps short fragments from matching: "INTERNATIO" finds
    // INTERNATIONAL, while "CLARKE18", which would fit two entries, finds none.
    for (const ellipsoid_name& e : other_ellipsoids)
        if (e.name == name || (name.size() >= 10 && e.name.starts_with(name))) return e.proj;
    return {};
}

}  // namespace

// At most one of `epsg` and `proj` is set, and neither when the header's system cannot be named.
// `label` is filled on every path, with the reason after "none:" in that last case.
coordinate_system grid_coordinate_system(std::string_view projection, std::string_view ellipsoid, int zone)
{
    coordinate_system c;
    const std::string proj = upper_trimmed(projection);
    const std::string ell = upper_trimmed(ellipsoid);
    const bool nad83 = ell == "NAD83" || ell == "GRS80";
    const bool wgs84 = ell == "WGS84";
    const coordinate_kind kind = coordinate_kind_of(projection);
    if (kind == coordinate_kind::utm) {
        const std::string z = std::to_string(zone);
        if (zone < 1 || zone > 60) {
            c.label = "none: UTM zone " + z + " is not a zone from 1 to 60";
        } else if (nad83 && zone <= 23) {
            // Zone 10 gives 26910. This numbering is used up to zone 23; a higher zone on the same
            // ellipsoid goes on to the PROJ string below, with GRS80.
            c.epsg = 26900 + zone;
            c.label = "EPSG:" + std::to_string(c.epsg) + " (NAD83 / UTM zone " + z + "N)";
        } else if (wgs84) {
            c.epsg = 32600 + zone;
            c.label = "EPSG:" + std::to_string(c.epsg) + " (WGS 84 / UTM zone " + z + "N)";
        } else {
            // NAD83 and GRS80 are not in the table of other ellipsoids, so they are named here
            // directly; otherwise zones 24 to 60 would end as an unknown ellipsoid.
            const std::string_view e = nad83 ? std::string_view("GRS80") : proj_ellipsoid(ell);
            if (e.empty()) {
                c.label = "none: the ellipsoid \"" + ell + "\" is not one the report knows";
            } else {
                c.proj = "+proj=utm +zone=" + z + " +ellps=" + std::string(e) + " +units=m +no_defs";
                c.label = "PROJ " + c.proj;
            }
        }
    } else if (kind == coordinate_kind::latlong) {
        if (wgs84) {
            c.epsg = 4326;
            c.label = "EPSG:4326 (WGS 84, longitude and latitude)";
        } else if (nad83) {
            c.epsg = 4269;
            c.label = "EPSG:4269 (NAD83, longitude and latitude)";
        } else if (const std::string_view e = proj_ellipsoid(ell); !e.empty()) {
            c.proj = "+proj=longlat +ellps=" + std::string(e) + " +no_defs";
            c.label = "PROJ " + c.proj;
        } else {
            c.label = "none: the ellipsoid \"" + ell + "\" is not one the report knows";
        }
    } else {
        c.label = "none: the projection \"" + proj + "\" is not UTM or LatLong";
    }
    return c;
}

// Each check adds its own sentences, in the order the report lists them. Stations and classes are
// numbered from 1 in the texts and in swe(), while the station arrays are indexed from 0.
std::vector<std::string> station_warnings(const run_state& run, const std::vector<class_summary>& classes,
                                          long long basin_cells, std::string_view stopped_text)
{
    std::vector<std::string> w;
    const station_table& st = run.stations;
    const watershed_grid& g = run.grid;

    if (run.name_from_argument) {
        const event_record& e = run.ev.event;
        char event_date[64];
        // Written without dashes to match the form of the argument: 2024, 4, 1 becomes "20240401".
        std::snprintf(event_date, sizeof event_date, "%04d%02d%02d", e.year, e.month, e.day);
        // The report is of the survey chosen; dpx's result keeps the event
        // file's date as its :SampleTime, the model's start.
        if (run.date_argument != event_date)
            w.push_back("the date argument " + run.date_argument + " is not the event file's date " + event_date +
                        ": the report is of the survey of " + run.date_argument +
                        ", while dpx's result carries the event file's date as its :SampleTime, which the model "
                        "reads as its start");
    }

    if (run.pt2.stopped_at_record > 0)
        w.push_back("the snow-course file's station list ends at its record " +
                    std::to_string(run.pt2.stopped_at_record) + ", which does not read as a station: \"" +
                    readable_name(trim_right(stopped_text)) + "\"; the records after it are not read");
    if (st.ng == 0) w.push_back("the snow-course file has no stations: every class grid is 0");

    for (int k = 1; k <= st.ng; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        const float col = st.sta_col[i];
        const float row = st.sta_row[i];
        // Handled apart because a NaN would fail each distance test below and the station would go
        // unmentioned.
        if (!std::isfinite(col) || !std::isfinite(row)) {
            w.push_back("station \"" + trimmed_name(st.sta_name[i]) +
                        "\" has a position that is no number: it is left off the maps");
            continue;
        }
        if (g.contains(col, row)) continue;
        std::string where;
        // Adds one edge to the text when the distance is above 0. A station can be past two edges
        // at once, a corner, and the parts are then joined by "and".
        auto beyond = [&](double by, const char* edge) {
            if (!(by > 0)) return;
            where += where.empty() ? ", " : " and ";
            where += one_decimal(by) + " cells beyond its " + edge + " edge";
        };
        // Positions are in cells, with the grid running from 1 to its count plus 1. With 50
        // columns the east edge is at 51, so a column of 53.5 lies 2.5 cells beyond it.
        beyond(1.0 - col, "west");
        beyond(col - (g.xcount + 1.0), "east");
        beyond(1.0 - row, "south");
        beyond(row - (g.ycount + 1.0), "north");
        if (!where.empty())
            w.push_back("station \"" + trimmed_name(st.sta_name[i]) + "\" lies outside the grid" + where);
    }

    for (int a = 1; a <= st.ng; ++a)
        for (int b = a + 1; b <= st.ng; ++b) {
            const auto i = static_cast<std::size_t>(a - 1);
            const auto j = static_cast<std::size_t>(b - 1);
            // Only exactly equal coordinates count. The pairs are taken one by one, so three
            // stations at one spot give three warnings.
            if (st.xsta[i] == st.xsta[j] && st.ysta[i] == st.ysta[j]) {
                char pos[96];
                std::snprintf(pos, sizeof pos, "(%.1f, %.1f)", static_cast<double>(st.xsta[i]),
                              static_cast<double>(st.ysta[i]));
                w.push_back("stations \"" + trimmed_name(st.sta_name[i]) + "\" and \"" + trimmed_name(st.sta_name[j]) +
                            "\" stand at the same position " + pos);
            }
        }

    // The name field keeps 12 characters: names that differ only past them
    // are read as one.
    std::vector<bool> told(static_cast<std::size_t>(std::max(st.ng, 0)), false);
    for (int a = 1; a <= st.ng; ++a) {
        const auto i = static_cast<std::size_t>(a - 1);
        // A station already listed under an earlier one of the same name is passed over, so each
        // shared name is told once, with all its numbers.
        if (told[i]) continue;
        const std::string name = trimmed_name(st.sta_name[i]);
        std::vector<int> same{a};
        for (int b = a + 1; b <= st.ng; ++b) {
            const auto j = static_cast<std::size_t>(b - 1);
            if (!told[j] && trimmed_name(st.sta_name[j]) == name) {
                same.push_back(b);
                told[j] = true;
            }
        }
        if (same.size() < 2) continue;
        std::string numbers;
        // Joins the numbers as a sentence would: 2, 5 and 7 become "2, 5 and 7", and two numbers
        // get just the "and".
        for (std::size_t k = 0; k < same.size(); ++k)
            numbers += (k == 0 ? "" : k + 1 == same.size() ? " and " : ", ") + std::to_string(same[k]);
        w.push_back("stations " + numbers + " have the same name \"" + name +
                    "\" as read (the snow-course file keeps 12 characters of a name): the maps and stations.csv "
                    "tell them apart by their number");
    }

    const int columns = run.pt2.classcount_temp;
    const int classcount = g.classcount;
    // With 3 columns for 5 classes the text names "classes 4 to 5"; with 4 columns it names "class
    // 5" alone.
    if (st.ng > 0 && columns > 0 && columns < classcount) {
        const std::string first = std::to_string(columns + 1);
        const std::string span = columns + 1 == classcount ? "class " + first
                                                           : "classes " + first + " to " + std::to_string(classcount);
        w.push_back("the snow-course file gives " + std::to_string(columns) + " value" + (columns == 1 ? "" : "s") +
                    " per station for the watershed's " + std::to_string(classcount) + " classes: " + span +
                    " of every station (all " + std::to_string(st.ng) + ") take its class " + std::to_string(columns) +
                    " value");
    }
    // A column of surveyed elevations after the classes' is used, not extra.
    const int elevations = run.pt2.elevation_column > classcount ? 1 : 0;
    if (columns - elevations > classcount) {
        // With 8 columns, one of them elevations, and 5 classes, 7 values are left to compare and
        // 2 are reported as not used.
        const int unused = columns - elevations - classcount;
        w.push_back("the snow-course file gives " + std::to_string(columns - elevations) + " values per station" +
                    (elevations ? " besides the surveyed elevations" : "") + " but the watershed has " +
                    std::to_string(classcount) + (classcount == 1 ? " class" : " classes") + ": " +
                    (unused == 1 ? "one is" : std::to_string(unused) + " are") + " not used");
    }

    for (const class_summary& c : classes) {
        // Without stations the warning near the top already covers every class, so it is not
        // repeated for each.
        if (c.with_value > 0 || st.ng == 0) continue;
        std::string s = "class " + std::to_string(c.number) + " (" + c.name + "): no station has a value";
        if (st.ng == 1)
            s += "; its one station's value " + one_decimal(st.swe(1, c.number)) + " fills the whole grid";
        else
            s += "; its grid is 0 everywhere";
        w.push_back(s);
    }

    // A trend on elevation is held at the stations' range beyond it: the
    // cells there rest on the nearest station's elevation, not on the trend.
    for (const class_summary& c : classes) {
        const auto& b = c.beyond;
        // Needs a method that uses elevation and a known station range, with at least one cell
        // outside it.
        if (!needs_elevation(c.shown) || !b.known || b.cells <= 0 || b.below + b.above == 0) continue;
        // Measured by the class's land where areas are known, else by cell count. An area of 20
        // below and 5 above out of 200 gives 12.5 %.
        const double share = b.area > 0 ? 100.0 * (b.area_below + b.area_above) / b.area
                                        : 100.0 * static_cast<double>(b.below + b.above) / static_cast<double>(b.cells);
        if (one_decimal(share) == "0.0") continue;  // none of the class's land lies there
        w.push_back("class " + std::to_string(c.number) + " (" + c.name + "): " + std::string(method_name(c.shown)) +
                    " is shown over " + one_decimal(share) + " % of the class's " + (b.area > 0 ? "area" : "cells") +
                    " that lies below or above every station (" + one_decimal(b.lowest) + " to " +
                    one_decimal(b.highest) + " m); there its elevation trend is held at the nearest station's "
                    "elevation, not carried on");
    }

    // Cells no station reaches hold 0 mm in dpx's result, which reads as
    // "no snow" there.
    const long long grid_cells = static_cast<long long>(g.xcount) * g.ycount;
    for (const class_summary& c : classes) {
        // Both numbers switch together, so basin cells are never set against the whole grid: 30
        // unreached of 400 basin cells reads 7.5 %.
        const long long left = basin_cells > 0 ? c.unreached_basin : c.unreached;
        const long long of = basin_cells > 0 ? basin_cells : grid_cells;
        // A class without values was already reported above as a whole, so its unreached cells are
        // not told again.
        if (left <= 0 || c.with_value == 0 || of <= 0) continue;
        w.push_back("class " + std::to_string(c.number) + " (" + c.name + "): " + std::to_string(left) + " of " +
                    std::to_string(of) + (basin_cells > 0 ? " basin cells (" : " cells of the grid (") +
                    one_decimal(100.0 * static_cast<double>(left) / static_cast<double>(of)) +
                    " %) are beyond every station's reach and have no estimate; the r2c result holds 0 mm there");
    }
    return w;
}

std::string report_folder_name(std::string_view result_name)
{
    std::string name(trim_right(result_name));
    const std::size_t sep = name.find_last_of("\\/");
    const std::size_t start = sep == std::string::npos ? 0 : sep + 1;
    // The dot must come after the first character of the last path part. "run.1/swe" therefore
    // keeps its folder's dot and becomes "run.1/swe_report", "swe.r2c" becomes "swe_report", and a
    // name that starts with its only dot is kept whole.
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > start) name.resize(dot);
    return name + "_report";
}

namespace {

/// Length of the UTF-8 sequence that starts at `t[i]`, 0 when none does
/// (a stray byte, an overlong form, a surrogate, past U+10FFFF, or cut off
/// by the end of the text).
std::size_t utf8_sequence(std::string_view t, std::size_t i)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    // Lead bytes C0 and C1 could only begin overlong forms, so the range starts at C2. Bytes from
    // 80 to BF cannot start a character and end in the 0 below.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // These narrower second-byte limits shut out the overlong forms after E0 and F0, the
        // surrogates after ED and the values past U+10FFFF after F4.
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Has to come before the bytes after the first are read, or a sequence cut off at the end
    // would be read past the text.
    if (i + n > t.size()) return 0;
    if (b(i + 1) < low || b(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}

// Takes a byte from 0x80 up, since a lower one would come out as an overlong form. 0xE9 becomes C3
// A9.
void append_latin1(std::string& out, unsigned char c)
{
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
}

}  // namespace

// Tries the readings in order: whole UTF-8, UTF-8 with its last character cut, Latin-1, and last
// UTF-8 with replacements. An empty name comes back empty.
std::string readable_name(std::string_view raw)
{
    // Valid UTF-8 as it stands, or cut inside its last character by the
    // name field: the whole characters.
    std::size_t i = 0;
    while (i < raw.size()) {
        const std::size_t n = utf8_sequence(raw, i);
        if (n == 0) break;
        i += n;
    }
    if (i == raw.size()) return std::string(raw);
    // `i` stands on the first byte that starts no whole character. It counts as a cut only if the
    // text ends too soon for that lead byte and what follows are continuation bytes: "Caf" and a
    // lone C3 gives "Caf".
    const bool cut_at_end = [&] {
        const auto lead = static_cast<unsigned char>(raw[i]);
        if (lead < 0xC2 || lead > 0xF4) return false;
        const std::size_t want = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (raw.size() - i >= want) return false;
        for (std::size_t k = i + 1; k < raw.size(); ++k)
            if ((static_cast<unsigned char>(raw[k]) & 0xC0) != 0x80) return false;
        return true;
    }();
    if (cut_at_end) return std::string(raw.substr(0, i));

    // Latin-1 (a Windows program's text), unless it would make control
    // characters; then each byte that fits no character becomes U+FFFD.
    const bool latin1 = std::none_of(raw.begin(), raw.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c >= 0x80 && c <= 0x9F;
    });
    std::string out;
    // Starts again from the first byte, not from `i`, so that one reading holds for the whole
    // name.
    for (std::size_t k = 0; k < raw.size();) {
        const auto c = static_cast<unsigned char>(raw[k]);
        if (latin1) {
            if (c < 0x80)
                out += static_cast<char>(c);
            else
                append_latin1(out, c);
            ++k;
            continue;
        }
        const std::size_t n = utf8_sequence(raw, k);
        // Moving on by a single byte lets the next valid character be found again, so one bad byte
        // costs one U+FFFD and leaves its neighbours whole.
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++k;
        } else {
            out.append(raw.substr(k, n));
            k += n;
        }
    }
    return out;
}

}  // namespace dpx
