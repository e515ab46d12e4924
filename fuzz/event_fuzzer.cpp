// Fuzz target: the event file. The run goes on to the first file the event
// names, the watershed: its name is checked, and what it holds is the
// watershed target's.
#include "fuzz_run.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    dpx::fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return dpx::fuzz::run_with("event/event.evt", data, size, [](dpx::run_state& s) {
        dpx::start_run(s);
        dpx::read_event_file(s);
        dpx::check_result_name(s);
        dpx::check_watershed_name(s);
    });
}
