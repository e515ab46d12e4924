// The report's cubes: where the cells lie and in what coordinate system,
// and a survey's grids and figures, as the cube takes them.
#include "report/report_cube.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <ogr_spatialref.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <ctime>
#include <string_view>

#include "common/version.h"

namespace dpx {

namespace {

/// GDAL's messages kept off the console while it lives.
class quiet_errors {
public:
    // GDAL keeps its error handlers on a stack, so each push here needs the one pop in the
    // destructor, which also runs when a function is left early.
    quiet_errors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~quiet_errors() { CPLPopErrorHandler(); }
    // A copy would pop a second time in its destructor and take off a handler that this object
    // never pushed.
    quiet_errors(const quiet_errors&) = delete;
    quiet_errors& operator=(const quiet_errors&) = delete;
};

/// The CF grid-mapping attributes of a geographic coordinate system or of a
/// transverse Mercator projection (every UTM zone); only the ellipsoid's
/// for any other.
std::vector<cube_attribute> grid_mapping_of(const OGRSpatialReference& srs)
{
    std::vector<cube_attribute> a;
    if (srs.IsGeographic()) {
        a.push_back({"grid_mapping_name", std::string("latitude_longitude")});
    } else if (const char* p = srs.GetAttrValue("PROJECTION"); p && std::string_view(p) == SRS_PT_TRANSVERSE_MERCATOR) {
        a.push_back({"grid_mapping_name", std::string("transverse_mercator")});
        // The last argument of each GetProjParm is the value taken when the projection lacks that
        // parameter. UTM zone 11N, for example, gives a central meridian of -117, a scale factor
        // of 0.9996 and a false easting of 500000.
        a.push_back({"longitude_of_central_meridian", srs.GetProjParm(SRS_PP_CENTRAL_MERIDIAN, 0.0)});
        a.push_back({"latitude_of_projection_origin", srs.GetProjParm(SRS_PP_LATITUDE_OF_ORIGIN, 0.0)});
        a.push_back({"scale_factor_at_central_meridian", srs.GetProjParm(SRS_PP_SCALE_FACTOR, 1.0)});
        a.push_back({"false_easting", srs.GetProjParm(SRS_PP_FALSE_EASTING, 0.0)});
        a.push_back({"false_northing", srs.GetProjParm(SRS_PP_FALSE_NORTHING, 0.0)});
    }
    a.push_back({"semi_major_axis", srs.GetSemiMajor()});
    a.push_back({"inverse_flattening", srs.GetInvFlattening()});
    a.push_back({"longitude_of_prime_meridian", srs.GetPrimeMeridian()});
    return a;
}

std::string utc_now()
{
    const std::time_t now = std::time(nullptr);
    // gmtime_r fills this local struct, where gmtime would return one shared by the whole process.
    // The text has 20 characters, as in 2019-03-15T08:00:00Z, so it fits the buffer with its
    // terminator.
    std::tm t{};
    gmtime_r(&now, &t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &t);
    return buf;
}

}  // namespace

cube_grid report_cube_grid(const grid_geometry& g, const coordinate_system& crs, const std::string& shown_name)
{
    cube_grid c;
    c.axes = g.latlong() ? cube_axes::geographic : g.utm() ? cube_axes::projected : cube_axes::other;
    // Columns and rows count from 1. The x values are read along row 1 and the y values along
    // column 1, which holds for a grid whose axes are independent of each other.
    for (int col = 1; col <= g.xcount; ++col) c.x.push_back(g.centre(col, 1).x);
    for (int row = 1; row <= g.ycount; ++row) c.y.push_back(g.centre(1, row).y);
    c.value_position = "each value is computed at the south-west corner of its cell, as the r2c result; the "
                       "coordinates are the cells' centres";
    // Without a coordinate system the cube still gets its axes and cell centres, while crs_wkt and
    // grid_mapping stay as cube_grid starts them.
    if (crs.none()) return c;

    quiet_errors quiet;
    OGRSpatialReference srs;
    // An EPSG code wins over a PROJ definition, which is read only when the code is 0.
    const OGRErr e = crs.epsg != 0 ? srs.importFromEPSG(crs.epsg) : srs.importFromProj4(crs.proj.c_str());
    if (e != OGRERR_NONE)
        stop_failure("dpx-report: the coordinate system " + crs.label + " of " + shown_name +
                     " is not known to this system's PROJ");
    // exportToWkt allocates this text and leaves it to the caller, so both ways out release it
    // with CPLFree, which accepts null.
    char* wkt = nullptr;
    if (srs.exportToWkt(&wkt) != OGRERR_NONE || !wkt) {
        CPLFree(wkt);
        stop_failure("dpx-report: the coordinate system " + crs.label + " of " + shown_name +
                     " cannot be written as WKT");
    }
    c.crs_wkt = wkt;
    CPLFree(wkt);
    c.grid_mapping = grid_mapping_of(srs);
    return c;
}

cube_description report_cube_description(const std::string& title, method_choice choice,
                                         const std::vector<std::string>& class_names)
{
    cube_description d;
    d.title = title;
    // With an automatic choice the cube names the automatic method as a whole; the method each
    // class ended up with goes into class_method, survey by survey.
    d.method = choice.automatic ? std::string(automatic_method_name) : std::string(method_name(choice.kind));
    d.source = "dpx-report " + std::string(program_version);
    d.history = utc_now() + " written by dpx-report " + std::string(program_version) + ", method " + d.method;
    d.class_names = class_names;
    for (method m : all_methods) d.method_names.emplace_back(method_name(m));
    return d;
}

cube_series cube_class_series(const class_summary& c, const survey& v)
{
    cube_series s;
    s.mean_mm = c.basin_mean;
    const bool areas = !v.fractions.empty() && !v.cell_area.empty();
    if (areas) s.volume_m3 = c.volume;
    // The cells the share is taken of: reached plus unreached, counted over the basin when the
    // survey has one and over the whole grid otherwise.
    const long long basin_cells = c.basin_reached + (v.basin.empty() ? c.unreached : c.unreached_basin);
    // With areas known, 40 km² reached of a class's 50 km² gives 0.8. A class without any area
    // gets no share at all, since the count of cells below stands in only when areas are not
    // known; there 180 reached cells of 200 give 0.9.
    if (areas && c.class_area > 0)
        s.reached_share = c.reached_area / c.class_area;
    else if (!areas && basin_cells > 0)
        s.reached_share = static_cast<double>(c.basin_reached) / static_cast<double>(basin_cells);
    return s;
}

cube_series cube_total_series(const basin_total& t)
{
    cube_series s;
    // An unknown total leaves the series as cube_series starts it, so no figure is passed off as a
    // real one.
    if (t.known) {
        s.mean_mm = t.swe_mm;
        s.volume_m3 = t.volume_m3;
        s.reached_share = t.coverage;
    }
    return s;
}

cube_survey report_cube_survey(const std::string& date, const survey& v, const std::vector<class_summary>& summaries,
                               const std::vector<real_grid>& grids,
                               const std::vector<std::vector<std::uint8_t>>& reached, const real_grid& total)
{
    cube_survey s;
    // The date is cut at fixed places, so 2019-03-15 gives 2019, 3 and 15. Text that is too short
    // or has no digits there makes substr or stoi throw.
    s.year = std::stoi(date.substr(0, 4));
    s.month = std::stoi(date.substr(5, 2));
    s.day = std::stoi(date.substr(8, 2));
    // The survey refers to the callers' grids, reached marks and total, so these must outlive it
    // and must not be resized meanwhile.
    for (const real_grid& g : grids) s.classes.emplace_back(g.data.data(), g.data.size());
    for (const std::vector<std::uint8_t>& r : reached) s.reached.emplace_back(r);
    s.total = std::span<const float>(total.data.data(), total.data.size());
    // Method and series are added together, one per class, so the summaries must come in the same
    // order as grids and reached for an index to mean the same class throughout.
    for (const class_summary& c : summaries) {
        s.class_method.push_back(static_cast<int>(c.shown));
        s.class_series.push_back(cube_class_series(c, v));
    }
    s.total_series = cube_total_series(total_of(summaries));
    return s;
}

}  // namespace dpx
