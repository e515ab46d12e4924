// AddressSanitizer's defaults for the fuzz targets. Recording the call stack
// of every allocation took a fifth of each run, and only a report's
// "allocated here" section uses it: to see that section for a finding, run
// its input again with ASAN_OPTIONS=malloc_context_size=30, which overrides
// these defaults.
extern "C" const char* __asan_default_options()
{
    return "malloc_context_size=0";
}
