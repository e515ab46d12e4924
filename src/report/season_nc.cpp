// season.nc: the season as a CF NetCDF cube, a time step per survey, written
// as each survey is distributed.
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report/report_cube.h"
#include "report/report_output.h"

namespace dpx {

namespace {

/// The season's figures of a class or of the basin as the cube has them:
/// the mean over what stations reach, its standard error, and the survey
/// against its day in other years.
cube_series season_series(const season_figures& f)
{
    cube_series s;
    s.mean_mm = f.reached_swe_mm;
    s.volume_m3 = f.volume_m3;
    s.reached_share = f.reached;
    // the error of the fixed-area mean, over the part reached
    if (std::isfinite(f.se_mm) && f.reached > 0) s.se_mm = f.se_mm / f.reached;
    s.percent_of_median = f.median.percent();
    s.median_stations = f.median.stations;
    return s;
}

class season_nc final : public season_output {
public:
    std::string_view name() const override { return "season.nc"; }
    std::string_view description() const override { return "CF NetCDF, every survey, class and cell"; }

    void begin(const season_model& m, report_folder& folder) override
    {
        const std::string file(name());
        const std::string shown = folder.shown(file);
        cube_description what = report_cube_description("Snow water equivalent of the snow surveys of a season",
                                                        method_choice{false, m.method.kind}, m.v.class_names);
        if (m.method.pooled) what.method += " (auto: least leave-one-out error pooled over the season)";
        cube_.emplace(folder.host_path(file), shown, report_cube_grid(m.project->grid, m.v.crs, shown), what);
    }
    void write_survey(const season_model& m, const season_grids& g, report_folder&) override
    {
        const season_survey& s = m.surveys[g.index];
        const real_grid total = weighted_total_grid(m.v, g.grids, g.reached);
        cube_survey c = report_cube_survey(s.shown, m.v, s.classes, g.grids, g.reached, total);
        for (std::size_t k = 0; k < c.class_series.size() && k < s.figures.size(); ++k)
            c.class_series[k] = season_series(s.figures[k]);
        c.total_series = season_series(s.basin);
        cube_->append(c);
    }
    void write(const season_model&, report_folder&) override
    {
        if (cube_) cube_->close();
    }

private:
    std::optional<swe_cube> cube_;
};

}  // namespace

std::unique_ptr<season_output> season_nc_output()
{
    return std::make_unique<season_nc>();
}

}  // namespace dpx
