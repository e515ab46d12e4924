// Every distribution method judged by leave-one-out on one class: the same
// stations left out for each, so that their errors compare.
#include <cmath>
#include <string>
#include <vector>

#include "report_text.h"

namespace dpx {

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

method_comparison compare_methods(const run_state& s, int c, const cross_validation& legacy)
{
    method_comparison out;
    const std::vector<station_point> points = class_stations(s, c);
    std::vector<loo_result> own;
    for (method m : all_methods) {
        loo_result r;
        if (m == method::legacy) {
            r.kind = m;
            r.ok = legacy.done;
            if (!legacy.done) r.problem = "fewer than 2 stations have a value";
            r.estimate.assign(points.size(), std::nan(""));
            for (std::size_t k = 0; k < points.size() && k < legacy.estimate.size(); ++k)
                if (!std::isnan(legacy.estimate[k])) r.estimate[k] = legacy.estimate[k];
        } else if (needs_elevation(m) && cell_elevations(s).empty()) {
            r.kind = m;
            r.problem = "the watershed file has no elevation attribute";
        } else {
            r = leave_one_out(m, points);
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
    // The best: the least RMSE, the simpler on a tie (the order of all_methods).
    for (std::size_t i = 0; i < out.rows.size(); ++i) {
        const loo_result& r = out.rows[i];
        if (!r.ok || !std::isfinite(r.rmse)) continue;
        if (out.best < 0 || r.rmse < out.rows[static_cast<std::size_t>(out.best)].rmse) out.best = static_cast<int>(i);
    }
    return out;
}

std::vector<std::string> method_lines(const method_comparison& mc)
{
    std::vector<std::string> out;
    if (mc.rows.empty()) return out;
    out.push_back(field("  methods", "leave-one-out over the " + std::to_string(mc.n_common) +
                                         " stations every method estimates"));
    const loo_result* legacy = nullptr;
    for (const loo_result& r : mc.rows) {
        if (r.kind == method::legacy && r.ok) legacy = &r;
        std::string name(method_name(r.kind));
        name.resize(std::max<std::size_t>(name.size(), 18), ' ');
        std::string text;
        if (!r.ok)
            text = "not offered: " + r.problem;
        else if (r.n == 0)
            text = "no station to compare";
        else
            text = "RMSE " + fixed(r.rmse, 1) + ", MAE " + fixed(r.mae, 1) + ", bias " + fixed(r.bias, 1) +
                   ", skill " + (std::isfinite(r.skill) ? fixed(r.skill, 2) : std::string("-"));
        out.push_back(field("", name + text));
    }
    if (mc.best >= 0) {
        const loo_result& b = mc.rows[static_cast<std::size_t>(mc.best)];
        std::string line = "use " + std::string(method_name(b.kind));
        if (b.kind == method::legacy)
            line += ": no method beats the legacy weighting on this survey";
        else if (legacy && legacy->rmse > 0)
            line += ": RMSE " + fixed(b.rmse, 1) + " mm against " + fixed(legacy->rmse, 1) +
                    " mm for the legacy weighting (" + fixed(100.0 * (1.0 - b.rmse / legacy->rmse), 0) + " % lower)";
        else
            line += ": RMSE " + fixed(b.rmse, 1) + " mm";
        out.push_back(field("  best method", line));
    }
    return out;
}

void write_methods_csv(io_system& io, int unit, const std::string& file, const std::vector<class_summary>& classes)
{
    static const layout line_layout("(a)");
    const auto number = [](double x, int decimals) { return std::isfinite(x) ? fixed(x, decimals) : std::string(); };
    io.open(unit, file, "unknown");
    io.write(unit, line_layout, {"class_number,class_name,method,n,rmse,mae,bias,skill"});
    for (const class_summary& c : classes)
        for (const loo_result& r : c.methods.rows)
            io.write(unit, line_layout,
                     {std::to_string(c.number) + "," + csv_field(c.name) + "," + std::string(method_name(r.kind)) +
                      "," + (r.ok ? std::to_string(r.n) : std::string()) + "," + number(r.rmse, 2) + "," +
                      number(r.mae, 2) + "," + number(r.bias, 2) + "," + number(r.skill, 3)});
    io.close(unit);
}

}  // namespace dpx
