// Pieces of the survey report shared by its source files: the GeoTIFF
// writer and the class maps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "report/report.h"

namespace dpx {

/// The GeoTIFF's value for a cell no station reaches.
constexpr float geotiff_nodata = -1.0f;

/// What a GeoTIFF of the report holds, as its metadata say.
struct geotiff_content {
    std::string content;  // the file's CONTENT
    /// Each band's NODATA_MEANING; empty: every cell of a band has a value,
    /// and the bands have no nodata value.
    std::string nodata_meaning;
};

/// The class grids' GeoTIFF, swe.tif.
geotiff_content swe_content();

/// A GeoTIFF with one Float32 band per class, written band by band. Every
/// failure stops with a message naming the file.
class geotiff_writer {
public:
    /// Creates `path` (`shown_name`: the name messages give) for `grid` with
    /// `bands` bands in the coordinate system `crs`, holding `what`.
    geotiff_writer(const std::filesystem::path& path, std::string shown_name, const grid_geometry& grid, int bands,
                   const coordinate_system& crs, const std::string& survey_date, geotiff_content what = swe_content());
    ~geotiff_writer();
    geotiff_writer(const geotiff_writer&) = delete;
    geotiff_writer& operator=(const geotiff_writer&) = delete;

    /// Writes band `band` (from 1) from a class grid: r2c row 1, the
    /// southernmost, becomes the image's bottom line. Cells that `reached`
    /// marks 0 (no station reaches them) get the band's nodata value.
    /// `cls` above 0: the band's CLASS, for a file whose bands are not the
    /// classes one by one.
    void write_band(int band, const std::string& description, const real_grid& values,
                    const std::vector<std::uint8_t>& reached, int cls = 0);
    /// Writes everything out and closes the file.
    void close();

private:
    struct dataset;
    std::unique_ptr<dataset> ds_;
    std::string name_;
    geotiff_content what_;
};

/// The colour ramp of a map: snow water equivalent, or its standard
/// deviation.
enum class map_ramp { swe, sd };

/// What one class map shows.
struct class_map {
    const grid_geometry* grid = nullptr;             // where the cells lie, in what coordinates
    const real_grid* values = nullptr;             // the class grid
    const std::vector<std::uint8_t>* reached = nullptr;  // per cell, row-major from row 1
    const std::vector<std::uint8_t>* basin = nullptr;    // per cell, or null without Rank
    /// Per cell: the class has land there (a fraction above 0); the other
    /// cells are left blank. Null: land everywhere (no fractions known).
    const std::vector<std::uint8_t>* land = nullptr;
    const station_table* stations = nullptr;
    int cls = 0;
    std::string title;
    std::string subtitle;
    /// The value at the colour ramp's top. Above 0: the same scale on every
    /// class's map (`common_scale_top` gives one that fits them all); 0: the
    /// class's own largest value.
    double scale_top = 0;
    /// What the colours show, above the colour bar.
    std::string quantity = "SWE (mm)";
    map_ramp ramp = map_ramp::swe;
};

/// Pixel size of one cell on a map of `grid`: whole pixels, at least 800 on
/// the grid's long side.
int map_cell_pixels(const grid_geometry& grid);

/// Height over width of a cell as a map of `grid` draws it: ydelta / xdelta,
/// and on a LatLong grid ydelta / (xdelta cos latitude) at the grid's middle
/// latitude, so that a cell has its true shape on the ground.
double map_cell_aspect(const grid_geometry& grid);

/// A colour ramp top for every class: the largest station value of any
/// class (the legacy weighting, the mean and idw never exceed the largest
/// value they weigh; a trend or kriging may, and its map's colour bar then
/// marks the class's largest); 0 when no station has a value above 0.
double common_scale_top(const station_table& stations);

/// One station as a map shows it.
struct map_station {
    int number = 0;             // its number in the snow-course file
    bool filled = true;         // it has a value for the class
    bool inside = true;         // false: beyond the grid, an arrow on the frame points at it
    double x = 0, y = 0;        // pixels: the marker, or the arrow's tip on the frame
    double ux = 0, uy = 0;      // the arrow's direction (pixels, unit length)
    double distance = 0;        // beyond the grid: km (UTM, LatLong), cells otherwise
    std::string text;           // written beside it: name and value, or its number
    double text_x = 0, text_y = 0;  // the text's baseline start
};

/// The stations of a map and their texts.
struct map_stations {
    bool numbered = false;  // names would collide: numbers on the map, a key beside it
    std::string distance_unit;  // "km" or "cells"
    std::vector<map_station> stations;
};

/// Places the stations of a map (those with a position that is a number):
/// markers where they are, arrows on the frame for those beyond the grid,
/// and names with values beside them, or numbers when any name and value
/// would cover another text, a marker or the map's furniture.
map_stations lay_out_stations(const class_map& map);

/// One label of the colour bar: `text` empty for a tick without a label.
struct bar_label {
    double value = 0;
    std::string text;
};

/// The colour bar's ticks for a ramp from 0 to `top`, `bar_h` pixels tall:
/// "nice" steps, and always the top itself (with " max" when it is the
/// class's largest value); a step too close to the top keeps its tick but
/// not its label.
std::vector<bar_label> colour_bar_labels(double top, bool top_is_max, double bar_h);

/// Longitude or latitude ticks from `lo` to `hi` degrees at a "nice" step,
/// at most `most` of them, with texts such as "114.5°W" or "49.25°N".
std::vector<bar_label> degree_ticks(double lo, double hi, bool latitude, int most);

/// Draws the map and writes it as a PNG to `path`; stops with a message
/// naming `shown_name` on failure.
void draw_class_map(const class_map& map, const std::filesystem::path& path, const std::string& shown_name);

}  // namespace dpx
