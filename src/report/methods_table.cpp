// The report's view of the methods compared on one class: the summary's
// table and the method to use, and methods.csv.
#include <cmath>
#include <string>
#include <vector>

#include "report_text.h"

namespace dpx {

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
