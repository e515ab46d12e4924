// season.csv: each survey's basin snow per class and over all classes, over
// a fixed area, against the other years and the year before.
#include <memory>
#include <string>

#include "common/file_numbers.h"
#include "report/report_output.h"

namespace dpx {

namespace {

/// The figures' fields, from swe_mm to change_since.
std::string figure_fields(const season_model& m, const season_survey& s, const season_figures& f)
{
    // NaN when the median index has no station or a zero median sum, so the ratio is taken once
    // and left to fixed_or_empty.
    const double percent = f.median.percent();
    // The ten fields must keep the order of the header's columns from swe_mm to change_since,
    // since both kinds of row splice this text in whole. The share reached is a fraction, so 0.875
    // is written as 87.5. No median station gives an empty field rather than 0. The year_before
    // index is used only when the change is finite, because without a matching survey it need not
    // be a valid subscript.
    return fixed_or_empty(f.swe_mm, 1) + "," + fixed_or_empty(f.se_mm, 1) + "," + fixed_or_empty(f.volume_m3, 0) + "," +
           fixed_or_empty(f.volume_se_m3, 0) + "," + fixed_or_empty(100.0 * f.reached, 1) + "," +
           fixed_or_empty(f.reached_swe_mm, 1) + "," + fixed_or_empty(percent, 0) + "," +
           (f.median.stations > 0 ? std::to_string(f.median.stations) : std::string()) + "," +
           fixed_or_empty(f.change_mm, 1) + "," +
           (std::isfinite(f.change_mm) ? m.surveys[s.year_before].shown : std::string());
}

// Writes one row per class of each survey and then one basin row for it, all with the same 16
// columns, so a reader can filter on the class column.
class season_csv final : public season_output {
public:
    std::string_view name() const override { return "season.csv"; }
    std::string_view description() const override
    {
        return "per survey and class: basin SWE, volume, share reached, percent of median, change from a year "
               "before, method";
    }
    void write(const season_model& m, report_folder& folder) override
    {
        // A single text item makes up the whole line, so each row is joined into one string before
        // it is written.
        static const layout line_layout("(a)");
        io_system& out = folder.io();
        const std::string method(method_name(m.method.kind));
        out.open(season_file_unit, folder.file(std::string(name())), "unknown");
        out.write(season_file_unit, line_layout,
                  {"date,class,class_name,stations_with_value,swe_mm,swe_se_mm,volume_m3,volume_se_m3,"
                   "reached_percent,reached_swe_mm,percent_of_median,median_stations,change_mm,change_since,"
                   "loo_rmse_mm,method"});
        for (const season_survey& s : m.surveys) {
            // One index k walks the summaries, the figures and the model's class names, so the
            // three must stay in the same order. The number printed is the class's own, not k.
            for (std::size_t k = 0; k < s.classes.size(); ++k) {
                const class_summary& c = s.classes[k];
                // The error field stays empty unless cross-validation ran and covered at least one
                // station. The method is the one recorded for this class, which may differ from
                // the model's method in the basin row.
                out.write(season_file_unit, line_layout,
                          {s.shown + "," + std::to_string(c.number) + "," + csv_field(m.v.class_names[k]) + "," +
                           std::to_string(c.with_value) + "," + figure_fields(m, s, s.figures[k]) + "," +
                           (c.cv.done && c.cv.n > 0 ? fixed(c.cv.rmse, 1) : std::string()) + "," +
                           std::string(method_name(c.shown))});
            }
            // The basin row has no cross-validation error of its own: the two commas after the
            // figures leave loo_rmse_mm empty and keep the method in the last column.
            out.write(season_file_unit, line_layout,
                      {s.shown + ",basin,all classes," + std::to_string(s.stations.ng) + "," +
                       figure_fields(m, s, s.basin) + ",," + method});
        }
        // The station history output opens the same unit number, so the unit is released here
        // before another output needs it.
        out.close(season_file_unit);
    }
};

/// season_history.csv: each station's value against its own other years.
class season_history_csv final : public season_output {
public:
    std::string_view name() const override { return "season_history.csv"; }
    std::string_view description() const override
    {
        return "per survey, station and class: SWE against the median and range of its other years";
    }
    void write(const season_model& m, report_folder& folder) override
    {
        static const layout line_layout("(a)");
        io_system& out = folder.io();
        out.open(season_file_unit, folder.file(std::string(name())), "unknown");
        out.write(season_file_unit, line_layout,
                  {"date,station,class,swe_mm,other_years,median_mm,least_mm,largest_mm,percent_of_median"});
        for (const season_survey& s : m.surveys)
            for (const station_history& h : s.histories) {
                // Station numbers in a history count from 1, while the name table counts from 0.
                const std::string& station = s.stations.sta_name[static_cast<std::size_t>(h.station - 1)];
                // Without a known history the two commas stand for three empty fields (median,
                // least, largest), so the row keeps its nine columns. The row is still written,
                // with its value and its count of other years.
                out.write(season_file_unit, line_layout,
                          {s.shown + "," + csv_field(trim_right(station)) + "," + std::to_string(h.cls) + "," +
                           fixed(h.value, 1) + "," + std::to_string(h.years) + "," +
                           (h.known() ? fixed(h.median, 1) + "," + fixed(h.least, 1) + "," + fixed(h.largest, 1)
                                      : std::string(",,")) +
                           "," + fixed_or_empty(h.percent(), 0)});
            }
        out.close(season_file_unit);
    }
};

}  // namespace

// The class is local to this file, so callers get it only through the season_output interface, and
// they own the result.
std::unique_ptr<season_output> season_csv_output()
{
    return std::make_unique<season_csv>();
}

std::unique_ptr<season_output> season_history_csv_output()
{
    return std::make_unique<season_history_csv>();
}

}  // namespace dpx
