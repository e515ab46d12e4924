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
        dpx::read_project_as_dpx(s);
        dpx::distribute_classes(s);
    });
}
