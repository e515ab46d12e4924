// The distribution methods over a run's grid: the class weights of a
// method, the choice by leave-one-out.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "run/run.h"
#include "common/file_numbers.h"

namespace dpx {

bool method_offered(const run_state& s, method m)
{
    return !needs_elevation(m) || !cell_elevations(s).empty();
}

namespace {

/// The figures of `r` over the stations `common` marks only.
loo_result over(const loo_result& r, const std::vector<bool>& common, std::span<const station_point> points)
{
    loo_result c = r;
    for (std::size_t k = 0; k < c.estimate.size(); ++k)
        if (k >= common.size() || !common[k]) c.estimate[k] = std::nan("");
    summarise_loo(c, points);
    return c;
}

}  // namespace

void require_method_offered(const run_state& s, method m)
{
    if (!method_offered(s, m))
        stop("Program aborted in dpx: the method " + std::string(method_name(m)) +
             " needs the cells' elevations, and the watershed file " +
             std::string(trim_right(s.ev.fln(watershed_slot))) + " has no Elev attribute");
}

method_comparison compare_methods(const run_state& s, int c, const cross_validation& legacy,
                                  const std::function<void(double)>& done)
{
    method_comparison out;
    const std::vector<station_point> points = class_stations(s, c);
    std::vector<loo_result> own;
    for (const method_entry& entry : method_table) {
        if (done) done(static_cast<double>(own.size()) / static_cast<double>(std::size(method_table)));
        const method m = entry.kind;
        loo_result r;
        if (!entry.auto_candidate) {
            r.kind = m;
            r.problem = "not compared by auto";
        } else if (m == method::legacy) {
            r.kind = m;
            r.ok = legacy.done && legacy.n > 0;
            if (!legacy.done) r.problem = "fewer than 2 stations have a value";
            else if (legacy.n == 0) r.problem = "no station is within reach of the others";
            r.estimate.assign(points.size(), std::nan(""));
            for (std::size_t k = 0; k < points.size() && k < legacy.estimate.size(); ++k)
                if (!std::isnan(legacy.estimate[k])) r.estimate[k] = legacy.estimate[k];
        } else if (!method_offered(s, m)) {
            r.kind = m;
            r.problem = "the watershed file has no elevation attribute";
        } else {
            method_options options;
            options.label = "class " + std::to_string(c);
            r = leave_one_out(m, points, options);
            // judged as the grid has it: no estimate below 0
            for (double& e : r.estimate)
                if (e < 0) e = 0;
        }
        own.push_back(std::move(r));
    }
    // The stations every method that runs estimates.
    std::vector<bool> common(points.size(), true);
    for (std::size_t k = 0; k < points.size(); ++k) {
        if (!has_value(points[k].value)) common[k] = false;
        for (const loo_result& r : own)
            if (r.ok && (k >= r.estimate.size() || std::isnan(r.estimate[k]))) common[k] = false;
    }
    for (bool b : common) out.n_common += b;
    for (const loo_result& r : own) out.rows.push_back(r.ok ? over(r, common, points) : r);
    out.own = std::move(own);
    // The best: the least RMSE, the simpler on a tie (the order of the table).
    out.best = least_rmse(out.rows);
    return out;
}

int least_rmse(const std::vector<loo_result>& rows)
{
    // Kriging with a pure nugget is the mean, reached by another sum: RMSEs
    // that differ only by rounding are a tie.
    constexpr double rounding = 1e-9;  // relative
    int best = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const loo_result& r = rows[i];
        if (!r.ok || !std::isfinite(r.rmse)) continue;
        if (best < 0 || r.rmse < rows[static_cast<std::size_t>(best)].rmse * (1.0 - rounding)) best = static_cast<int>(i);
    }
    return best;
}

method choose_method(const run_state& s, int c, const std::function<void(double)>& done)
{
    // The legacy leave-one-out counts as one method more.
    const double methods = static_cast<double>(std::size(method_table)) + 1.0;
    if (done) done(0.0);
    const cross_validation legacy = leave_one_out(s.stations, c, s.out.weight_power);
    if (!done) return best_method(compare_methods(s, c, legacy));
    return best_method(compare_methods(s, c, legacy, [&](double share) { done((1.0 + share * (methods - 1.0)) / methods); }));
}

method best_method(const method_comparison& mc)
{
    return mc.best >= 0 ? mc.rows[static_cast<std::size_t>(mc.best)].kind : method::legacy;
}

}  // namespace dpx
