// Fuzz target: the watershed file (EnSim r2c), and the rest of the run on
// the grid it gives: the snow-course file, the distribution, the result.
#include <algorithm>

#include "fuzz_run.h"

namespace {

// The distribution's cost grows with the rows, the columns and the classes:
// every row of every station's weights is listed and every class is a block
// of the result, even where a row has no cells or the grid no rows. Past a
// few dozen it tells nothing a smaller grid does not, so a larger grid ends
// after the snow-course file.
constexpr double most_cells_distributed = 64;

/// Rows times columns times classes, each counted as at least one.
double distribution_size(const dpx::watershed_grid& g)
{
    const auto at_least_one = [](int n) { return static_cast<double>(std::max(n, 1)); };
    return at_least_one(g.xcount) * at_least_one(g.ycount) * at_least_one(g.classcount);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    dpx::fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return dpx::fuzz::run_with("basin/small_shd.r2c", data, size, [](dpx::run_state& s) {
        // The event file as read once; from the watershed file on as dpx
        // takes it.
        s.ev = dpx::fuzz::read_once().ev;
        dpx::read_project_as_dpx(s, dpx::project_file::watershed);
        if (distribution_size(s.grid) <= most_cells_distributed) dpx::distribute_classes(s);
    });
}
