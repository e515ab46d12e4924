// season.png: the basin's snow by survey over a fixed area, a line per class
// and one for the basin with its band; the basin's percent of median; the
// share of the basin stations reach.
#include <cmath>
#include <memory>
#include <string>

#include "report/report_output.h"
#include "report/season_plots.h"

namespace dpx {

namespace {

class season_png final : public season_output {
public:
    std::string_view name() const override { return "season.png"; }
    std::string_view description() const override
    {
        return "the basin's SWE by date, per class and in all, with its percent of median and reach";
    }
    void write(const season_model& m, report_folder& folder) override
    {
        season_chart chart;
        chart.title = "Basin snow water equivalent by survey";
        chart.subtitle = season_method_text(m);
        for (const season_survey& s : m.surveys) {
            chart.dates.push_back(s.shown);
            chart.station_counts.push_back(s.stations.ng);
            chart.percent_of_median.push_back(s.basin.median.percent());
            // the basin's reach, or with the basin not known the first
            // class's
            double reached = s.basin.reached;
            if (!std::isfinite(reached) && !s.figures.empty()) reached = s.figures.front().reached;
            chart.reached_percent.push_back(100.0 * reached);
        }
        // With one class the basin, when known, is the class: its line alone.
        bool basin_known = false;
        for (const season_survey& s : m.surveys) basin_known = basin_known || std::isfinite(s.basin.swe_mm);
        const bool class_lines = m.v.class_names.size() > 1 || !basin_known;
        for (std::size_t c = 0; c < m.v.class_names.size() && class_lines; ++c) {
            season_series line;
            line.name = m.v.class_names[c];
            for (const season_survey& s : m.surveys) {
                line.values.push_back(s.figures[c].swe_mm);
                line.se.push_back(s.figures[c].se_mm);
            }
            chart.series.push_back(std::move(line));
        }
        season_series basin;
        basin.name = "basin (all classes)";
        basin.basin = true;
        for (const season_survey& s : m.surveys) {
            basin.values.push_back(s.basin.swe_mm);
            basin.se.push_back(s.basin.se_mm);
        }
        if (basin_known) chart.series.push_back(std::move(basin));
        draw_season_chart(chart, folder.host_path(std::string(name())), folder.shown(std::string(name())));
    }
};

}  // namespace

std::unique_ptr<season_output> season_png_output()
{
    return std::make_unique<season_png>();
}

}  // namespace dpx
