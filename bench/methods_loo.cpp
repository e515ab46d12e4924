// Leave-one-out of every distribution method on real snow surveys.
//
// Usage: methods_loo FOLDER
//   FOLDER holds a survey table (water_year,site_name,lat,lon,elev_m,swe_mm,
//   one row per station and survey; every year is one survey) and a DEM in
//   the R raster format (FOLDER/UTdemC.grd + .gri: longitude and latitude,
//   32-bit reals, rows from the north). Each survey becomes a project on the
//   DEM's grid: the legacy weighting works in its cells, as dpx would; the
//   other methods work in kilometres (an equirectangular plane at the grid's
//   middle latitude) with the stations' surveyed elevations, and again with
//   the elevation of the cell each station lies in.
//
// For each survey, statewide, and for each 1 x 1 degree tile of a survey
// with at least 8 stations (the size of a watershed), it prints every
// method's leave-one-out RMSE, and last the median over surveys of each
// method's RMSE relative to legacy, over the stations every method
// estimated.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interp/interp.h"
#include "recio/recio.h"

namespace {

using dpx::method;

struct dem {
    int rows = 0, cols = 0;
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    std::vector<float> z;  // rows from the north
    double dx() const { return (xmax - xmin) / cols; }
    double dy() const { return (ymax - ymin) / rows; }
    /// The elevation of the cell holding (lon, lat); NaN outside.
    double at(double lon, double lat) const
    {
        const int c = static_cast<int>(std::floor((lon - xmin) / dx()));
        const int r = static_cast<int>(std::floor((ymax - lat) / dy()));
        if (c < 0 || c >= cols || r < 0 || r >= rows) return NAN;
        const float v = z[static_cast<std::size_t>(r) * cols + c];
        return v < -1e30f ? NAN : v;
    }
};

[[noreturn]] void fail(const std::string& what)
{
    std::cerr << "methods_loo: " << what << "\n";
    std::exit(1);
}

dem read_dem(const std::filesystem::path& grd)
{
    dem d;
    std::ifstream in(grd);
    if (!in) fail("cannot open " + grd.string());
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (k == "nrows") d.rows = std::stoi(v);
        if (k == "ncols") d.cols = std::stoi(v);
        if (k == "xmin") d.xmin = std::stod(v);
        if (k == "ymin") d.ymin = std::stod(v);
        if (k == "xmax") d.xmax = std::stod(v);
        if (k == "ymax") d.ymax = std::stod(v);
        if (k == "datatype" && v != "FLT4S") fail("the DEM is not of 32-bit reals");
    }
    std::filesystem::path gri = grd;
    gri.replace_extension(".gri");
    std::ifstream b(gri, std::ios::binary);
    d.z.resize(static_cast<std::size_t>(d.rows) * d.cols);
    if (!b.read(reinterpret_cast<char*>(d.z.data()), static_cast<std::streamsize>(d.z.size() * sizeof(float))))
        fail("cannot read " + gri.string());
    return d;
}

struct record {
    int year;
    std::string site;
    double lat, lon, elev, swe;
};

std::vector<record> read_surveys(const std::filesystem::path& csv)
{
    std::ifstream in(csv);
    if (!in) fail("cannot open " + csv.string());
    std::vector<record> out;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::stringstream s(line);
        std::string f[6];
        for (std::string& x : f) std::getline(s, x, ',');
        out.push_back({std::stoi(f[0]), f[1], std::stod(f[2]), std::stod(f[3]), std::stod(f[4]), std::stod(f[5])});
    }
    return out;
}

/// Legacy leave-one-out by the library's, over a station table of one
/// class in the DEM's cell units, with dpx's weight power.
std::vector<double> legacy_loo(const std::vector<double>& col, const std::vector<double>& row,
                               const std::vector<double>& value)
{
    constexpr int weight_power = 2;  // dpx's default
    dpx::station_table table;
    table.ng = static_cast<int>(value.size());
    table.classcount = 1;
    for (std::size_t k = 0; k < value.size(); ++k) {
        table.sta_col.push_back(static_cast<float>(col[k]));
        table.sta_row.push_back(static_cast<float>(row[k]));
        table.sta_swe.push_back(static_cast<float>(value[k]));
    }
    const dpx::cross_validation cv = dpx::leave_one_out(table, 1, weight_power);
    std::vector<double> est(value.size(), NAN);
    for (std::size_t k = 0; k < est.size() && k < cv.estimate.size(); ++k) est[k] = cv.estimate[k];
    return est;
}

double median(std::vector<double> v)
{
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return (v[v.size() / 2] + v[(v.size() - 1) / 2]) / 2;
}

constexpr int method_count = static_cast<int>(dpx::method_count);
constexpr int legacy_index = static_cast<int>(method::legacy);  // what the ratios are relative to

/// Figures of one survey (or tile): RMSE per method over the common stations.
struct survey_figures {
    int n = 0;
    double rmse[method_count]{};
    double rmse_cell[method_count]{};  // with the cells' elevations
    double rmse_rule[3]{};  // detrended_idw by trend rule: PRESS, adjusted R^2, F test
    std::string kriging_fit, ked_fit;
    bool trend = false;
    // The choice among every method by leave-one-out, judged nested, by rule.
    std::vector<double> rule_nested;
    std::vector<dpx::method> rule_chosen;
    std::string drift;  // the trend kriging_drift chose on all stations
};

/// The choice rules compared: the least error alone; the one-standard-error
/// rule preferring the simpler methods (the table's order); the same
/// preferring the methods that model more (the table's order reversed).
const char* const choice_rules[] = {"least error", "1-SE, simpler first", "1-SE, more modelled first"};

std::vector<dpx::method> rule_preference(int rule)
{
    if (rule == 0) return {};
    std::vector<dpx::method> order(dpx::all_methods.begin(), dpx::all_methods.end());
    if (rule == 2) std::reverse(order.begin(), order.end());
    return order;
}

struct evaluation {
    std::vector<survey_figures> surveys;
    std::map<std::string, int> fits;  // how the variogram fits ended
    std::map<std::string, int> drifts;  // the trends kriging_drift chose
};

double rmse_over(const std::vector<double>& est, const std::vector<double>& value, const std::vector<char>& common)
{
    double sq = 0;
    int n = 0;
    for (std::size_t k = 0; k < est.size(); ++k)
        if (common[k]) {
            sq += (est[k] - value[k]) * (est[k] - value[k]);
            ++n;
        }
    return n ? std::sqrt(sq / n) : NAN;
}

/// Every method's leave-one-out on the stations of one survey or tile.
survey_figures evaluate(const std::vector<record>& st, const dem& d, double lat0, evaluation& ev)
{
    const std::size_t n = st.size();
    const double kx = 111.32 * std::cos(lat0 * M_PI / 180.0), ky = 110.57;
    std::vector<double> col(n), row(n), value(n);
    std::vector<dpx::station_point> surveyed(n), cell(n);
    for (std::size_t k = 0; k < n; ++k) {
        col[k] = (st[k].lon - d.xmin) / d.dx() + 1.0;
        row[k] = (st[k].lat - d.ymin) / d.dy() + 1.0;
        value[k] = st[k].swe;
        surveyed[k] = {(st[k].lon - d.xmin) * kx, (st[k].lat - d.ymin) * ky, st[k].elev, st[k].swe};
        cell[k] = surveyed[k];
        cell[k].elevation = d.at(st[k].lon, st[k].lat);
    }
    std::vector<std::vector<double>> est(method_count), est_cell(method_count);
    survey_figures f;
    for (int m = 0; m < method_count; ++m) {
        const method mm = dpx::method_table[m].kind;
        if (!dpx::has_steps(mm)) {  // legacy: weighed in cell units
            est[static_cast<std::size_t>(m)] = est_cell[static_cast<std::size_t>(m)] = legacy_loo(col, row, value);
            continue;
        }
        const dpx::loo_result r = dpx::leave_one_out(mm, surveyed, {});
        est[static_cast<std::size_t>(m)] = r.ok ? r.estimate : std::vector<double>(n, NAN);
        const dpx::loo_result rc = dpx::leave_one_out(mm, cell, {});
        est_cell[static_cast<std::size_t>(m)] = rc.ok ? rc.estimate : std::vector<double>(n, NAN);
        if (dpx::is_kriging(mm)) {
            const dpx::class_method all(mm, surveyed, {});
            if (all.ok()) {
                const dpx::variogram_fit* v = all.variogram();
                const std::string s = std::string(dpx::outcome_name(v->outcome)) + " " +
                                      std::string(dpx::shape_name(v->model.shape));
                if (mm == method::kriging) f.kriging_fit = s;
                if (mm == method::kriging_elevation) f.ked_fit = s;
                ++ev.fits[std::string(dpx::method_name(mm)) + ": " + std::string(dpx::outcome_name(v->outcome))];
                if (const dpx::drift_trend* t = all.drift()) {
                    f.drift = std::string(dpx::drift_terms_name(t->terms));
                    ++ev.drifts[f.drift];
                }
            }
        }
        if (mm == method::detrended_idw) f.trend = dpx::class_method(mm, surveyed, {}).trend()->used;
    }
    const dpx::trend_rule rules[3] = {dpx::trend_rule::press, dpx::trend_rule::adjusted_r2, dpx::trend_rule::f_test};
    std::vector<std::vector<double>> est_rule(3);
    for (int i = 0; i < 3; ++i) {
        dpx::method_options o;
        o.trend = rules[i];
        est_rule[static_cast<std::size_t>(i)] = dpx::leave_one_out(method::detrended_idw, surveyed, o).estimate;
    }
    std::vector<char> common(n, 1);
    for (std::size_t k = 0; k < n; ++k)
        for (int m = 0; m < method_count; ++m)
            if (!std::isfinite(est[static_cast<std::size_t>(m)][k]) || !std::isfinite(est_cell[static_cast<std::size_t>(m)][k]))
                common[k] = 0;
    f.n = static_cast<int>(std::count(common.begin(), common.end(), 1));
    for (int m = 0; m < method_count; ++m) {
        f.rmse[m] = rmse_over(est[static_cast<std::size_t>(m)], value, common);
        f.rmse_cell[m] = rmse_over(est_cell[static_cast<std::size_t>(m)], value, common);
    }
    for (int i = 0; i < 3; ++i) f.rmse_rule[i] = rmse_over(est_rule[static_cast<std::size_t>(i)], value, common);
    dpx::residual_table table;
    table.methods.assign(dpx::all_methods.begin(), dpx::all_methods.end());
    std::vector<double> residuals(method_count);
    for (std::size_t k = 0; k < n; ++k) {
        if (!common[k]) continue;
        for (int m = 0; m < method_count; ++m) residuals[static_cast<std::size_t>(m)] = est[static_cast<std::size_t>(m)][k] - value[k];
        table.add(static_cast<int>(k), residuals);
    }
    for (int rule = 0; rule < static_cast<int>(std::size(choice_rules)); ++rule) {
        const std::vector<dpx::method> pref = rule_preference(rule);
        const dpx::loo_choice c = dpx::choose_by_loo(table, pref);
        f.rule_nested.push_back(c.given ? c.nested_rmse : NAN);
        f.rule_chosen.push_back(c.chosen);
    }
    return f;
}

void print_header()
{
    std::printf("%-14s %4s %4s", "survey", "n", "used");
    for (method m : dpx::all_methods) std::printf(" %9.9s", std::string(dpx::method_name(m)).c_str());
    std::printf("  trend  kriging fit / kriging_elevation fit / kriging_drift's trend\n");
}

void print_row(const std::string& name, int stations, const survey_figures& f)
{
    std::printf("%-14s %4d %4d", name.c_str(), stations, f.n);
    for (int m = 0; m < method_count; ++m) std::printf(" %9.1f", f.rmse[m]);
    std::printf("  %-5s  %s / %s / %s\n", f.trend ? "yes" : "no", f.kriging_fit.c_str(), f.ked_fit.c_str(),
                f.drift.c_str());
}

void print_summary(const char* title, const evaluation& ev)
{
    std::printf("\n%s: %zu surveys\n", title, ev.surveys.size());
    std::printf("%-18s %14s %14s %14s\n", "method", "median RMSE", "median ratio", "ratio, cells'");
    for (int m = 0; m < method_count; ++m) {
        std::vector<double> r, rc, a;
        for (const survey_figures& f : ev.surveys) {
            const double legacy = f.rmse[legacy_index];
            if (!(legacy > 0)) continue;
            r.push_back(f.rmse[m] / legacy);
            rc.push_back(f.rmse_cell[m] / legacy);
            a.push_back(f.rmse[m]);
        }
        std::printf("%-18s %14.1f %14.3f %14.3f\n", std::string(dpx::method_table[m].name).c_str(),
                    median(a), median(r), median(rc));
    }
    const char* rule_names[3] = {"PRESS", "adjusted R^2 > 0", "F test at 5 %"};
    for (int i = 0; i < 3; ++i) {
        std::vector<double> r;
        for (const survey_figures& f : ev.surveys)
            if (f.rmse[legacy_index] > 0) r.push_back(f.rmse_rule[i] / f.rmse[legacy_index]);
        std::printf("detrended_idw, trend kept by %s: median ratio %.3f\n", rule_names[i], median(r));
    }
    double best_single = INFINITY;
    for (int m = 0; m < method_count; ++m) {
        std::vector<double> r;
        for (const survey_figures& f : ev.surveys)
            if (f.rmse[legacy_index] > 0) r.push_back(f.rmse[m] / f.rmse[legacy_index]);
        best_single = std::min(best_single, median(r));
    }
    for (int rule = 0; rule < static_cast<int>(std::size(choice_rules)); ++rule) {
        std::vector<double> r;
        std::map<std::string, int> chosen;
        for (const survey_figures& f : ev.surveys) {
            if (!(f.rmse[legacy_index] > 0)) continue;
            r.push_back(f.rule_nested[static_cast<std::size_t>(rule)] / f.rmse[legacy_index]);
            ++chosen[std::string(dpx::method_name(f.rule_chosen[static_cast<std::size_t>(rule)]))];
        }
        std::printf("auto, %s: nested median ratio %.3f (%+.1f %% against the best single method); chose",
                    choice_rules[rule], median(r), 100.0 * (median(r) / best_single - 1.0));
        for (const auto& [k, v] : chosen) std::printf(" %s %d", k.c_str(), v);
        std::printf("\n");
    }
    std::printf("variogram fits:");
    for (const auto& [k, v] : ev.fits) std::printf("  %s %d", k.c_str(), v);
    std::printf("\nkriging_drift's trends:");
    for (const auto& [k, v] : ev.drifts) std::printf("  %s %d", k.c_str(), v);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) fail("usage: methods_loo FOLDER (with the survey table and UTdemC.grd)");
    const std::filesystem::path folder = argv[1];
    const dem d = read_dem(folder / "UTdemC.grd");
    std::filesystem::path csv;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".csv") csv = e.path();
    if (csv.empty()) fail("no .csv survey table in " + folder.string());
    const std::vector<record> all = read_surveys(csv);
    const double lat0 = (d.ymin + d.ymax) / 2.0;

    std::map<int, std::vector<record>> years;
    for (const record& r : all)
        if (r.swe >= 0) years[r.year].push_back(r);

    evaluation statewide, tiles;
    std::printf("Leave-one-out RMSE (mm) per method, surveyed elevations\n\nStatewide\n");
    print_header();
    for (const auto& [year, st] : years) {
        const survey_figures f = evaluate(st, d, lat0, statewide);
        statewide.surveys.push_back(f);
        print_row(std::to_string(year), static_cast<int>(st.size()), f);
    }
    std::printf("\nTiles of 1 x 1 degree with at least 8 stations\n");
    print_header();
    for (const auto& [year, st] : years) {
        std::map<std::pair<int, int>, std::vector<record>> tile;
        for (const record& r : st)
            tile[{static_cast<int>(std::floor(r.lon)), static_cast<int>(std::floor(r.lat))}].push_back(r);
        for (const auto& [key, ts] : tile) {
            if (ts.size() < 8) continue;
            const survey_figures f = evaluate(ts, d, lat0, tiles);
            tiles.surveys.push_back(f);
            print_row(std::to_string(year) + " " + std::to_string(key.first) + "," + std::to_string(key.second),
                      static_cast<int>(ts.size()), f);
        }
    }
    print_summary("Statewide", statewide);
    print_summary("Tiles", tiles);
    return 0;
}
