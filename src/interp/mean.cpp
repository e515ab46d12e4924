// The mean of the stations: every station with a value weighs alike.
#include <algorithm>

#include "interp/class_method_impl.h"

namespace dpx {

namespace {

bool prepare_mean(class_method::impl&) { return true; }

point_estimate weigh_mean(const class_method::impl& p, double, double, double, std::span<double> w, std::string*,
                          weigh_scratch&)
{
    std::fill(w.begin(), w.end(), 0.0);
    for (int k : p.valued) w[static_cast<std::size_t>(k)] = 1.0 / static_cast<double>(p.valued.size());
    return p.estimate(w);
}

}  // namespace

const method_steps mean_steps{.prepare = prepare_mean,
                              .weigh_point = weigh_mean,
                              .weigh_rows = nullptr,
                              .estimate_rows = nullptr,
                              .made_of = nullptr,
                              .leave_one_out = refit_leave_one_out};

}  // namespace dpx
