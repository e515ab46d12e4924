// The distribution methods over a run's grid: the class weights of a
// method, the choice by leave-one-out.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "run/run.h"
#include "common/file_numbers.h"

namespace dpx {

// Compares the distribution methods by leave-one-out and settles which one each class gets.
// choose_methods runs compare_methods on each class, choose_pooled joins the comparisons into one
// residual table and picks a single method, and method_for_class falls back to legacy where a
// class has too few stations. The result rows are looked up by the number of the method, so
// method_table, all_methods and the enum values must keep the same order.
bool method_offered(const run_state& s, method m)
{
    return !needs_elevation(m) || !cell_elevations(s).empty();
}

namespace {

/// The figures of `r` over the stations `common` marks only.
loo_result over(const loo_result& r, const std::vector<bool>& common, std::span<const station_point> points)
{
    // Works on a copy, so the caller's result keeps the estimates at stations outside the common
    // set.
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

// Works in two passes, as the common stations are known only once every method has finished: own
// is filled first, then rows is cut down from it.
method_comparison compare_methods(const run_state& s, int c, const cross_validation& legacy,
                                  const std::function<void(double)>& done)
{
    method_comparison out;
    const std::vector<station_point> points = class_stations(s, c);
    std::vector<loo_result> own;
    for (const method_entry& entry : method_table) {
        // Counts finished methods, so the share starts at 0 and stays below 1: with four entries
        // it is 0, 0.25, 0.5 and 0.75.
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
            // Sized to the stations even when legacy holds fewer estimates; the remainder stays
            // NaN and so counts as not estimated.
            r.estimate.assign(points.size(), std::nan(""));
            for (std::size_t k = 0; k < points.size() && k < legacy.estimate.size(); ++k)
                if (!std::isnan(legacy.estimate[k])) r.estimate[k] = legacy.estimate[k];
        } else if (!method_offered(s, m)) {
            r.kind = m;
            r.problem = "the watershed file has no elevation attribute";
        } else {
            method_options options;
            options.label = "class " + std::to_string(c);
            // The estimates are raised to 0 before over() summarises them, so an estimate of -3
            // against a measured 10 enters the compared error as 10, not 13. A NaN fails the test
            // below and stays NaN.
            r = leave_one_out(m, points, options);
            // judged as the grid has it: no estimate below 0
            for (double& e : r.estimate)
                if (e < 0) e = 0;
        }
        own.push_back(std::move(r));
    }
    // The stations every method that runs estimates.
    std::vector<bool> common(points.size(), true);
    // One running method without an estimate drops the station for all, so that the RMSEs rest on
    // the same stations. Methods that did not run have no say; if none ran, every station with a
    // value stays common.
    for (std::size_t k = 0; k < points.size(); ++k) {
        if (!has_value(points[k].value)) common[k] = false;
        for (const loo_result& r : own)
            if (r.ok && (k >= r.estimate.size() || std::isnan(r.estimate[k]))) common[k] = false;
    }
    for (bool b : common) out.n_common += b;
    // A method that did not run keeps its row, with its problem text, so that positions in rows
    // still match the methods. This must come before own is moved away.
    for (const loo_result& r : own) out.rows.push_back(r.ok ? over(r, common, points) : r);
    out.own = std::move(own);
    // The best: the least RMSE, the simpler on a tie (the order of the table).
    out.best = least_rmse(out.rows);
    out.points = points;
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
        // With a best of 10.0, a later 9.9 takes over but 9.999999999999 does not, so a tie by
        // rounding stays with the earlier row.
        if (best < 0 || r.rmse < rows[static_cast<std::size_t>(best)].rmse * (1.0 - rounding)) best = static_cast<int>(i);
    }
    return best;
}

pooled_choice choose_pooled(std::span<const pooled_class> classes)
{
    pooled_choice out;
    // Both vectors get their full size before the early returns, so they can be indexed even when
    // no choice is given.
    out.method_rmse.assign(method_count, std::nan(""));
    out.class_nested.resize(classes.size());
    // A class with stations to compare rules out the methods that do not run on it.
    std::vector<bool> candidate(method_count, true);
    // Without this flag, classes that are all skipped would leave every method a candidate with
    // nothing to judge it by.
    bool any = false;
    for (const pooled_class& pc : classes) {
        const method_comparison& mc = *pc.comparison;
        if (mc.n_common == 0) continue;
        any = true;
        for (std::size_t m = 0; m < method_count; ++m)
            if (m >= mc.rows.size() || !mc.rows[m].ok || mc.rows[m].n == 0) candidate[m] = false;
    }
    residual_table table;
    for (std::size_t m = 0; m < method_count; ++m)
        if (candidate[m]) table.methods.push_back(all_methods[m]);
    if (!any || table.methods.empty()) return out;

    // One row per station of a class that every candidate estimates; the
    // stations of a group are one unit however many classes they are in.
    struct row_place {
        std::size_t cls;
        std::size_t station;
    };
    std::vector<row_place> places;
    std::vector<std::pair<int, std::size_t>> unit_keys;
    std::vector<double> residuals(table.methods.size());
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const method_comparison& mc = *classes[i].comparison;
        if (mc.n_common == 0) continue;
        for (std::size_t k = 0; k < mc.points.size(); ++k) {
            if (!has_value(mc.points[k].value)) continue;
            bool complete = true;
            // Ends at the first residual that is not finite; later entries then still hold an
            // earlier station's figures, which is harmless as the row is dropped.
            for (std::size_t j = 0; j < table.methods.size() && complete; ++j) {
                const loo_result& r = mc.rows[static_cast<std::size_t>(table.methods[j])];
                const double e = k < r.estimate.size() ? r.estimate[k] : std::nan("");
                residuals[j] = e - mc.points[k].value;
                complete = std::isfinite(residuals[j]);
            }
            if (!complete) continue;
            // Station 3 of group 0 gets the same unit number in every class, while station 3 of
            // group 1 gets another. The position k identifies the station, so the classes of a
            // group must list their stations in the same order.
            const std::pair<int, std::size_t> key{classes[i].group, k};
            auto u = std::find(unit_keys.begin(), unit_keys.end(), key);
            if (u == unit_keys.end()) u = unit_keys.insert(unit_keys.end(), key);
            table.add(static_cast<int>(u - unit_keys.begin()), residuals);
            // Kept in step with table.add: entry n tells which class and station row n of the
            // table came from, which the nested results below rely on.
            places.push_back({i, k});
        }
    }
    const std::vector<method> preference = auto_preference();
    const loo_choice c = choose_by_loo(table, preference);
    // chosen is still legacy here, so a caller that does not look at given gets the legacy
    // weighting.
    if (!c.given) return out;
    out.given = true;
    out.chosen = c.chosen;
    out.nested_rmse = c.nested_rmse;
    out.n = c.rows;
    out.stations = c.units;
    // Moves each figure from its candidate column to the method's own index; the others keep NaN.
    for (std::size_t j = 0; j < table.methods.size(); ++j) {
        out.method_rmse[static_cast<std::size_t>(table.methods[j])] = c.method_rmse[j];
        if (table.methods[j] == c.chosen) out.rmse = c.method_rmse[j];
    }
    out.against_legacy = c.against_legacy;
    out.legacy_rmse = c.legacy_rmse;
    out.gain_within_noise = c.gain_within_noise;

    // Each class's rows as a leave-one-out of its own.
    for (std::size_t i = 0; i < classes.size(); ++i) {
        loo_result& r = out.class_nested[i];
        r.kind = c.chosen;
        r.ok = true;
        r.estimate.assign(classes[i].comparison->points.size(), std::nan(""));
    }
    for (std::size_t row = 0; row < places.size(); ++row) {
        const method_comparison& mc = *classes[places[row].cls].comparison;
        // The method may differ from row to row: where leaving the station out made legacy the
        // choice, legacy's estimate is taken. It is finite, since only rows complete for every
        // candidate were added.
        const loo_result& r = mc.rows[static_cast<std::size_t>(c.nested_chosen[row])];
        out.class_nested[places[row].cls].estimate[places[row].station] = r.estimate[places[row].station];
    }
    for (std::size_t i = 0; i < classes.size(); ++i) summarise_loo(out.class_nested[i], classes[i].comparison->points);
    return out;
}

// A method that needs 5 stations is kept with 5 values and replaced by legacy with 4.
method method_for_class(const run_state& s, int c, method chosen)
{
    int with_value = 0;
    for (int k = 1; k <= s.stations.ng; ++k)
        if (has_value(s.stations.swe(k, c))) ++with_value;
    return with_value >= method_info(chosen).least_stations ? chosen : method::legacy;
}

std::vector<method> choose_methods(const run_state& s, const std::function<void(double)>& done)
{
    const int classes = std::max(s.grid.classcount, 0);
    // Per class, the legacy leave-one-out counts as one method more.
    const double steps = static_cast<double>(classes) * (static_cast<double>(method_count) + 1.0);
    std::vector<method_comparison> compared;
    compared.reserve(static_cast<std::size_t>(classes));
    for (int c = 1; c <= classes; ++c) {
        const double before = static_cast<double>(c - 1) * (static_cast<double>(method_count) + 1.0);
        if (done) done(before / steps);
        const cross_validation legacy = leave_one_out(s.stations, c, s.out.weight_power);
        compared.push_back(compare_methods(s, c, legacy, [&](double share) {
            if (done) done((before + 1.0 + share * static_cast<double>(method_count)) / steps);
        }));
    }
    std::vector<pooled_class> pooled;
    // Holds pointers into compared, so it is filled only after compared has stopped growing. The
    // shared group 0 makes a station one unit across all classes of the run.
    for (const method_comparison& mc : compared) pooled.push_back({&mc, 0});
    const pooled_choice choice = choose_pooled(pooled);
    std::vector<method> methods;
    for (int c = 1; c <= classes; ++c) methods.push_back(method_for_class(s, c, choice.chosen));
    return methods;
}

method best_method(const method_comparison& mc)
{
    return mc.best >= 0 ? mc.rows[static_cast<std::size_t>(mc.best)].kind : method::legacy;
}

}  // namespace dpx
