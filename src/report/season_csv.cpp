// season.csv: each survey's basin snow per class and over all classes.
#include <memory>
#include <string>

#include "common/file_numbers.h"
#include "report/report_output.h"

namespace dpx {

namespace {

class season_csv final : public season_output {
public:
    std::string_view name() const override { return "season.csv"; }
    std::string_view description() const override { return "per survey and class: basin SWE, volume, method"; }
    void write(const season_model& m, report_folder& folder) override
    {
        static const layout line_layout("(a)");
        io_system& out = folder.io();
        out.open(season_file_unit, folder.file(std::string(name())), "unknown");
        out.write(season_file_unit, line_layout,
                  {"date,class,class_name,stations_with_value,basin_mean_swe_mm,basin_volume_m3,loo_rmse_mm,method"});
        for (const season_survey& s : m.surveys) {
            for (const class_summary& c : s.classes)
                out.write(season_file_unit, line_layout,
                          {s.shown + "," + std::to_string(c.number) + "," + csv_field(c.name) + "," +
                           std::to_string(c.with_value) + "," + fixed_or_empty(c.basin_mean, 1) + "," +
                           (c.reached_area > 0 ? fixed(c.volume, 0) : std::string()) + "," +
                           (c.cv.done && c.cv.n > 0 ? fixed(c.cv.rmse, 1) : std::string()) + "," +
                           std::string(method_name(c.shown))});
            out.write(season_file_unit, line_layout,
                      {s.shown + ",basin,all classes," + std::to_string(s.stations.ng) + "," +
                       (s.total.known ? fixed(s.total.swe_mm, 1) + "," + fixed(s.total.volume_m3, 0)
                                      : std::string(",")) +
                       ",,"});
        }
        out.close(season_file_unit);
    }
};

}  // namespace

std::unique_ptr<season_output> season_csv_output()
{
    return std::make_unique<season_csv>();
}

}  // namespace dpx
