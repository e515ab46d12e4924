// swe_sd.tif: the kriging standard deviation of the classes a kriging
// method shows, a band per class; a class not kriged is nodata.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "report/report_output.h"
#include "report/report_parts.h"

namespace dpx {

namespace {

class swe_sd_tif final : public survey_output {
public:
    std::string_view name() const override { return "swe_sd.tif"; }
    std::string_view description() const override { return "GeoTIFF of the kriging standard deviation"; }
    bool applies(const survey_model& m) const override { return m.kriging_sd; }
    bool background() const override { return true; }

    void begin(const survey_model& m, const report_folder& folder) override
    {
        const watershed_grid& g = m.run->grid;
        tiff_ = std::make_unique<geotiff_writer>(folder.host_path(std::string(name())), folder.shown(std::string(name())), g,
                                                 g.classcount, m.v.crs, m.v.date);
    }
    void write_class(const survey_model&, const class_grids& c, const report_folder&) override
    {
        const std::string description = band_description(*c.summary);
        if (c.kriged) {
            tiff_->write_band(c.summary->number, description + " standard deviation", c.sd, c.all);
        } else {
            // not kriged: no standard deviation (nodata)
            const std::vector<std::uint8_t> none(c.grid.data.size(), 0);
            tiff_->write_band(c.summary->number, description + ": not kriged", c.grid, none);
        }
    }
    void write(const survey_model&, report_folder&) override { tiff_->close(); }

private:
    std::unique_ptr<geotiff_writer> tiff_;
};

}  // namespace

std::unique_ptr<survey_output> swe_sd_tif_output()
{
    return std::make_unique<swe_sd_tif>();
}

}  // namespace dpx
