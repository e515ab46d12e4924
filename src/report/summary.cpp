// The summary of a survey report: the survey, each class's figures and
// cross-validation, and the warnings, as the survey's model decided them.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "common/file_numbers.h"
#include "common/version.h"
#include "report/report_output.h"
#include "report/survey_model.h"

namespace dpx {

namespace {

/// A large whole number with blanks between groups of three digits.
std::string thousands(double v)
{
    // The digits are taken from the absolute value so that the grouping below does not count a
    // minus sign. The sign is added only if something other than 0 is left after rounding: -0.3
    // gives "0", not "-0".
    const std::string digits = fixed(std::fabs(v), 0);
    std::string grouped = v < 0 && digits != "0" ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A blank goes before a digit when the number of digits from it to the end is a multiple
        // of 3. For 1234567 that is at i = 1 (6 left) and i = 4 (3 left), giving "1 234 567". The
        // test i > 0 keeps "123" from starting with a blank.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ' ';
        grouped += digits[i];
    }
    return grouped;
}

/// `text` in lines of at most 92 characters after a blank, broken at blanks.
std::vector<std::string> wrapped(const std::string& text)
{
    constexpr std::size_t width = 92;
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        // With no further blank, find gives npos, which min turns into the end of the text, so the
        // last word is taken whole.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        // The 1 is the blank that would join the word to the line. A word longer than the width is
        // not split: it gets a line of its own, which then exceeds the limit. The test for an
        // empty line keeps such a word from pushing out a blank line first.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(" " + line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        // Steps over the blank. After the last word this is past the end of the text, which ends
        // the loop.
        at = end + 1;
    }
    if (!line.empty()) lines.push_back(" " + line);
    return lines;
}

/// Where to look: the stations of the largest leave-one-out residuals, and
/// the one that makes most of the error, as the class's notes name them.
std::vector<std::string> residual_lines(const station_table& st, const class_summary& c)
{
    std::vector<std::string> out;
    const auto name = [&](int k) { return std::string(trim_right(st.sta_name[static_cast<std::size_t>(k - 1)])); };
    for (std::size_t i = 0; i < c.largest_residuals.size(); ++i) {
        // largest_residuals holds station numbers from 1, not positions, and is printed in the
        // order given. Each must have an estimate, since the estimate is read without a check.
        const int k = c.largest_residuals[i];
        const float estimate = c.cv.estimate[static_cast<std::size_t>(k - 1)];
        const double residual = static_cast<double>(estimate) - st.swe(k, c.number);
        // Only the first line carries the label; the others pass an empty one, so they read as a
        // continuation of it.
        out.push_back(field(i == 0 ? "  largest residuals" : "",
                            std::to_string(k) + " " + name(k) + ": observed " + fixed(st.swe(k, c.number), 1) +
                                ", estimate " + fixed(estimate, 1) + ", residual " + fixed(residual, 1) + " mm"));
    }
    // Station numbers start at 1, so 0 means that no station dominates. dominant_share is a
    // fraction of 1.
    if (c.dominant_station > 0)
        out.push_back(field("", "station " + std::to_string(c.dominant_station) + " " + name(c.dominant_station) +
                                    " makes " + fixed(100.0 * c.dominant_share, 0) +
                                    " % of the squared error: check its value and position first"));
    return out;
}

}  // namespace

// Turns the model into text from top to bottom: the survey and its inputs, the basin's total, a
// block per class, then warnings, files and the notes that explain the terms. The figures are
// decided before this, and little more than units and ratios is worked out here. It returns the
// lines and writes nothing itself. m.run must point to the run, and m.files must already be
// filled, since it also decides which notes appear.
std::vector<std::string> summary_lines(const survey_model& m)
{
    const run_state& s = *m.run;
    const survey& v = m.v;
    const std::vector<class_summary>& classes = m.classes;
    const basin_total& total = m.total;
    const watershed_grid& g = s.grid;
    // Widened before multiplying, so that a large grid does not overflow: 50000 x 50000 is 2.5
    // billion, more than a 32-bit int holds.
    const long long cells = static_cast<long long>(g.xcount) * g.ycount;
    const plane_unit unit = method_plane_unit(s);
    std::vector<std::string> out;
    out.push_back("Survey report of " + v.long_date + " (" + v.date + ")");
    out.push_back(field("written by", "dpx-report " + std::string(program_version)));
    out.push_back(field("result file", v.result + " (as dpx writes it)"));
    out.push_back(field("watershed", std::string(trim_right(s.ev.fln(watershed_slot))) + ": " +
                  std::to_string(g.xcount) + " x " + std::to_string(g.ycount) + " cells of " + shortest(g.xdelta) +
                  " x " + shortest(g.ydelta) + ", " +
                  std::string(trim_right(s.shd.r2c.coords.projection)) + " " +
                  std::string(trim_right(s.shd.r2c.coords.ellipsoid)) +
                  (g.utm() ? " zone " + std::to_string(s.shd.r2c.coords.zone) : "")));
    out.push_back(field("coordinates", v.crs.label));
    // An empty v.basin means that the watershed file has no Rank. The class blocks below test the
    // same thing to choose between the words "grid" and "basin".
    if (!v.basin.empty())
        out.push_back(field("basin", std::to_string(v.basin_cells) + " cells with Rank above 0"));
    else
        out.push_back(field("basin", "the watershed file has no Rank attribute"));
    out.push_back(field("snow course", std::string(trim_right(s.ev.fln(snow_course_slot))) + ": " +
                                           std::to_string(s.stations.ng) +
                                           (s.stations.ng == 1 ? " station" : " stations")));
    const std::string legacy_weighting = "inverse distance to the power " + std::to_string(s.out.weight_power);
    // With one_method every class is described by the first one's method, so this case must be set
    // only when the classes share it. With per_class each block names its own.
    switch (m.weighting) {
    case weighting_shown::legacy:
        out.push_back(field("weighting", legacy_weighting + ", as dpx weights"));
        break;
    case weighting_shown::one_method:
        out.push_back(field("weighting", std::string(method_name(classes.front().shown)) + " (" +
                                             std::string(method_description(classes.front().shown)) + "), as dpx --method " +
                                             std::string(method_name(classes.front().shown)) + " weighs"));
        break;
    case weighting_shown::per_class:
        out.push_back(field("weighting", "per class, see below"));
        break;
    }
    // Both are needed: auto was asked for, and it had a choice to report. The line gives the
    // nested error, where the choice is made again without each station, rather than the error the
    // choice itself was based on.
    if (m.method.automatic && m.choice.given) {
        const pooled_choice& c = m.choice;
        std::string line = std::string(method_name(c.chosen)) +
                           ", chosen by auto over the classes together; nested leave-one-out RMSE " +
                           fixed(c.nested_rmse, 1) + " mm over " + std::to_string(c.n) + " values of " +
                           std::to_string(c.stations) + (c.stations == 1 ? " station" : " stations");
        // No comparison is added when legacy itself was chosen, as it would be set against itself.
        if (c.against_legacy && c.chosen != method::legacy)
            line += ", against " + fixed(c.legacy_rmse, 1) + " mm for the legacy weighting" +
                    (c.gain_within_noise ? ", a gain within the noise of the comparison" : "");
        out.push_back(field("method choice", line));
    }
    // The totals are read only in the known case; each of the others says why there is no figure.
    // The switch has no default, so a new state needs a case here, or the line silently goes
    // missing.
    switch (m.basin_state) {
    case basin_snow::known: {
        // One flag governs both ± parts and the line on the standard error, so the volume's error
        // is taken to be known whenever the SWE's is.
        const bool se = std::isfinite(total.swe_se_mm);
        out.push_back(field("basin SWE", fixed(total.swe_mm, 1) + (se ? " \u00b1 " + fixed(total.swe_se_mm, 1) : "") +
                                             " mm, " + thousands(total.volume_m3) +
                                             (se ? " \u00b1 " + thousands(total.volume_se_m3) : "") +
                                             " m\u00b3 of water, over the " + fixed(100.0 * total.coverage, 1) +
                                             " % of the basin's land-cover area that stations reach"));
        if (se) {
            // the methods of the classes that make the total
            std::string methods;
            for (const class_summary& c : classes) {
                const std::string name(method_name(c.shown));
                // Lists each method once, and only for classes that add area to the total. The
                // blank in front and the comma behind make the search match whole names: with "a,
                // bc" collected, the text searched is " a, bc,", where " c," is not found although
                // "bc" ends in c.
                if (c.reached_area > 0 && (" " + methods + ",").find(" " + name + ",") == std::string::npos)
                    methods += (methods.empty() ? "" : ", ") + name;
            }
            out.push_back(field("standard error", "of " + methods +
                                                      " in each class, the classes' added as fully correlated errors: "
                                                      "they share their stations"));
        }
        out.push_back(field("cell areas", v.area_source));
        break;
    }
    case basin_snow::no_fractions:
        out.push_back(field("basin SWE", "not known: the watershed file gives no land-cover fractions per cell"));
        break;
    case basin_snow::no_cell_areas:
        out.push_back(field("basin SWE", "not known: the cell areas are " + v.area_source));
        break;
    case basin_snow::not_reached:
        out.push_back(field("basin SWE", "not known: no station reaches the basin"));
        break;
    }
    if (!m.median_line.empty()) out.push_back(field("percent of median", m.median_line));

    for (const class_summary& c : classes) {
        out.push_back("");
        out.push_back("Class " + std::to_string(c.number) + ": " + c.name);
        out.push_back(field("stations with a value", std::to_string(c.with_value) + " of " + std::to_string(s.stations.ng)));
        // When names_method is false neither line is written. Otherwise the line tells which dpx
        // run gives the same grid, and legacy is worded apart because dpx writes it without a
        // --method option.
        if (c.names_method && c.shown == method::legacy)
            out.push_back(field("grid, map and GeoTIFF", "legacy (" + legacy_weighting + ", as dpx writes it)"));
        else if (c.names_method)
            out.push_back(field("grid, map and GeoTIFF", std::string(method_name(c.shown)) + " (as dpx --method " +
                                                             std::string(method_name(c.shown)) + " writes it)"));
        out.push_back(field("grid (mm)", "least " + fixed(c.least, 1) + ", mean " + fixed(c.mean, 1) + ", largest " +
                                                   fixed(c.largest, 1)));
        const float r = c.radius;
        // The cut-off lies 2 cells beyond the radius. Lengths in km are added only when the grid
        // gives a cell size in metres: a radius of 10 cells of 500 m gives a cut-off of 12 cells,
        // shown as 5.0 and 6.0 km.
        if (c.shows_radius)
            out.push_back(field("radius of influence", fixed(r, 1) + " cells, cut-off " + fixed(r + 2.0f, 1) + " cells" +
                          (g.nominalgridsize_al > 0 ? " (" + fixed(r * g.nominalgridsize_al / 1000.0, 1) + " and " +
                                                          fixed((r + 2.0f) * g.nominalgridsize_al / 1000.0, 1) + " km)"
                                                    : "")));
        const std::string cells_reached = std::to_string(c.basin_reached) + " " + (v.basin.empty() ? "grid" : "basin") +
                                          " cells stations reach";
        // the mean's standard error where the method shown gives one
        const std::string mean_se = std::isfinite(c.basin_se) ? " \u00b1 " + fixed(c.basin_se, 1) +
                                                                    " (standard error by " +
                                                                    std::string(method_name(c.shown)) + ")"
                                                              : "";
        // Without land areas the mean is over cells and no volume can be given. Over land the text
        // adds the area in km² and the water in m³. A mean that is not finite means there is
        // nothing to average, and the message then tells unreached land from a class with no land
        // in the basin at all.
        if (!c.mean_over_land)
            out.push_back(field("basin (mm)", std::isfinite(c.basin_mean)
                                                  ? "mean " + fixed(c.basin_mean, 1) + mean_se + " over the " + cells_reached
                                                  : std::string("no estimate: no station reaches the basin")));
        else if (std::isfinite(c.basin_mean))
            out.push_back(field("basin (mm)", "mean " + fixed(c.basin_mean, 1) + mean_se + " over the class's " +
                                                  fixed(c.reached_area / 1e6, 2) + " km\u00b2 in the " + cells_reached +
                                                  ", " + thousands(c.volume) +
                                                  (std::isfinite(c.volume_se) ? " \u00b1 " + thousands(c.volume_se) : "") +
                                                  " m\u00b3"));
        else
            out.push_back(field("basin (mm)", c.class_area > 0
                                                  ? "no estimate: no station reaches the class's land in the basin"
                                                  : std::string("no estimate: the class has no land in the basin")));
        // Left out when no cell lies below or above the stations, so the line appears only where
        // the estimate goes outside the heights observed.
        if (c.beyond.known && (c.beyond.below > 0 || c.beyond.above > 0)) {
            const auto& b = c.beyond;
            const auto share = [&](long long n, double area) {
                std::string t = percent(n, b.cells) + " of the " + (v.basin.empty() ? "grid's" : "basin's") + " cells";
                // The cells' share is always given, the area's only when there is an area, which
                // also keeps the division from a zero. The cell count comes first because it needs
                // no land cover.
                if (b.area > 0) t += " (" + fixed(100.0 * area / b.area, 1) + " % of the class's area)";
                return t;
            };
            out.push_back(field("beyond the stations", share(b.below, b.area_below) + " below the lowest station (" +
                                                           fixed(b.lowest, 0) + " m), " + share(b.above, b.area_above) +
                                                           " above the highest (" + fixed(b.highest, 0) + " m)"));
        }
        std::string reach = field("cells no station reaches", std::to_string(c.unreached)) + " of " +
                            std::to_string(cells) + " (" + percent(c.unreached, cells) + ")";
        // The second count is given only with Rank; without it there is no basin to count apart
        // from the grid.
        if (!v.basin.empty())
            reach += "; in the basin " + std::to_string(c.unreached_basin) + " of " + std::to_string(v.basin_cells) +
                     " (" + percent(c.unreached_basin, v.basin_cells) + ")";
        out.push_back(reach);
        const cross_validation& cv = c.cv;
        if (!cv.done) {
            out.push_back(field("leave-one-out", "no cross-validation: fewer than 2 stations have a value"));
            // Ends the class's block: everything below reads cross-validation results, so a line
            // that must appear for every class belongs above this point.
            continue;
        }
        // Of the method the grid shows: the legacy weighting leaves a station
        // out of the others' reach, another method may fail to estimate it.
        if (c.shown == method::legacy)
            out.push_back(field("leave-one-out", "n " + std::to_string(cv.n) + ", not reached " + std::to_string(cv.not_reached)));
        else
            out.push_back(field("leave-one-out", std::string(method_name(c.shown)) + ": n " + std::to_string(cv.n) +
                                                     ", not estimated " + std::to_string(cv.not_reached)));
        // Cross-validation ran but estimated no station, so there are no errors, skill or
        // residuals to show.
        if (cv.n == 0) continue;
        out.push_back(field("  estimate", "RMSE " + fixed(cv.rmse, 1) + ", MAE " + fixed(cv.mae, 1) + ", bias " +
                                                 fixed(cv.bias, 1) + " mm"));
        out.push_back(field("  mean of the others", "RMSE " + fixed(cv.base_rmse, 1) + ", MAE " + fixed(cv.base_mae, 1) +
                                                           ", bias " + fixed(cv.base_bias, 1) + " mm"));
        // The skill is the part of the baseline's error that the method removes: an RMSE of 30
        // against 40 for the mean of the others gives 1 - 30 / 40 = 0.25. A baseline error of 0
        // would divide by zero, so a dash and the reason stand there instead.
        out.push_back(field("  skill", (cv.base_rmse > 0 ? fixed(1.0 - cv.rmse / cv.base_rmse, 2) + " (1 - RMSE / RMSE of the mean)"
                                                          : std::string("- (every station has the same value)"))));
        for (const std::string& line : residual_lines(s.stations, c)) out.push_back(line);
        for (const std::string& line : method_lines(c.methods, c.auto_nested, c.advice)) out.push_back(line);
        // Stands after the method comparison, so that the reader does not take a skill of 0 with
        // two stations as a judgement on the method.
        if (c.skill_by_construction)
            out.push_back(field("", "with two stations each is estimated from the other alone, as is the mean of the "
                                    "others: the skill is 0 by construction"));
        for (const std::string& line : model_lines(c.methods, unit)) out.push_back(line);
        for (const std::string& line : calibration_lines(c.methods, s.stations, c.number)) out.push_back(line);
    }

    out.push_back("");
    append_warnings(out, m.warnings);
    out.push_back("");
    std::string files;
    for (const std::string& name : m.files) files += (files.empty() ? "" : ", ") + name;
    out.push_back("Report in " + m.folder_shown + "/: " + files);
    for (const std::string& line : left_out_lines(report_files_left_out())) out.push_back(line);
    // These notes are fixed text and must follow the code: the sign of the residual is set in
    // residual_lines, and the skill is worked out in the class block above.
    out.push_back("(bias and residuals are estimate - observed; the mean of the others is the baseline)");
    out.push_back("(skill: 1 = perfect, 0 = no better than the mean of the other stations, below 0 = worse)");
    out.push_back("(auto, nested: auto's choice of one method for every class made again without each station,");
    out.push_back(" and that method's leave-one-out estimate scored there: what choosing by leave-one-out is worth;");
    out.push_back(" auto prefers kriging with elevation, then the other methods that model more, unless another method's");
    out.push_back(" error is lower by more than a standard error of the stations' paired differences; a gain is");
    out.push_back(" within the noise when it is less than two such standard errors)");
    // The remaining notes explain the columns of basin.csv, so they end here when that file is not
    // among those listed.
    if (std::find(m.files.begin(), m.files.end(), "basin.csv") == m.files.end()) return out;
    // One class averaged over its land is enough for the wording with areas and volumes.
    const bool over_land = std::any_of(classes.begin(), classes.end(), [](const class_summary& c) { return c.mean_over_land; });
    out.push_back(std::string("(basin.csv: basin_cells counts the ") + (v.basin.empty() ? "grid's" : "basin's") +
                  " cells, basin_cells_reached those stations reach;");
    // Both branches continue the sentence opened in the line before and end in a semicolon,
    // because the text in se goes on from there and closes the parenthesis. An edit to one part
    // has to read on into the next in both versions.
    if (over_land) {
        out.push_back(" area_m2 is the class's land in them, each cell's area times its fraction of the class,");
        out.push_back(" area_reached_m2 the part stations reach, volume_m3 the water on it and mean_swe_mm");
        out.push_back(" 1000 volume_m3 / area_reached_m2; the basin row sums the classes' areas and volumes;");
    } else {
        out.push_back(" mean_swe_mm is the mean of the cells stations reach; the areas and the volume need the");
        out.push_back(" land-cover fractions and the cell areas;");
    }
    // Wrapped by code, unlike the notes above, because its length depends on over_land: the clause
    // on volume_se_m3 is there only when volumes are.
    const std::string se = std::string("method made the figures; se_mm is mean_swe_mm's standard error by block kriging of "
                                       "the class's mean over the same cells with the same weights") +
                           (over_land ? ", volume_se_m3 volume_m3's," : ",") +
                           " blank for a method that is not kriging; the basin row adds the classes' in proportion "
                           "to their areas, their errors taken as fully correlated: the classes share their "
                           "stations, so a gap between stations misleads them alike, and the sum bounds the error "
                           "of the total at any correlation)";
    for (const std::string& line : wrapped(se)) out.push_back(line);
    return out;
}

// Sends each line to the file and to the console in turn, so the two hold the same text in the
// same order. The unit is opened and closed here, so the caller must not be using it for another
// file; the console's unit is left open.
void write_and_print(io_system& io, int unit, const std::string& file, const std::vector<std::string>& lines)
{
    static const layout line_layout("(a)");
    io.open(unit, file, "unknown");
    for (const std::string& line : lines) {
        io.write(unit, line_layout, {line});
        io.write(console_records_unit, line_layout, {line});
    }
    io.close(unit);
}

}  // namespace dpx
