// classN_season.png: a map per survey of each class, on one colour scale
// for the class.
#include <memory>
#include <string>

#include "report/report_output.h"
#include "report/season_plots.h"

namespace dpx {

namespace {

class class_season_png final : public season_output {
public:
    std::string_view name() const override { return "classN_season.png"; }
    std::string_view description() const override { return "for each class a map per survey, on one colour scale"; }
    void write(const season_model& m, report_folder& folder) override
    {
        const season_survey& first = m.surveys.front();
        for (std::size_t c = 0; c < first.classes.size(); ++c) {
            small_multiples maps;
            maps.grid = &first.grid;
            maps.basin = first.v.basin.empty() ? nullptr : &first.v.basin;
            maps.title = first.classes[c].name + " (class " + std::to_string(c + 1) +
                         ") \u2014 snow water equivalent by survey";
            for (const season_survey& s : m.surveys) {
                maps.dates.push_back(s.shown);
                maps.values.push_back(&s.grids[c]);
                maps.reached.push_back(&s.reached[c]);
                maps.stations.push_back(&s.stations);
            }
            maps.cls = static_cast<int>(c + 1);
            const std::string png = class_file(name(), maps.cls);
            draw_small_multiples(maps, folder.host_path(png), folder.shown(png));
        }
    }
};

}  // namespace

std::unique_ptr<season_output> class_season_png_output()
{
    return std::make_unique<class_season_png>();
}

}  // namespace dpx
