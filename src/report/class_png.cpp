// classN.png: a map of each class grid, with its stations.
#include <cmath>
#include <memory>
#include <string>

#include "report/report_output.h"

namespace dpx {

namespace {

// Draws one PNG per class. write_class takes the file name from the class number, survey_class_map
// gathers grid, values, masks, stations and texts into a class_map, and draw_class_map paints it.
// The map mostly points into the model and the class grids, so both must outlive the drawing.
// survey_class_map and basin_se_text sit outside the unnamed namespace because the standard
// deviation map builds on them too.
class class_png final : public survey_output {
public:
    std::string_view name() const override { return "classN.png"; }
    std::string_view description() const override { return "one map per class"; }
    bool background() const override { return true; }

    void write_class(const survey_model& m, const class_grids& c, const report_folder& folder) override
    {
        const std::string png = class_file(name(), c.summary->number);
        draw_class_map(survey_class_map(m, c), folder.host_path(png), folder.shown(png));
    }
};

}  // namespace

std::string basin_se_text(const class_summary& c)
{
    // Without a finite standard error the text is empty, so callers can append it unconditionally.
    if (!std::isfinite(c.basin_se)) return "";
    // The unrounded value picks the decimals: 3.27 gets one, 12.4 none.
    return " \u00b1 " + fixed(c.basin_se, c.basin_se < 10 ? 1 : 0);
}

class_map survey_class_map(const survey_model& m, const class_grids& c)
{
    const survey& v = m.v;
    const class_summary& cs = *c.summary;
    const std::string number = std::to_string(cs.number);
    class_map map;
    map.grid = &m.run->grid;
    map.values = &c.grid;
    map.reached = &c.reached;
    // An empty mask is passed as a null pointer, never as a pointer to an empty vector.
    map.basin = v.basin.empty() ? nullptr : &v.basin;
    map.land = c.land.empty() ? nullptr : &c.land;
    map.stations = &m.run->stations;
    map.cls = cs.number;
    map.title = cs.name + " (class " + number + ") \u2014 snow water equivalent, " + v.long_date;
    // The basin mean is left out when it isn't finite; the out-of-reach count covers the basin if
    // there is one.
    map.subtitle = v.result + "  \u00b7  " + std::to_string(cs.with_value) + " of " +
                   std::to_string(m.run->stations.ng) + " stations with a value  \u00b7  " +
                   (std::isfinite(cs.basin_mean) ? "basin mean " + fixed(cs.basin_mean, 0) + basin_se_text(cs) +
                                                       " mm  \u00b7  "
                                                 : "") +
                   (v.basin.empty() ? std::to_string(cs.unreached) + " cells out of reach"
                                    : std::to_string(cs.unreached_basin) + " of " + std::to_string(v.basin_cells) +
                                          " basin cells out of reach");
    map.scale_top = m.scale_top;
    if (cs.shown != method::legacy) map.title += " \u2014 " + std::string(method_name(cs.shown));
    return map;
}

std::unique_ptr<survey_output> class_png_output()
{
    return std::make_unique<class_png>();
}

}  // namespace dpx
