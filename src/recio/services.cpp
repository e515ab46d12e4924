// Services of the record layer: date, time and the command-line arguments.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "recio/texts.h"
#include "recio/units.h"

namespace dpx {

namespace {

// Turns clock readings into local date and time digits, and command-line arguments into
// blank-padded texts. The conversion fills a tm of its own, not the buffer std::localtime shares.
std::tm local_time(std::time_t t)
{
    std::tm tm{};
#ifdef _WIN32
    ::localtime_s(&tm, &t);
#else
    ::localtime_r(&t, &tm);
#endif
    return tm;
}

}  // namespace

std::string io_system::date_text() const
{
    const std::tm tm = local_time(std::time(nullptr));
    char buf[48];
    // tm counts years from 1900 and months from 0: 124, 2, 5 gives "20240305".
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

std::string io_system::time_text() const
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::tm tm = local_time(system_clock::to_time_t(now));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

std::string io_system::argument(int n, std::size_t length, int& arg_length) const
{
    // n counts from 1; outside the list the result is all blanks with length 0.
    if (n < 1 || static_cast<std::size_t>(n) > args_.size()) {
        arg_length = 0;
        return std::string(length, ' ');
    }
    const std::string& a = args_[static_cast<std::size_t>(n - 1)];
    // The length before cutting: 12 characters asked for as 8 report 12, which shows the caller
    // the cut.
    arg_length = static_cast<int>(a.size());
    return fixed_text(a, length);
}

}  // namespace dpx
