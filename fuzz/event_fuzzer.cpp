// Fuzz target: the event file, and the project read as dpx reads it with
// the names the event gives; what the other files hold is their targets'.
#include "fuzz_run.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    dpx::fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return dpx::fuzz::run_with("event/event.evt", data, size, [](dpx::run_state& s) {
        dpx::read_project_as_dpx(s);
    });
}
