// The report's view of the methods compared on one class: the summary's
// table and the method to use, the variograms and the trends.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "report/report_format.h"

namespace dpx {

namespace {

/// A figure to three significant digits (more for 1000 and above), without
/// an exponent.
std::string figure(double v)
{
    const double a = std::fabs(v);
    if (!(a > 0) || a >= 100) return fixed(v, 0);
    return fixed(v, std::min(2 - static_cast<int>(std::floor(std::log10(a))), 6));
}

/// A distance of the methods' plane as the report gives it.
std::string distance(double d, plane_unit unit)
{
    switch (unit) {
    case plane_unit::metre:
        return figure(d / 1000.0) + " km";
    case plane_unit::kilometre:
        return figure(d) + " km";
    case plane_unit::cell:
        break;
    }
    return figure(d) + " cells";
}

/// A method's name in the column of the methods' table.
std::string name_column(method m)
{
    std::string name(method_name(m));
    name.resize(std::max<std::size_t>(name.size(), 18), ' ');
    return name;
}

/// Blanks as wide as the name column.
std::string name_column_blank()
{
    return std::string(name_column(method::legacy).size(), ' ');
}

/// A variogram in two lines: the model, then how the fit ended or what a
/// pure nugget means. `trend`: the trend a drift method chose, the
/// variogram's of the residuals from it.
std::vector<std::string> variogram_text(method m, const variogram_fit& f, plane_unit unit, const drift_trend* trend)
{
    const variogram_model& v = f.model;
    const bool drift = is_kriging(m) && needs_elevation(m) && !trend;
    const bool chosen = trend && trend->terms != drift_terms::none;
    const std::string chosen_trend = chosen ? "the trend on " + std::string(drift_terms_name(trend->terms)) : "";
    std::string t = drift ? "of the residuals from the elevation trend: "
                    : chosen ? "of the residuals from " + chosen_trend + ": "
                             : "";
    if (f.outcome == fit_outcome::pure_nugget || v.shape == variogram_shape::nugget) {
        int classes = 0;
        for (const variogram_bin& b : f.empirical) classes += b.pairs > 0 && b.distance > 0;
        t += classes == 0 ? std::string("pure nugget, no station pairs to fit a variogram from")
             : classes < 3 ? "pure nugget " + figure(v.nugget) + " mm\u00b2, too few station pairs to fit a variogram"
                           : "pure nugget " + figure(v.nugget) + " mm\u00b2, no spatial structure";
        return {t, std::string(method_name(m)) +
                       (drift    ? " gives the elevation trend (the stations' least-squares line on elevation)"
                        : chosen ? " gives " + chosen_trend
                                 : " gives the mean of the stations")};
    }
    t += std::string(shape_name(v.shape)) + ", nugget " + figure(v.nugget) + " mm\u00b2";
    if (v.nugget > 0 && v.sill() > 0) t += " (" + fixed(100.0 * v.nugget / v.sill(), 0) + " % of the sill)";
    t += ", partial sill " + figure(v.partial_sill) + " mm\u00b2, range " + distance(v.range, unit);
    if (v.shape == variogram_shape::exponential) t += " (practical range " + distance(3.0 * v.range, unit) + ")";
    std::string fit = "fit " + std::string(outcome_name(f.outcome));
    if (f.outcome == fit_outcome::grid_fallback) {
        double nearest = 0;
        for (const variogram_bin& b : f.empirical)
            if (b.pairs > 0 && b.distance > 0 && (nearest == 0 || b.distance < nearest)) nearest = b.distance;
        fit += v.range < nearest ? ": a structure shorter than the nearest station pairs; the shortest range tried "
                                   "is kept"
                                 : ": still rising at the farthest pairs, a trend more than a range; the longest range "
                                   "tried is kept";
    }
    return {t, fit};
}

/// The trend in one or two lines: the line, then whether it is used.
std::vector<std::string> trend_text(const elevation_trend& t)
{
    const std::string plain = "not used, the method is plain idw: ";
    switch (t.reason) {
    case trend_reason::few_stations:
        return {plain + "fewer than 4 stations have a value"};
    case trend_reason::same_elevation:
        return {plain + "the stations' elevations are all the same"};
    case trend_reason::same_value:
        return {plain + "every station has the same value"};
    case trend_reason::used:
    case trend_reason::no_better:
        break;
    }
    const std::string line =
        (t.slope > 0 ? "+" : "") + fixed(100.0 * t.slope, 1) + " mm per 100 m of elevation, R\u00b2 " + fixed(t.r2, 2);
    // PRESS as a leave-one-out RMSE, to read beside the table's
    const auto rmse = [&](double press) { return fixed(std::sqrt(press / std::max(t.n, 1)), 1); };
    if (t.used)
        return {line, "used: leave-one-out RMSE of the line " + rmse(t.press) + " mm, below the mean's " +
                          rmse(t.press_mean) + " mm (PRESS)"};
    return {line, "not used, the method is plain idw: the trend is no better than none (leave-one-out RMSE of the "
                  "line " + rmse(t.press) + " mm, of the mean " + rmse(t.press_mean) + " mm)"};
}

/// A gradient with its sign, to three significant digits.
std::string gradient(double g) { return (g > 0 ? "+" : "") + figure(g); }

/// A drift method's trend in two lines: the trend and its gradients, then
/// the leave-one-out error of each trend the stations allow, by which it
/// was chosen.
std::vector<std::string> drift_text(const drift_trend& t, plane_unit unit)
{
    std::string line = t.terms == drift_terms::none ? "none, the residuals are the values"
                                                    : "on " + std::string(drift_terms_name(t.terms)) + ":";
    // a gradient along the plane per km, or per cell on a grid of neither UTM nor LatLong
    const double per = unit == plane_unit::metre ? 1000.0 : 1.0;
    const std::string along = unit == plane_unit::cell ? " mm per cell " : " mm per km ";
    std::string sep = " ";
    const auto add = [&](const std::string& s) {
        line += sep + s;
        sep = ", ";
    };
    if (t.per_elevation != 0) add(gradient(100.0 * t.per_elevation) + " mm per 100 m of elevation");
    if (t.per_easting != 0) add(gradient(per * t.per_easting) + along + "eastwards");
    if (t.per_northing != 0) add(gradient(per * t.per_northing) + along + "northwards");
    // PRESS as a leave-one-out RMSE, to read beside the table's
    std::string press = "leave-one-out RMSE (PRESS) of each trend the " + std::to_string(t.n) + " stations allow:";
    sep = " ";
    for (std::size_t c = 0; c < drift_terms_count; ++c) {
        if (c > 0 && !std::isfinite(t.press[c])) continue;
        press += sep + std::string(drift_terms_name(static_cast<drift_terms>(c))) + " " +
                 (std::isfinite(t.press[c]) ? fixed(std::sqrt(t.press[c] / std::max(t.n, 1)), 1) : std::string("-"));
        sep = "; ";
    }
    return {line, press + " mm"};
}

}  // namespace

std::vector<std::string> model_lines(const method_comparison& mc, plane_unit unit)
{
    std::vector<std::string> out;
    bool first_variogram = true;
    for (const loo_result& r : mc.rows) {
        if (!r.ok) continue;
        // A method's first line after its name, the others under it.
        const auto add = [&](const std::string& label, const std::vector<std::string>& text) {
            for (std::size_t i = 0; i < text.size(); ++i)
                out.push_back(field(i == 0 ? label : "", (i == 0 ? name_column(r.kind) : name_column_blank()) + text[i]));
        };
        if (r.variogram) {
            add(first_variogram ? "  variogram" : "",
                variogram_text(r.kind, *r.variogram, unit, r.drift ? &*r.drift : nullptr));
            first_variogram = false;
        }
        if (r.trend) add("  elevation trend", trend_text(*r.trend));
        if (r.drift) add("  trend", drift_text(*r.drift, unit));
    }
    return out;
}

std::vector<std::string> method_lines(const method_comparison& mc, const loo_result& auto_nested,
                                      const method_advice& advice)
{
    std::vector<std::string> out;
    if (mc.rows.empty()) return out;
    out.push_back(field("  methods", "leave-one-out over the " + std::to_string(mc.n_common) +
                                         " stations every method estimates"));
    const auto figures = [](const loo_result& r) {
        return "RMSE " + fixed(r.rmse, 1) + ", MAE " + fixed(r.mae, 1) + ", bias " + fixed(r.bias, 1) + ", skill " +
               (std::isfinite(r.skill) ? fixed(r.skill, 2) : std::string("-"));
    };
    for (const loo_result& r : mc.rows) {
        const std::string name = name_column(r.kind);
        std::string text;
        if (!r.ok)
            text = "not offered: " + r.problem;
        else if (r.n == 0)
            text = "no station to compare";
        else
            text = figures(r);
        out.push_back(field("", name + text));
    }
    if (auto_nested.ok && auto_nested.n > 0) {
        std::string name = "auto, nested";
        name.resize(name_column_blank().size(), ' ');
        out.push_back(field("", name + figures(auto_nested)));
    }
    if (advice.given) {
        std::string line = "use " + std::string(method_name(advice.kind)) + ", auto's choice: ";
        const std::string nested = "RMSE " + fixed(advice.rmse, 1) + " mm nested";
        switch (advice.against) {
        case method_advice::against_legacy::is_legacy:
            line += "no method beats the legacy weighting on this survey";
            break;
        case method_advice::against_legacy::lower:
            line += nested + " against " + fixed(advice.legacy_rmse, 1) + " mm for the legacy weighting (" +
                    fixed(advice.lower_percent, 0) + " % lower)";
            break;
        case method_advice::against_legacy::higher:
            line += nested + " against " + fixed(advice.legacy_rmse, 1) + " mm for the legacy weighting (" +
                    fixed(-advice.lower_percent, 0) + " % higher)";
            break;
        case method_advice::against_legacy::same_shown:
            line += nested + ", the same as the legacy weighting's to 0.1 mm";
            break;
        case method_advice::against_legacy::none:
            line += nested;
            break;
        }
        out.push_back(field("  best method", line));
    }
    return out;
}

}  // namespace dpx
