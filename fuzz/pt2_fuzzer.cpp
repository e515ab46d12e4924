// Fuzz target: the snow-course point file (EnSim pt2), and the rest of the
// run: the distribution over the project's grid and the result file.
#include "fuzz_run.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    dpx::fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return dpx::fuzz::run_with("snow1/20180301_crs.pt2", data, size, [](dpx::run_state& s) {
        // The event and watershed files as read once; from the snow-course
        // file on as dpx takes it.
        const dpx::fuzz::project_read& p = dpx::fuzz::read_once();
        s.ev = p.ev;
        s.shd = p.shd;
        s.grid = p.grid;
        dpx::read_project_as_dpx(s, dpx::project_file::snow_course);
        dpx::distribute_classes(s);
    });
}
