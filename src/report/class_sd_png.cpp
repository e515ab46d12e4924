// classN_sd.png: a map of the kriging standard deviation of each class a
// kriging method shows: where its grid can be trusted.
#include <cmath>
#include <memory>
#include <string>

#include "report/report_output.h"

namespace dpx {

namespace {

// Draws the kriging standard deviation of a class by taking its ordinary map from survey_class_map
// and replacing the values, mask, scale, colours and texts before draw_class_map paints it.
// applies decides for the whole survey, has_class_file for each class, and write_class checks
// again that the class's grids were kriged.
class class_sd_png final : public survey_output {
public:
    std::string_view name() const override { return "classN_sd.png"; }
    std::string_view description() const override { return "a map per kriged class of its standard deviation"; }
    bool applies(const survey_model& m) const override { return m.kriging_sd; }
    bool has_class_file(const survey_model&, const class_summary& c) const override { return is_kriging(c.shown); }
    bool background() const override { return true; }

    void write_class(const survey_model& m, const class_grids& c, const report_folder& folder) override
    {
        // The standard deviation grid is used only past this check; otherwise no file is drawn.
        if (!c.kriged) return;
        const class_summary& cs = *c.summary;
        // Grid, basin, land and stations stay as on the class's own map, so the two pictures line
        // up.
        class_map map = survey_class_map(m, c);
        map.values = &c.sd;
        map.reached = &c.all;
        // The survey's common top belongs to the SWE values, so it must not carry over to this
        // quantity.
        map.scale_top = 0;
        map.quantity = "SD (mm)";
        map.ramp = map_ramp::sd;
        map.title = cs.name + " (class " + std::to_string(cs.number) + ") \u2014 " +
                    std::string(method_name(cs.shown)) + " standard deviation (mm), " + m.v.long_date;
        map.subtitle = "where the grid can be trusted: small near stations, large far from them";
        if (std::isfinite(cs.basin_se))
            map.subtitle += "  \u00b7  basin mean " + fixed(cs.basin_mean, 0) + basin_se_text(cs) + " mm";
        const std::string png = class_file(name(), cs.number);
        draw_class_map(map, folder.host_path(png), folder.shown(png));
    }
};

}  // namespace

std::unique_ptr<survey_output> class_sd_png_output()
{
    return std::make_unique<class_sd_png>();
}

}  // namespace dpx
