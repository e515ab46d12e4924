// Guarded arrays: how large an array the machine can still take.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#else
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#endif

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <limits>

#include "recio/arrays.h"

#if defined(__SANITIZE_ADDRESS__)
#define DPX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DPX_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(DPX_ADDRESS_SANITIZER)
// The sanitizer's allocator keeps its own count.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace dpx {

std::size_t element_count(long long rows, long long cols)
{
    if (rows <= 0 || cols <= 0) return 0;
    const auto max = std::numeric_limits<std::size_t>::max();
    if (static_cast<unsigned long long>(rows) > max / static_cast<unsigned long long>(cols)) return max;
    return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
}

namespace {

// The memory the system can still give without swapping; the machine's
// memory where that is not known.
std::size_t available_memory()
{
    if (const char* limit = std::getenv("DPX_ARRAY_LIMIT_MB")) {
        unsigned long long mib = 0;
        const char* end = limit + std::strlen(limit);
        const auto [p, ec] = std::from_chars(limit, end, mib);
        if (ec == std::errc() && p == end && mib > 0)
            return mib >= (std::numeric_limits<std::size_t>::max() >> 20) ? std::numeric_limits<std::size_t>::max()
                                                                        : static_cast<std::size_t>(mib) << 20;
    }
#ifdef _WIN32
    // The physical memory still free.
    MEMORYSTATUSEX m{};
    m.dwLength = sizeof m;
    if (::GlobalMemoryStatusEx(&m) && m.ullAvailPhys > 0) return static_cast<std::size_t>(m.ullAvailPhys);
    return std::numeric_limits<std::size_t>::max();
#else
    if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kib = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
        std::fclose(f);
        if (found) return static_cast<std::size_t>(kib) * 1024u;
    }
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size);
#endif
}

// Bytes the program holds from its allocator, written to or not; 0 where
// that is not known.
std::size_t allocated_memory()
{
#if defined(DPX_ADDRESS_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
    const struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
#else
    return 0;
#endif
}

// Anonymous memory of the program in RAM: the pages it has written; 0 where
// that is not known.
std::size_t resident_memory()
{
    std::size_t bytes = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned long long kib = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "RssAnon: %llu kB", &kib) == 1;
        std::fclose(f);
        if (found) bytes = static_cast<std::size_t>(kib) * 1024u;
    }
    return bytes;
}

// The limit of max_array_bytes() from the memory available and the bytes
// allocated. Arrays come as untouched pages and take memory only as they
// are written, so the memory the system still has does not yet show the
// arrays made before. What they may still take (allocated but not yet in
// RAM) is not there for a new array: the arrays made one after another
// cannot together outgrow the machine, as when every array was written at
// its creation.
std::size_t array_limit(std::size_t available, std::size_t allocated)
{
    const std::size_t resident = resident_memory();
    const std::size_t pending = allocated > resident ? allocated - resident : 0;
    return available > pending ? available - pending : 0;
}

}  // namespace

// Arrays of up to this many bytes are made without asking the system:
// the least limit DPX_ARRAY_LIMIT_MB can set, one MiB.
constexpr std::size_t small_array_bytes = std::size_t{1} << 20;

std::size_t max_array_bytes()
{
    return array_limit(available_memory(), allocated_memory());
}

bool array_fits(std::size_t count, std::size_t element_size)
{
    if (element_size == 0) return true;
    if (count > std::numeric_limits<std::size_t>::max() / element_size) return false;
    const std::size_t bytes = count * element_size;
    // An array smaller than the least limit the environment can set fits:
    // it cannot exhaust the machine, and asking the system what it still
    // has would cost more than making it. A run makes dozens of these.
    if (bytes <= small_array_bytes) return true;
    // What the arrays made before may still take is at most what is
    // allocated: when the request fits beside all of that, it fits, and the
    // memory in RAM need not be asked for.
    const std::size_t available = available_memory();
    const std::size_t allocated = allocated_memory();
    if (allocated <= available && bytes <= available - allocated) return true;
    return bytes <= array_limit(available, allocated);
}

bool real_grid::create(int rows_, int cols_)
{
    rows = 0;
    cols = 0;
    if (!try_create(data, element_count(rows_, cols_))) return false;
    rows = std::max(rows_, 0);
    cols = std::max(cols_, 0);
    if (data.empty()) rows = cols = 0;
    return true;
}

}  // namespace dpx
