// swe.nc: the survey as a CF NetCDF cube of one time step, the class grids
// and the classes weighted together, with the basin's figures.
#include <memory>
#include <string>
#include <vector>

#include "report/report_cube.h"
#include "report/report_output.h"

namespace dpx {

namespace {

class swe_nc final : public survey_output {
public:
    std::string_view name() const override { return "swe.nc"; }
    std::string_view description() const override { return "CF NetCDF, every class and their weighted total"; }

    void begin(const survey_model& m, const report_folder&) override
    {
        const auto classes = static_cast<std::size_t>(m.run->grid.classcount);
        grids_.resize(classes);
        reached_.resize(classes);
    }
    // The class's own copy: write_report's grids serve the next class.
    void write_class(const survey_model&, const class_grids& c, const report_folder&) override
    {
        const auto k = static_cast<std::size_t>(c.summary->number - 1);
        grids_[k] = c.grid;
        reached_[k] = c.reached;
    }
    void write(const survey_model& m, report_folder& folder) override
    {
        const std::string file(name());
        const std::string shown = folder.shown(file);
        swe_cube cube(folder.host_path(file), shown, report_cube_grid(m.run->grid, m.v.crs, shown),
                      report_cube_description("Snow water equivalent of the snow survey of " + m.v.long_date,
                                              m.method, m.v.class_names));
        const real_grid total = weighted_total_grid(m.v, grids_, reached_);
        cube.append(report_cube_survey(m.v.date, m.v, m.classes, grids_, reached_, total));
        cube.close();
    }

private:
    std::vector<real_grid> grids_;
    std::vector<std::vector<std::uint8_t>> reached_;
};

}  // namespace

std::unique_ptr<survey_output> swe_nc_output()
{
    return std::make_unique<swe_nc>();
}

}  // namespace dpx
