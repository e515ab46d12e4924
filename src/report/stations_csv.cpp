// stations.csv: one row per station and class, with each method's
// leave-one-out estimate of the station.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/file_numbers.h"
#include "report/report_output.h"

namespace dpx {

namespace {

/// loo_legacy,loo_mean,… : a column per method; then loo_sd_kriging,… : a
/// column per kriging method.
std::string loo_columns()
{
    // The order here is the order in which write fills the columns: all methods' estimates, then
    // the kriging methods' deviations. Change one and the other must follow, or values land under
    // the wrong heading.
    std::string t;
    for (method m : all_methods) t += (t.empty() ? "loo_" : ",loo_") + std::string(method_name(m));
    for (method m : all_methods)
        if (is_kriging(m)) t += ",loo_sd_" + std::string(method_name(m));
    return t;
}

class stations_csv final : public survey_output {
public:
    std::string_view name() const override { return "stations.csv"; }
    std::string_view description() const override { return "the stations with their leave-one-out estimates"; }
    void write(const survey_model& m, report_folder& folder) override;
};

void stations_csv::write(const survey_model& m, report_folder& folder)
{
    static const layout line_layout("(a)");
    constexpr int stations_unit = report_table_unit;
    io_system& io = folder.io();
    const station_table& st = m.run->stations;
    const watershed_grid& g = m.run->grid;
    const survey& v = m.v;
    const std::vector<class_summary>& classes = m.classes;
    // The unit stays open for the header and all rows, and is closed after the last station.
    io.open(stations_unit, folder.file(std::string(name())), "unknown");
    io.write(stations_unit, line_layout,
             {"number,station,x,y,column,row,inside_grid,class,class_name,observed,loo_estimate,residual,note," + loo_columns()});
    std::string line;
    // Stations are numbered from 1, as swe() and the number column take them, while the arrays
    // count from 0; hence k and i side by side.
    for (int k = 1; k <= st.ng; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        const float col = st.sta_col[i];
        const float row = st.sta_row[i];
        // Only reported in the inside_grid column: a station outside the grid still gets its rows.
        const bool inside = g.contains(col, row);
        for (const class_summary& c : classes) {
            const float observed = st.swe(k, c.number);
            // A negative observation means no value, and a NaN fails the test as well. Zero is a
            // real observation of no snow.
            const bool valued = observed >= 0.0f;
            // A class without estimates has an empty vector; NaN stands in for it, so the estimate
            // and residual cells stay blank.
            const float estimate = c.cv.estimate.empty() ? NAN : c.cv.estimate[i];
            line = std::to_string(k) + "," + csv_field(trim_right(st.sta_name[i])) + "," + shortest(st.xsta[i]) + "," + shortest(st.ysta[i]) +
                   "," + shortest(col) + "," + shortest(row) + "," + (inside ? "yes" : "no") + "," +
                   std::to_string(c.number) + "," + csv_field(v.class_names[static_cast<std::size_t>(c.number - 1)]) +
                   ",";
            line += valued ? shortest(observed) : "";
            line += ",";
            line += std::isnan(estimate) ? "" : shortest(estimate);
            line += ",";
            // Estimate minus observed, as in the summary: 120 estimated against 100 observed gives
            // 20, so a positive residual is an estimate too high.
            line += std::isnan(estimate) ? "" : shortest(estimate - observed);
            line += ",";
            // The first reason that applies wins: without an observation it does not matter
            // whether cross-validation ran. The note stays blank when the station has both a value
            // and an estimate.
            if (!valued)
                line += "no value";
            else if (!c.cv.done)
                line += "no cross-validation";
            else if (std::isnan(estimate))
                line += c.shown == method::legacy ? "not reached" : "not estimated";
            // each method's own leave-one-out estimate of the station, then
            // each kriging method's standard deviation of it
            for (method m : all_methods) {
                // The comma is written before looking for a value, so a method with no row, or no
                // finite estimate here, leaves an empty cell and the later columns keep their
                // places. One row per method is assumed: a second would run its digits onto the
                // first.
                line += ",";
                for (const loo_result& r : c.methods.rows)
                    if (r.kind == m && i < r.estimate.size() && std::isfinite(r.estimate[i]))
                        line += shortest(static_cast<float>(r.estimate[i]));
            }
            for (method m : all_methods) {
                if (!is_kriging(m)) continue;
                line += ",";
                // A deviation is written only beside a finite estimate, and sd has its own length
                // check because it may be shorter than estimate.
                for (const loo_result& r : c.methods.rows)
                    if (r.kind == m && i < r.estimate.size() && std::isfinite(r.estimate[i]) && i < r.sd.size() &&
                        std::isfinite(r.sd[i]))
                        line += shortest(static_cast<float>(r.sd[i]));
            }
            io.write(stations_unit, line_layout, {line});
        }
    }
    io.close(stations_unit);
}

}  // namespace

std::unique_ptr<survey_output> stations_csv_output()
{
    return std::make_unique<stations_csv>();
}

}  // namespace dpx
