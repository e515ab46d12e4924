// swe.tif: the class grids as a GeoTIFF, one band per class, cells no
// station reaches as nodata.
#include <memory>
#include <string>

#include "report/report_output.h"
#include "report/report_parts.h"

namespace dpx {

namespace {

// Streams the class grids into one GeoTIFF as they come: begin opens the writer with a band for
// every class of the grid, write_class fills the band of the class's number, and write closes the
// file. The writer exists only from begin on, so begin must run before the other two.
class swe_tif final : public survey_output {
public:
    std::string_view name() const override { return "swe.tif"; }
    std::string_view description() const override { return "GeoTIFF, one band per class"; }
    bool background() const override { return true; }

    void begin(const survey_model& m, const report_folder& folder) override
    {
        const watershed_grid& g = m.run->grid;
        tiff_ = std::make_unique<geotiff_writer>(folder.host_path(std::string(name())), folder.shown(std::string(name())), g, g.classcount,
                                                 m.v.crs, m.v.date);
    }
    void write_class(const survey_model&, const class_grids& c, const report_folder&) override
    {
        tiff_->write_band(c.summary->number, band_description(*c.summary), c.grid, c.reached);
    }
    void write(const survey_model&, report_folder&) override { tiff_->close(); }

private:
    std::unique_ptr<geotiff_writer> tiff_;
};

}  // namespace

std::string band_description(const class_summary& c)
{
    // The legacy weighting leaves the bare class name; another method follows it in brackets, as
    // "NAME (METHOD)".
    return c.name + (c.shown == method::legacy ? "" : " (" + std::string(method_name(c.shown)) + ")");
}

std::unique_ptr<survey_output> swe_tif_output()
{
    return std::make_unique<swe_tif>();
}

}  // namespace dpx
