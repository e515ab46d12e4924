// season.txt: the season's summary, written and printed.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/file_numbers.h"
#include "report/report_output.h"

namespace dpx {

namespace {

/// How the season's method was chosen, and its pooled error.
std::string method_text(const season_model& m)
{
    // Builds one sentence piece by piece: the method's name first, then how it was chosen where
    // the season pooled a choice, then whichever errors are finite. A missing error drops its own
    // clause and leaves the rest readable.
    const season_method& sm = m.method;
    std::string t = std::string(method_name(sm.kind)) + " for every survey and class";
    if (sm.pooled) {
        t += ", of least leave-one-out error pooled over the season";
        if (std::isfinite(sm.rmse)) {
            t += " (RMSE " + fixed(sm.rmse, 1) + " mm over " + std::to_string(sm.n) + " station values";
            if (std::isfinite(sm.nested_rmse))
                t += "; nested, the choice made again without each station: " + fixed(sm.nested_rmse, 1) + " mm";
            // This clause needs three things at once: a method other than legacy, a comparison
            // with legacy, and a gain within the noise. With legacy chosen there is no gain to
            // speak of. The parenthesis opened with the RMSE closes after it, so a new clause
            // belongs before that.
            if (sm.kind != method::legacy && sm.against_legacy && sm.gain_within_noise)
                t += "; its gain over the legacy weighting's " + fixed(sm.legacy_rmse, 1) +
                     " mm is within the noise of the comparison";
            t += ")";
        } else {
            t += " (no station value to compare them on: the legacy weighting)";
        }
    } else if (std::isfinite(sm.rmse)) {
        // Here the method was not picked by pooling, so the error is reported without calling it
        // the least.
        t += " (leave-one-out RMSE pooled over the season " + fixed(sm.rmse, 1) + " mm, " + std::to_string(sm.n) +
             " station values)";
    }
    return t;
}

/// Each method's pooled RMSE, as compared.
std::string methods_text(const season_model& m)
{
    std::string t;
    // The index runs over method_table and method_rmse together, so both must keep the same order.
    // The second bound stops at a shorter or empty method_rmse. Methods without a finite error are
    // passed over, and the comma goes in only once something is written.
    for (std::size_t i = 0; i < method_count && i < m.method.method_rmse.size(); ++i)
        if (std::isfinite(m.method.method_rmse[i]))
            t += (t.empty() ? "" : ", ") + std::string(method_table[i].name) + " " + fixed(m.method.method_rmse[i], 1);
    // Empty when no method has an error; write then leaves out the whole "pooled RMSE" line.
    return t.empty() ? t : t + " mm";
}

/// A survey's line: its index, the basin's snow, the change from a year
/// before.
std::string survey_line(const season_model& m, const season_survey& s)
{
    // The parts are independent: a survey may have a median without a known basin SWE, or the
    // reverse, and the station count is written in either case.
    const season_figures& b = s.basin;
    std::string t = "  " + s.long_date + ": ";
    if (std::isfinite(b.median.percent()))
        t += fixed(b.median.percent(), 0) + " % of median, " + std::to_string(b.median.stations) + " station" +
             (b.median.stations == 1 ? "" : "s");
    else
        t += "no median";
    t += "; basin SWE ";
    if (std::isfinite(b.swe_mm)) {
        t += fixed(b.swe_mm, 1) + " mm";
        if (std::isfinite(b.se_mm)) t += " \u00b1 " + fixed(b.se_mm, 1);
        // reached is a fraction of 1, so 0.85 prints as 85 %.
        t += ", " + fixed(100.0 * b.reached, 0) + " % of the basin reached";
    } else {
        t += "not known";
    }
    t += " (" + std::to_string(s.stations.ng) + " stations)";
    // A finite change also guards the index on the next line: year_before is used only when there
    // is a change, and must then be a valid position in m.surveys.
    if (std::isfinite(b.change_mm)) {
        const std::string since = m.surveys[s.year_before].long_date;
        const std::string d = fixed(std::fabs(b.change_mm), 1);
        // The test is on the rounded text, not the number, so the line can't say "0.0 mm more". A
        // change of -0.04 becomes 0.04 and prints as "0.0", which gives "as on"; -12.34 gives
        // "12.3 mm less than on". The sign is read from change_mm because d has lost it.
        t += "; " +
             (d == "0.0" ? "as on " + since : d + " mm " + (b.change_mm > 0 ? "more" : "less") + " than on " + since);
    }
    return t;
}

class season_txt final : public season_output {
public:
    std::string_view name() const override { return "season.txt"; }
    std::string_view description() const override { return "what it prints here"; }
    void write(const season_model& m, report_folder& folder) override
    {
        const std::vector<season_survey>& season = m.surveys;
        std::vector<std::string> lines;
        // front() and back() need at least one survey, and the dates read as a span only if the
        // surveys are in date order.
        lines.push_back("Season of " + std::to_string(season.size()) + " survey" + (season.size() == 1 ? "" : "s") +
                        ", " + season.front().shown + " to " + season.back().shown);
        lines.push_back(field("distributed by", method_text(m)));
        if (const std::string t = methods_text(m); !t.empty()) lines.push_back(field("pooled RMSE", t));
        lines.push_back(field("basin SWE",
                              "over the basin's cells, those no station reaches at 0 mm as in dpx's "
                              "result, weighted by land cover"));
        lines.push_back(field("percent of median",
                              "a station's value against the median of its values on the same calendar day in "
                              "at least " +
                                  std::to_string(history_years) +
                                  " other years of the season (each year's survey on the same month and day, "
                                  "else the nearest within " +
                                  std::to_string(same_day_window) +
                                  " days); the basin's: their values' sum over their medians' sum, the classes "
                                  "weighted by their share of the basin"));
        lines.push_back("");
        for (const season_survey& s : season) lines.push_back(survey_line(m, s));
        lines.push_back("");
        append_warnings(lines, m.warnings);
        lines.push_back("");
        std::string files;
        for (const std::string& name : m.files) files += (files.empty() ? "" : ", ") + name;
        lines.push_back("Season in " + folder.shown() + "/: " + files);
        for (const std::string& line : left_out_lines(season_files_left_out())) lines.push_back(line);
        // All lines are gathered first and handed over once, so the file and the console get the
        // same text in the same order.
        write_and_print(folder.io(), season_file_unit, folder.file(std::string(name())), lines);
    }
};

}  // namespace

std::unique_ptr<season_output> season_txt_output()
{
    return std::make_unique<season_txt>();
}

}  // namespace dpx
