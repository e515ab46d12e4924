// season.png: the basin's snow by survey, one line per class and one for
// the basin.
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
    std::string_view description() const override { return "the basin's SWE by date, per class and in all"; }
    void write(const season_model& m, report_folder& folder) override
    {
        const season_survey& first = m.surveys.front();
        season_chart chart;
        for (const season_survey& s : m.surveys) {
            chart.dates.push_back(s.shown);
            chart.station_counts.push_back(s.stations.ng);
        }
        for (std::size_t c = 0; c < first.classes.size(); ++c) {
            season_series line;
            line.name = first.classes[c].name;
            for (const season_survey& s : m.surveys) line.values.push_back(s.classes[c].basin_mean);
            chart.series.push_back(std::move(line));
        }
        season_series basin;
        basin.name = "basin (all classes)";
        basin.basin = true;
        for (const season_survey& s : m.surveys) basin.values.push_back(s.total.known ? s.total.swe_mm : std::nan(""));
        chart.series.push_back(std::move(basin));
        chart.title = "Basin snow water equivalent by survey";
        draw_season_chart(chart, folder.host_path(std::string(name())), folder.shown(std::string(name())));
    }
};

}  // namespace

std::unique_ptr<season_output> season_png_output()
{
    return std::make_unique<season_png>();
}

}  // namespace dpx
