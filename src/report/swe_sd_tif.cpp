// swe_sd.tif: the kriging standard deviation of the classes a kriging
// method shows, a band for each of them; no file when none is kriged.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "report/report_output.h"
#include "report/report_parts.h"

namespace dpx {

namespace {

geotiff_content sd_content()
{
    return {"kriging standard deviation (mm) of the snow water equivalent, a band per kriged land-cover class "
            "(its CLASS)",
            ""};
}

class swe_sd_tif final : public survey_output {
public:
    std::string_view name() const override { return "swe_sd.tif"; }
    std::string_view description() const override { return "GeoTIFF of the kriging standard deviation"; }
    bool applies(const survey_model& m) const override { return m.kriging_sd; }
    bool has_file(const survey_model& m) const override
    {
        return std::any_of(m.classes.begin(), m.classes.end(), [](const class_summary& c) { return is_kriging(c.shown); });
    }
    bool background() const override { return true; }

    void begin(const survey_model& m, const report_folder& folder) override
    {
        // One kriging method for every class: a band each, written as they
        // come. Auto: the classes it krigs are known at the end.
        if (m.method.automatic) return;
        open(m, folder, m.run->grid.classcount);
    }
    void write_class(const survey_model&, const class_grids& c, const report_folder&) override
    {
        if (!c.kriged) return;
        if (tiff_)
            write_sd(++bands_, *c.summary, c.sd, c.all);
        else
            kept_.push_back({c.summary, c.sd, c.all});
    }
    void write(const survey_model& m, report_folder& folder) override
    {
        if (!tiff_ && !kept_.empty()) {
            open(m, folder, static_cast<int>(kept_.size()));
            for (const kept_class& k : kept_) write_sd(++bands_, *k.summary, k.sd, k.all);
            kept_.clear();
        }
        if (tiff_) tiff_->close();
    }

private:
    struct kept_class {
        const class_summary* summary;
        real_grid sd;
        std::vector<std::uint8_t> all;
    };

    void open(const survey_model& m, const report_folder& folder, int bands)
    {
        tiff_ = std::make_unique<geotiff_writer>(folder.host_path(std::string(name())),
                                                 folder.shown(std::string(name())), m.run->grid, bands, m.v.crs,
                                                 m.v.date, sd_content());
    }
    void write_sd(int band, const class_summary& c, const real_grid& sd, const std::vector<std::uint8_t>& all)
    {
        tiff_->write_band(band, band_description(c) + " standard deviation", sd, all, c.number);
    }

    std::unique_ptr<geotiff_writer> tiff_;
    int bands_ = 0;
    std::vector<kept_class> kept_;  // auto: the kriged classes, until the end
};

}  // namespace

std::unique_ptr<survey_output> swe_sd_tif_output()
{
    return std::make_unique<swe_sd_tif>();
}

}  // namespace dpx
