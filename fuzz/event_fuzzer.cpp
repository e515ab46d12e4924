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
        dpx::fuzz::open_run(s);
        dpx::fuzz::read_event(s);
        if (!dpx::is_r2c_name(s.ev.fln(1))) dpx::stop("Program aborted in dpx @ 664");
    });
}
