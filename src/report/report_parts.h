// Pieces of the survey report shared by its source files: the GeoTIFF
// writer and the class maps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "report.h"

namespace dpx {

/// The GeoTIFF's value for a cell no station reaches.
constexpr float geotiff_nodata = -1.0f;

/// A GeoTIFF with one Float32 band per class, written band by band. Every
/// failure stops with a message naming the file.
class geotiff_writer {
public:
    /// Creates `path` (`shown_name`: the name messages give) for `grid` with
    /// `bands` bands in the coordinate system `crs`.
    geotiff_writer(const std::filesystem::path& path, std::string shown_name, const watershed_grid& grid, int bands,
                   const coordinate_system& crs, const std::string& survey_date);
    ~geotiff_writer();
    geotiff_writer(const geotiff_writer&) = delete;
    geotiff_writer& operator=(const geotiff_writer&) = delete;

    /// Writes band `band` (from 1) from a class grid: r2c row 1, the
    /// southernmost, becomes the image's bottom line. Cells that `reached`
    /// marks 0 (no station reaches them) get the band's nodata value.
    void write_band(int band, const std::string& description, const real_grid& values,
                    const std::vector<std::uint8_t>& reached);
    /// Writes everything out and closes the file.
    void close();

private:
    struct dataset;
    std::unique_ptr<dataset> ds_;
    std::string name_;
};

/// What one class map shows.
struct class_map {
    const watershed_grid* grid = nullptr;
    const real_grid* values = nullptr;             // the class grid
    const std::vector<std::uint8_t>* reached = nullptr;  // per cell, row-major from row 1
    const std::vector<std::uint8_t>* basin = nullptr;    // per cell, or null without Rank
    const station_table* stations = nullptr;
    int cls = 0;
    std::string title;
    std::string subtitle;
    bool scale_in_km = false;  // coordinates in metres (UTM)
};

/// Pixel size of one cell on a map of `grid`: whole pixels, at least 800 on
/// the grid's long side.
int map_cell_pixels(const watershed_grid& grid);

/// Draws the map and writes it as a PNG to `path`; stops with a message
/// naming `shown_name` on failure.
void draw_class_map(const class_map& map, const std::filesystem::path& path, const std::string& shown_name);

}  // namespace dpx
