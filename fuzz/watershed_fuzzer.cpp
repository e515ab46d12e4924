// Fuzz target: the watershed file (EnSim r2c), and the rest of the run on
// the grid it gives: the snow-course file, the distribution, the result.
#include "fuzz_run.h"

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
        dpx::fuzz::from_snow_course(s);
    });
}
