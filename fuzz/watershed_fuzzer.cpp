// Fuzz target: the watershed file (EnSim r2c), and the rest of the run on
// the grid it gives: the snow-course file, the distribution, the result.
#include <algorithm>

#include "fuzz_run.h"

namespace {

// The distribution's cost grows with the cells times the classes (every
// cell's weights are listed, every class is a block of the result); past a
// few thousand it tells nothing a smaller grid does not, so a larger grid
// ends after the snow-course file.
constexpr long long most_cells_distributed = 2000;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    dpx::fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return dpx::fuzz::run_with("basin/small_shd.r2c", data, size, [](dpx::run_state& s) {
        s.ev = dpx::fuzz::inputs().ev;
        dpx::fuzz::open_info_file(s);
        dpx::read_shd_ef(s.io, s.ev.fln, s.shd, s.grid, 31, 1);
        const long long cells = static_cast<long long>(s.grid.xcount) * s.grid.ycount;
        if (cells * std::max(s.grid.classcount, 1) <= most_cells_distributed) {
            dpx::fuzz::from_snow_course(s);
        } else {
            dpx::fuzz::read_snow_course(s);
        }
    });
}
