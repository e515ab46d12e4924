// The class grids as a GeoTIFF: one Float32 band per class, north up.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "report/report_parts.h"

namespace dpx {

namespace {

/// Keeps GDAL's messages off the console while it lives; what went wrong is
/// asked for with last_error() and said in the report's own stop.
class quiet_gdal {
public:
    // Clearing the error state here means failed() and last_error() report only what GDAL raised
    // since this object was made, not something left from an earlier call.
    quiet_gdal()
    {
        CPLPushErrorHandler(CPLQuietErrorHandler);
        CPLErrorReset();
    }
    // Each push needs exactly one pop, which is why the object can't be copied.
    ~quiet_gdal() { CPLPopErrorHandler(); }
    quiet_gdal(const quiet_gdal&) = delete;
    quiet_gdal& operator=(const quiet_gdal&) = delete;

    // Warnings rank below CE_Failure and so don't count.
    static bool failed() { return CPLGetLastErrorType() >= CE_Failure; }
    static std::string last_error()
    {
        // The text brings its own leading colon, or is empty, so it can be appended to a message
        // as it is.
        const char* m = CPLGetLastErrorMsg();
        return m && *m ? std::string(": ") + m : std::string();
    }
};

}  // namespace

// Keeps GDAL's types inside this source file; the writer holds only a pointer to this struct.
struct geotiff_writer::dataset {
    GDALDatasetUniquePtr ds;
};

geotiff_content swe_content()
{
    return {"snow water equivalent (mm) per land-cover class",
            "no station within reach: no estimate; the r2c result holds 0 mm at these cells"};
}

// Creates the file and sets everything that holds for the whole dataset; the bands follow through
// write_band, and close must come last.
geotiff_writer::geotiff_writer(const std::filesystem::path& path, std::string shown_name, const grid_geometry& grid,
                               int bands, const coordinate_system& crs, const std::string& survey_date,
                               geotiff_content what)
    : ds_(std::make_unique<dataset>()), name_(std::move(shown_name)), what_(std::move(what))
{
    quiet_gdal quiet;
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    if (!driver) stop_failure("dpx-report: GDAL has no GeoTIFF driver, so " + name_ + " cannot be written");
    // Bands one after the other, as they are written; a file past 4 GB gets
    // BigTIFF by itself.
    const char* options[] = {"INTERLEAVE=BAND", "BIGTIFF=IF_SAFER", nullptr};
    ds_->ds.reset(driver->Create(path.c_str(), grid.xcount, grid.ycount, bands, GDT_Float32,
                                 const_cast<char**>(options)));
    if (!ds_->ds) stop_failure("dpx-report: cannot create " + name_ + quiet.last_error());

    // North up: the top-left corner is the grid's north-west corner, and a
    // line of the image goes one cell south.
    double transform[6] = {grid.west(),  static_cast<double>(grid.xdelta), 0.0,
                           grid.north(), 0.0, -static_cast<double>(grid.ydelta)};
    if (ds_->ds->SetGeoTransform(transform) != CE_None)
        stop_failure("dpx-report: cannot set the cell positions of " + name_ + quiet.last_error());

    // A grid without a coordinate system still gets its cell positions, only no spatial reference.
    if (!crs.none()) {
        OGRSpatialReference srs;
        // A nonzero EPSG code wins over the PROJ string.
        const OGRErr e = crs.epsg != 0 ? srs.importFromEPSG(crs.epsg) : srs.importFromProj4(crs.proj.c_str());
        if (e != OGRERR_NONE)
            stop_failure("dpx-report: the coordinate system " + crs.label + " is not known to this system's PROJ" +
                         quiet.last_error());
        // Puts x (easting or longitude) first, as in the transform above; some EPSG definitions,
        // such as 4326, put latitude first.
        srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        if (ds_->ds->SetSpatialRef(&srs) != CE_None)
            stop_failure("dpx-report: cannot set the coordinate system of " + name_ + quiet.last_error());
    }
    if (ds_->ds->SetMetadataItem("SURVEY_DATE", survey_date.c_str()) != CE_None ||
        ds_->ds->SetMetadataItem("CONTENT", what_.content.c_str()) != CE_None)
        stop_failure("dpx-report: cannot write the metadata of " + name_ + quiet.last_error());
}

// Defined here because destroying the dataset needs its complete type.
geotiff_writer::~geotiff_writer() = default;

// Bands count from 1, as in GDAL. The reached mask runs row by row from the south, like the grid.
void geotiff_writer::write_band(int band, const std::string& description, const real_grid& values,
                                const std::vector<std::uint8_t>& reached, int cls)
{
    quiet_gdal quiet;
    GDALRasterBand* b = ds_->ds->GetRasterBand(band);
    if (!b) stop_failure("dpx-report: " + name_ + " has no band " + std::to_string(band));
    const auto failed = [&](const char* what) {
        stop_failure("dpx-report: cannot " + std::string(what) + " band " + std::to_string(band) + " of " + name_ +
                     quiet.last_error());
    };
    b->SetDescription(description.c_str());
    if (b->SetUnitType("mm") != CE_None) failed("describe");
    // An empty meaning leaves the band without a declared nodata value or its explanation.
    const bool nodata = !what_.nodata_meaning.empty();
    if (nodata && b->SetNoDataValue(geotiff_nodata) != CE_None) failed("set the nodata value of");
    // A cls of 0 or less marks a band that belongs to no single class, so it gets no CLASS item.
    if ((nodata && b->SetMetadataItem("NODATA_MEANING", what_.nodata_meaning.c_str()) != CE_None) ||
        (cls > 0 && b->SetMetadataItem("CLASS", std::to_string(cls).c_str()) != CE_None) ||
        b->SetMetadataItem("VALUE_POSITION",
                           "each value is computed at the south-west corner of its cell, as the r2c result") !=
            CE_None)
        failed("write the metadata of");
    // The clamp keeps a negative column count from turning into a huge size.
    std::vector<float> line_values(static_cast<std::size_t>(std::max(values.cols, 0)));
    for (int line = 0; line < values.rows; ++line) {
        const int row = values.rows - line;  // r2c row 1 is the bottom line
        const std::span<const float> cells = values.row(row);
        const std::size_t first = static_cast<std::size_t>(row - 1) * line_values.size();
        // Cells past the end of the mask count as reached, so an empty mask keeps every value.
        for (std::size_t c = 0; c < line_values.size(); ++c)
            line_values[c] = first + c < reached.size() && !reached[first + c] ? geotiff_nodata : cells[c];
        if (b->RasterIO(GF_Write, 0, line, values.cols, 1, line_values.data(), values.cols, 1, GDT_Float32, 0, 0,
                        nullptr) != CE_None)
            failed("write");
    }
}

// No band can be written after this, since the dataset is gone.
void geotiff_writer::close()
{
    quiet_gdal quiet;
    // Pushes cached blocks out while the dataset is still open; failures are read from GDAL's
    // error state.
    ds_->ds->FlushCache(true);
    if (quiet.failed()) stop_failure("dpx-report: cannot write " + name_ + quiet.last_error());
    ds_->ds.reset();  // closes the file
    // Closing can itself write data, so a full disk may show only now; the reset returns nothing,
    // which leaves the error state as the only sign.
    if (quiet.failed()) stop_failure("dpx-report: cannot write " + name_ + quiet.last_error());
}

}  // namespace dpx
