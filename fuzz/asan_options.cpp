// AddressSanitizer's defaults for the fuzz targets.
//
// Recording the call stack of every allocation took a fifth of each run, and
// only a report's "allocated here" section uses it: to see that section for
// a finding, run its input again with ASAN_OPTIONS=malloc_context_size=30,
// which overrides these defaults.
//
// Freed blocks wait in a quarantine before they are used again, so that a
// use after free is caught. One input allocates well under a megabyte, so a
// quarantine of 16 MiB still holds everything the last dozens of inputs
// freed; the default 256 MiB made every allocation land on memory long out
// of the caches, and cost a seventh of the run.
extern "C" const char* __asan_default_options()
{
    return "malloc_context_size=0:quarantine_size_mb=16";
}
