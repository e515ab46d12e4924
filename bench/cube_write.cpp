// Times the NetCDF cube: SURVEYS surveys of COLUMNS x ROWS cells and
// CLASSES classes written a survey at a time, as season.nc is, with a cell
// in ten out of reach. Prints the time, the file's size and the peak memory.
// Usage: cube_write [SURVEYS [COLUMNS ROWS CLASSES [FILE]]]
//   defaults: 200 surveys of the example's grid, 60 x 45 cells, 6 classes
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cube/swe_cube.h"
#include "recio/stops.h"

// Builds one grid, one description and one set of buffers, then refills the buffers for each
// survey and hands them to swe_cube::append, closing the cube after the last. The clock runs from
// before the cube is constructed until after close, so the seconds printed also include computing
// the sine fields. A program_stop from any of these steps prints its text and ends with status 1,
// before any figures are printed.
int main(int argc, char** argv)
{
    using namespace dpx;
    const int surveys = argc > 1 ? std::atoi(argv[1]) : 200;
    // The grid's three sizes count only when all are given: "cube_write 50 80" times 50 surveys of
    // the default 60 x 45 cells.
    const int cols = argc > 4 ? std::atoi(argv[2]) : 60;
    const int rows = argc > 4 ? std::atoi(argv[3]) : 45;
    const int classes = argc > 4 ? std::atoi(argv[4]) : 6;
    const std::filesystem::path file =
        argc > 5 ? std::filesystem::path(argv[5]) : std::filesystem::temp_directory_path() / "dpx_cube_bench.nc";
    // Both factors are widened before multiplying, so a large grid's product is not limited to the
    // range of int.
    const auto cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);

    cube_grid grid;
    for (int c = 0; c < cols; ++c) grid.x.push_back(598500.0 + 1000.0 * c);
    for (int r = 0; r < rows; ++r) grid.y.push_back(5668500.0 + 1000.0 * r);
    grid.crs_wkt = "PROJCS[\"NAD83 / UTM zone 11N\"]";
    grid.grid_mapping = {{"grid_mapping_name", std::string("transverse_mercator")}};
    cube_description what;
    what.title = "benchmark";
    what.method = "idw";
    for (int k = 1; k <= classes; ++k) what.class_names.push_back("Class " + std::to_string(k));
    what.method_names = {"legacy", "idw"};

    // One survey's grids, changed from survey to survey: a smooth field.
    std::vector<std::vector<float>> values(static_cast<std::size_t>(classes), std::vector<float>(cells));
    std::vector<std::uint8_t> reached(cells, 1);
    // Clears cells 0, 10, 20 and so on: 270 of the default 2700.
    for (std::size_t i = 0; i < cells; i += 10) reached[i] = 0;
    std::vector<float> total(cells);

    const auto start = std::chrono::steady_clock::now();
    try {
        swe_cube cube(file, file.string(), grid, what);
        for (int n = 0; n < surveys; ++n) {
            // Values stay between 100 and 300. Survey and class both shift the sine's phase, so no
            // two classes of a survey hold the same field.
            for (int k = 0; k < classes; ++k)
                for (std::size_t i = 0; i < cells; ++i)
                    values[static_cast<std::size_t>(k)][i] =
                        static_cast<float>(200.0 + 100.0 * std::sin(0.01 * static_cast<double>(i) + n + k));
            for (std::size_t i = 0; i < cells; ++i) total[i] = values[0][i];
            cube_survey s;
            // Surveys fall on the first of successive months from January 1980: n = 13 gives
            // February 1981.
            s.year = 1980 + n / 12;
            s.month = n % 12 + 1;
            s.day = 1;
            for (const auto& v : values) s.classes.emplace_back(v);
            for (int k = 0; k < classes; ++k) s.reached.emplace_back(reached);
            s.total = total;
            s.class_method.assign(static_cast<std::size_t>(classes), 1);
            s.class_series.resize(static_cast<std::size_t>(classes));
            s.total_series.mean_mm = 200 + n;
            cube.append(s);
        }
        // Closing within the try reports a stop raised here too, and the file's size is read only
        // afterwards.
        cube.close();
    } catch (const program_stop& s) {
        std::fprintf(stderr, "%s\n", s.text.c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto cpu = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; };
    // The size of the grids is the uncompressed payload, 4 bytes a cell for the classes plus the
    // total: by default 4 x 2700 x 7 x 200 bytes, or 15.1 MB. Linux gives ru_maxrss in KiB, hence
    // the division by 1024.
    std::printf("%d surveys of %d x %d cells, %d classes: %.3f s (%.2f ms a survey; CPU user %.3f s, system %.3f s), "
                "%.1f MB on disk (%.1f MB of grids), peak memory %.1f MB\n",
                surveys, cols, rows, classes, seconds, 1000.0 * seconds / surveys, cpu(usage.ru_utime),
                cpu(usage.ru_stime),
                static_cast<double>(std::filesystem::file_size(file)) / 1e6,
                4.0 * static_cast<double>(cells) * (classes + 1) * surveys / 1e6, usage.ru_maxrss / 1024.0);
    // Only the default file in the temporary folder is removed; one named on the command line is
    // kept.
    if (argc <= 5) std::filesystem::remove(file);
    return 0;
}
