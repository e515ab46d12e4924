// Inverse distance squared, and detrended_idw: inverse distance squared of
// the residuals from an elevation trend (trend.cpp), the trend added back at
// the point's elevation. Without the trend detrended_idw is idw.
#include <algorithm>

#include "interp/class_method_impl.h"

namespace dpx {

void idw_weights(const class_method::impl& p, double x, double y, std::span<double> w)
{
    std::fill(w.begin(), w.end(), 0.0);
    // 1 / d^2 and their sum, until a station stands on the point: then the
    // stations there share the weight alike.
    double sum = 0;
    int close = 0;
    for (int k : p.valued) {
        const station_point& s = p.st[static_cast<std::size_t>(k)];
        const double dx = s.x - x, dy = s.y - y;
        const double d2 = dx * dx + dy * dy;
        if (d2 == 0.0) {
            ++close;
        } else if (close == 0) {
            w[static_cast<std::size_t>(k)] = 1.0 / d2;
            sum += w[static_cast<std::size_t>(k)];
        }
    }
    if (close > 0) {
        for (int k : p.valued) {
            const station_point& s = p.st[static_cast<std::size_t>(k)];
            const double dx = s.x - x, dy = s.y - y;
            w[static_cast<std::size_t>(k)] = dx * dx + dy * dy == 0.0 ? 1.0 / close : 0.0;
        }
        return;
    }
    for (int k : p.valued) w[static_cast<std::size_t>(k)] /= sum;
}

namespace {

bool prepare_idw(class_method::impl&) { return true; }

point_estimate weigh_idw(const class_method::impl& p, double x, double y, double, std::span<double> w, std::string*,
                         weigh_scratch&)
{
    idw_weights(p, x, y, w);
    return p.estimate(w);
}

point_estimate weigh_detrended_idw(const class_method::impl& p, double x, double y, double z, std::span<double> w,
                                   std::string*, weigh_scratch&)
{
    idw_weights(p, x, y, w);
    if (p.trend.used) {
        double zu = 0;
        for (int k : p.valued) zu += w[static_cast<std::size_t>(k)] * p.st[static_cast<std::size_t>(k)].elevation;
        const double t = (z - zu) / p.trend_sxx;
        for (int k : p.valued)
            w[static_cast<std::size_t>(k)] += t * (p.st[static_cast<std::size_t>(k)].elevation - p.trend_z_mean);
    }
    return p.estimate(w);
}

void detrended_idw_made_of(const class_method::impl& p, std::vector<std::uint64_t>& made)
{
    made.push_back(p.trend.used ? 1 : 0);
}

}  // namespace

const method_steps idw_steps{.prepare = prepare_idw,
                             .weigh_point = weigh_idw,
                             .weigh_rows = nullptr,
                             .estimate_rows = nullptr,
                             .made_of = nullptr,
                             .leave_one_out = refit_leave_one_out};
const method_steps detrended_idw_steps{.prepare = prepare_trend,
                                       .weigh_point = weigh_detrended_idw,
                                       .weigh_rows = nullptr,
                                       .estimate_rows = nullptr,
                                       .made_of = detrended_idw_made_of,
                                       .leave_one_out = refit_leave_one_out};

}  // namespace dpx
