// classN_season.png: a map per survey of each class, on one colour scale
// for the class. Each survey's panels are sampled from its class grids as
// it is distributed; the pictures are drawn once the season is done.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "report/report_output.h"
#include "report/season_plots.h"

namespace dpx {

namespace {

class class_season_png final : public season_output {
public:
    std::string_view name() const override { return "classN_season.png"; }
    std::string_view description() const override
    {
        return "for each class a map per survey (40 at most), on one colour scale";
    }
    void begin(const season_model& m, report_folder&) override
    {
        shown_ = panel_surveys(m.surveys.size(), most_panels);
        layout_ = small_multiples_layout(m.project->grid, shown_.size());
        const std::size_t classes = m.v.class_names.size();
        // The panels' steps per class: fine enough for twice its largest
        // station value of the season (a trend or kriging may go beyond
        // it); the colour scale is set once every panel is known.
        unit_.assign(classes, 0.0);
        for (const season_survey& s : m.surveys)
            for (int k = 1; k <= s.stations.ng; ++k)
                for (std::size_t c = 0; c < classes && static_cast<int>(c) < s.stations.classcount; ++c)
                    unit_[c] = std::max(unit_[c], static_cast<double>(s.stations.swe(k, static_cast<int>(c + 1))));
        for (double& u : unit_) u = u > 0 ? 2.0 * u / panel_top_step : 1.0;
        largest_.assign(classes, 0);
        panels_.assign(classes, std::vector<std::vector<std::uint16_t>>(shown_.size()));
    }
    void write_survey(const season_model& m, const season_grids& g, report_folder&) override
    {
        const auto at = std::lower_bound(shown_.begin(), shown_.end(), g.index);
        if (at == shown_.end() || *at != g.index) return;
        const auto k = static_cast<std::size_t>(at - shown_.begin());
        for (std::size_t c = 0; c < g.grids.size() && c < panels_.size(); ++c)
            sample_panel(m.project->grid, g.grids[c], g.reached[c], unit_[c], layout_, panels_[c][k], largest_[c]);
    }
    void write(const season_model& m, report_folder& folder) override
    {
        const std::string method(method_name(m.method.kind));
        for (std::size_t c = 0; c < panels_.size(); ++c) {
            small_multiples maps;
            maps.grid = &m.project->grid;
            maps.basin = m.v.basin.empty() ? nullptr : &m.v.basin;
            const std::vector<std::uint8_t> land = class_land(m.v, static_cast<int>(c + 1));
            maps.land = land.empty() ? nullptr : &land;
            maps.cls = static_cast<int>(c + 1);
            maps.title = m.v.class_names[c] + " (class " + std::to_string(c + 1) + ") \u2014 SWE by survey, " + method;
            maps.subtitle = season_method_text(m) + "; one colour scale, 0 to the class's largest value";
            if (shown_.size() < m.surveys.size())
                maps.subtitle += "; " + std::to_string(shown_.size()) + " of the " + std::to_string(m.surveys.size()) +
                                 " surveys, evenly spread";
            maps.unit = unit_[c];
            maps.top_step = largest_[c];
            maps.layout = layout_;
            for (std::size_t k = 0; k < shown_.size(); ++k) {
                const season_survey& s = m.surveys[shown_[k]];
                maps.dates.push_back(s.shown);
                maps.panels.push_back(&panels_[c][k]);
                maps.stations.push_back(&s.stations);
            }
            const std::string png = class_file(name(), maps.cls);
            draw_small_multiples(maps, folder.host_path(png), folder.shown(png));
            panels_[c].clear();
            panels_[c].shrink_to_fit();
        }
    }

private:
    std::vector<std::size_t> shown_;  // the surveys with a panel, in order
    panel_layout layout_;
    std::vector<double> unit_;                                     // per class: mm of a step of its panels
    std::vector<std::uint16_t> largest_;                           // per class: its panels' largest step
    std::vector<std::vector<std::vector<std::uint16_t>>> panels_;  // per class and panel
};

}  // namespace

std::unique_ptr<season_output> class_season_png_output()
{
    return std::make_unique<class_season_png>();
}

}  // namespace dpx
