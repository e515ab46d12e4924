// A progress line on the console for work that may take a while.
#include "recio/progress.h"

#include <algorithm>
#include <cmath>

namespace dpx {

namespace {

// Each call passes three gates in turn: the quiet time since construction, one second since the
// last record, and a changed percent. Calls held back leave the state untouched.
double steady_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

progress_line::progress_line(io_system& io, std::string what, double quiet, clock now)
    : io_(io), what_(std::move(what)), now_(now ? std::move(now) : clock(steady_seconds)), start_(now_()), quiet_(quiet)
{
}

void progress_line::reached(double done)
{
    const double t = now_();
    if (t - start_ < quiet_) return;
    if (last_ >= 0.0 && t - last_ < 1.0) return;
    // Rounded down after clamping, so 0.999 shows 99 and a share of 1.2 shows 100.
    const int percent = static_cast<int>(std::floor(std::clamp(done, 0.0, 1.0) * 100.0));
    if (percent == percent_) return;
    io_.print({what_ + ": " + std::to_string(percent) + " %"});
    last_ = t;
    percent_ = percent;
}

}  // namespace dpx
