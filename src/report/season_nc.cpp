// season.nc: the season as a CF NetCDF cube, a time step per survey, written
// as each survey is distributed.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report/report_cube.h"
#include "report/report_output.h"

namespace dpx {

namespace {

class season_nc final : public season_output {
public:
    std::string_view name() const override { return "season.nc"; }
    std::string_view description() const override { return "CF NetCDF, every survey, class and cell"; }

    void begin(method_choice choice, const report_folder&) override { choice_ = choice; }
    void add_survey(const season_survey& s, const report_folder& folder) override
    {
        const std::string file(name());
        const std::string shown = folder.shown(file);
        if (!cube_) {
            grid_ = s.grid;
            classes_ = s.classes.size();
            cube_.emplace(folder.host_path(file), shown, report_cube_grid(s.grid, s.v.crs, shown),
                          report_cube_description("Snow water equivalent of the snow surveys of a season", choice_,
                                                  s.v.class_names));
        }
        // A survey on another grid stops the season once every survey is in.
        if (s.grid.xcount != grid_.xcount || s.grid.ycount != grid_.ycount || s.classes.size() != classes_) return;
        cube_->append(report_cube_survey(s.shown, s.v, s.classes, s.grids, s.reached, s.total_grid));
    }
    // Figures known only once the season is whole go in here, survey by
    // survey (swe_cube::put_series), before the cube is closed.
    void write(const season_model&, report_folder&) override
    {
        if (cube_) cube_->close();
    }

private:
    method_choice choice_;
    std::optional<swe_cube> cube_;
    grid_geometry grid_;
    std::size_t classes_ = 0;
};

}  // namespace

std::unique_ptr<season_output> season_nc_output()
{
    return std::make_unique<season_nc>();
}

}  // namespace dpx
