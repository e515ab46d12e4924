// The survey's model: what the command line asks of it, and the decisions
// every output reads, made once every class is distributed.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "report/report_parts.h"
#include "report/survey_model.h"

namespace dpx {

double common_scale_top(const station_table& stations)
{
    double top = 0;
    for (float v : stations.sta_swe)
        if (std::isfinite(v) && v > top) top = v;
    return top;
}

survey_model begin_survey(const run_state& s, method_choice method, bool common_scale)
{
    survey_model m;
    m.run = &s;
    m.v = describe_survey(s);
    m.method = method;
    m.kriging_sd = method.automatic || is_kriging(method.kind);
    m.scale_top = common_scale ? common_scale_top(s.stations) : 0.0;
    // Room for every class at once: a class being written on a worker thread
    // holds a pointer into this list while the next class is added to it.
    m.classes.reserve(static_cast<std::size_t>(std::max(s.grid.classcount, 0)));
    return m;
}

void note_class(const station_table& st, weighting_shown weighting, const pooled_choice& choice, class_summary& c)
{
    c.names_method = c.shown != method::legacy || weighting == weighting_shown::per_class;
    c.shows_radius = st.ng >= 2 && c.shown == method::legacy;
    c.skill_by_construction = c.with_value == 2;

    // The method to use: auto's choice over the classes together, its
    // nested error on this class against the legacy weighting's.
    c.advice = method_advice{};
    if (choice.given && c.auto_nested.ok && c.auto_nested.n > 0) {
        const loo_result* legacy = nullptr;
        for (const loo_result& r : c.methods.rows)
            if (r.kind == method::legacy && r.ok && r.n > 0) legacy = &r;
        method_advice& a = c.advice;
        a.given = true;
        a.kind = choice.chosen;
        a.rmse = c.auto_nested.rmse;
        if (choice.chosen == method::legacy) {
            a.against = method_advice::against_legacy::is_legacy;
        } else if (legacy && legacy->rmse > 0) {
            // "0.0 mm against 0.0 mm (100 % lower)" would say two equal
            // errors differ
            a.legacy_rmse = legacy->rmse;
            a.lower_percent = 100.0 * (1.0 - a.rmse / legacy->rmse);
            if (fixed(a.rmse, 1) == fixed(legacy->rmse, 1))
                a.against = method_advice::against_legacy::same_shown;
            else
                a.against = a.rmse < legacy->rmse ? method_advice::against_legacy::lower
                                                  : method_advice::against_legacy::higher;
        }
    }

    // Where to look: the stations of the largest leave-one-out residuals,
    // and the one that makes most of the error when it makes more than half.
    c.largest_residuals.clear();
    c.dominant_station = 0;
    c.dominant_share = 0;
    std::vector<int> left_out;
    double total = 0;
    for (int k = 1; k <= st.ng; ++k) {
        const float e = c.cv.estimate.empty() ? NAN : c.cv.estimate[static_cast<std::size_t>(k - 1)];
        if (std::isnan(e)) continue;
        left_out.push_back(k);
        const double r = static_cast<double>(e) - st.swe(k, c.number);
        total += r * r;
    }
    if (left_out.size() < 2 || !(total > 0)) return;
    const auto residual = [&](int k) {
        return static_cast<double>(c.cv.estimate[static_cast<std::size_t>(k - 1)]) - st.swe(k, c.number);
    };
    std::stable_sort(left_out.begin(), left_out.end(),
                     [&](int a, int b) { return std::fabs(residual(a)) > std::fabs(residual(b)); });
    c.largest_residuals.assign(left_out.begin(), left_out.begin() + std::min<std::ptrdiff_t>(3, std::ssize(left_out)));
    const int worst = left_out.front();
    const double share = residual(worst) * residual(worst) / total;
    if (share > 0.5) {
        c.dominant_station = worst;
        c.dominant_share = share;
    }
}

void settle_survey(survey_model& m, std::string_view stopped_text)
{
    const run_state& s = *m.run;
    std::vector<class_summary>& classes = m.classes;
    m.total = total_of(classes);
    if (m.total.known)
        m.basin_state = basin_snow::known;
    else if (m.v.fractions.empty())
        m.basin_state = basin_snow::no_fractions;
    else if (m.v.cell_area.empty())
        m.basin_state = basin_snow::no_cell_areas;
    else
        m.basin_state = basin_snow::not_reached;

    const bool one_method = std::all_of(classes.begin(), classes.end(),
                                        [&](const class_summary& c) { return c.shown == classes.front().shown; });
    if (classes.empty() || (one_method && classes.front().shown == method::legacy))
        m.weighting = weighting_shown::legacy;
    else if (one_method)
        m.weighting = weighting_shown::one_method;
    else
        m.weighting = weighting_shown::per_class;
    for (class_summary& c : classes) note_class(s.stations, m.weighting, m.choice, c);

    m.warnings = station_warnings(s, classes, m.v.basin_cells, stopped_text);
}

}  // namespace dpx
