// One survey as the report distributes it (read_project reads it): what the
// report knows of it beyond dpx's state, each class distributed with its
// figures, and the folder the report is built in.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <span>
#include <string_view>
#include <vector>

#include "common/file_numbers.h"
#include "report/survey_model.h"

namespace dpx {

namespace {

// Describes a survey once, then distributes its land-cover classes one at a time. describe_survey
// builds the `survey` (date, names, basin mask, areas), which distribute_class and its helpers
// read without changing. The shorter distribute_class has compare_class judge the methods by
// leave-one-out, settles which one to show and passes both on to the longer one, which weighs the
// stations into a grid and takes the figures from it. The run state `s` is shared working space:
// its weights and swe_grid are those of the class weighed last, so a class's figures are taken
// before the next class begins.
constexpr std::string_view month_names[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};

}  // namespace

bool is_calendar_date(std::string_view text)
{
    // Length and digits are checked first, so the fixed offsets below stay inside the text and no
    // sign or blank reaches the arithmetic. The calendar then decides: 20240229 passes, 20230229
    // does not.
    if (text.size() != 8 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const auto number = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t k = at; k < at + n; ++k) v = 10 * v + (text[k] - '0');
        return v;
    };
    const std::chrono::year_month_day d{std::chrono::year(number(0, 4)),
                                        std::chrono::month(static_cast<unsigned>(number(4, 2))),
                                        std::chrono::day(static_cast<unsigned>(number(6, 2)))};
    return d.ok();
}

survey describe_survey(const run_state& s)
{
    survey v;
    // The survey's date: the one the survey was chosen by, else the event file's.
    const event_record& e = s.ev.event;
    int year = e.year, month = e.month, day = e.day;
    // An argument that is no real date leaves the event file's date in place. The check also keeps
    // std::stoi from throwing, since the text is then eight digits.
    if (s.name_from_argument && is_calendar_date(s.date_argument)) {
        const std::string& d = s.date_argument;
        year = std::stoi(d.substr(0, 4));
        month = std::stoi(d.substr(4, 2));
        day = std::stoi(d.substr(6, 2));
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    v.date = buf;
    // The event file's month is not checked before this point, so the range test keeps the index
    // inside month_names. Month 4, day 1, 2024 gives "1 April 2024"; a month of 13 falls back to
    // the numeric form.
    v.long_date = month >= 1 && month <= 12
                      ? std::to_string(day) + " " + std::string(month_names[month - 1]) + " " + std::to_string(year)
                      : v.date;
    v.result = std::string(trim_right(s.ev.fln(result_slot)));
    v.folder = report_folder_name(v.result);

    const int classcount = s.grid.classcount;
    for (int c = 1; c <= classcount; ++c) {
        const auto i = static_cast<std::size_t>(c - 1);
        // A name counts only while its class has a column of its own in the snow-course file. Past
        // that, or when the name is empty, class 3 is called "Class 3", so class_names ends with
        // one entry per class.
        const std::string name = i < s.pt2.class_names.size() && c <= s.pt2.classcount_temp ? s.pt2.class_names[i] : "";
        v.class_names.push_back(name.empty() ? "Class " + std::to_string(c) : readable_name(name));
    }

    const std::size_t cells = element_count(s.grid.ycount, s.grid.xcount);
    // Without a usable Rank attribute the basin stays empty, which grid_figures and
    // beyond_stations take as "no basin known". Otherwise it holds one flag per cell, in the
    // grid's cell order.
    if (const attribute_info* rank = watershed_attribute(s.shd, "Rank", cells)) {
        v.basin.assign(cells, 0);
        for (std::size_t c = 0; c < cells; ++c)
            if (rank->values[c] > 0.0f) {
                v.basin[c] = 1;
                ++v.basin_cells;
            }
    }
    v.crs = grid_coordinate_system(s.shd.r2c.coords.projection, s.shd.r2c.coords.ellipsoid, s.shd.r2c.coords.zone);
    v.fractions = class_fraction_attributes(s.shd, classcount, cells);
    find_cell_areas(s, v);
    return v;
}

void check_grid(const watershed_grid& g, const std::string& file)
{
    if (g.xcount < 1 || g.ycount < 1)
        stop_failure("dpx-report: the watershed file " + file + " gives a grid of " + std::to_string(g.xcount) + " x " +
                     std::to_string(g.ycount) + " cells: nothing to report");
    if (g.classcount < 1)
        stop_failure("dpx-report: the watershed file " + file + " gives " + std::to_string(g.classcount) +
                     " land-cover classes (:ClassCount): nothing to report");
    // Written as !(x > 0) rather than x <= 0 so that a NaN cell size is stopped as well.
    if (!(g.xdelta > 0) || !(g.ydelta > 0))
        stop_failure("dpx-report: the watershed file " + file + " gives cells of " + shortest(g.xdelta) + " x " +
                     shortest(g.ydelta) + ": a report needs cells of positive size");
}

namespace {

/// The figures of one class grid.
void grid_figures(const real_grid& grid, const std::vector<std::uint8_t>& reached, const survey& v, class_summary& c)
{
    double sum = 0;
    // The search starts from the first value, not from 0, so that a grid of values from 12 to 80
    // gives 12 as its least. An empty grid gives 0 for all three figures.
    float least = grid.data.empty() ? 0.0f : grid.data.front();
    float largest = least;
    for (float x : grid.data) {
        sum += x;
        least = std::min(least, x);
        largest = std::max(largest, x);
    }
    c.least = least;
    c.largest = largest;
    c.mean = grid.data.empty() ? 0.0 : sum / static_cast<double>(grid.data.size());
    // The counters are added to, not reset, so `c` must come in with them at zero. `reached` and
    // the basin share one cell index.
    for (std::size_t i = 0; i < reached.size(); ++i)
        if (!reached[i]) {
            ++c.unreached;
            if (!v.basin.empty() && v.basin[i]) ++c.unreached_basin;
        }
}

/// The leave-one-out of a class grid that method `r` forms: each station
/// with a value as the method estimates it from the others, beside the mean
/// of the others over the same stations.
cross_validation own_cross_validation(const loo_result& r, const station_table& st, int c)
{
    return summarise_cross_validation(st, c, r.estimate);
}

}  // namespace

namespace {

/// The basin's cells beyond the elevations of class `c`'s stations.
class_summary::beyond_stations beyond_stations(const run_state& s, const survey& v, int c)
{
    class_summary::beyond_stations b;
    const std::span<const float> elevation = cell_elevations(s);
    if (elevation.empty()) return b;
    bool any = false;
    for (const station_point& p : class_stations(s, c)) {
        // A station without a value or an elevation takes no part in the range. If none is left,
        // `known` stays false and the counts stay unset.
        if (!has_value(p.value) || !std::isfinite(p.elevation)) continue;
        b.lowest = any ? std::min(b.lowest, p.elevation) : p.elevation;
        b.highest = any ? std::max(b.highest, p.elevation) : p.elevation;
        any = true;
    }
    if (!any) return b;
    b.known = true;
    const auto fraction = static_cast<std::size_t>(c - 1) < v.fractions.size() ? v.fractions[static_cast<std::size_t>(c - 1)]
                                                                             : nullptr;
    for (std::size_t i = 0; i < elevation.size(); ++i) {
        if (!v.basin.empty() && (i >= v.basin.size() || !v.basin[i])) continue;
        // The class's land in the cell: 4 units of cell area at a fraction of 0.25 give 1. A
        // negative fraction counts as 0, and where the area or fraction is lacking the cell is
        // still counted, with no area.
        const double area = i < v.cell_area.size() && fraction && i < fraction->values.size()
                                ? v.cell_area[i] * std::max(0.0f, fraction->values[i])
                                : 0.0;
        const double z = elevation[i];
        ++b.cells;
        b.area += area;
        // a cell without a number for its elevation lies below every station
        if (!(z >= b.lowest)) {
            ++b.below;
            b.area_below += area;
        } else if (z > b.highest) {
            // A cell level with the lowest or highest station is neither below nor above. With
            // stations from 400 to 900, a cell at 350 is below, 900 is within and 950 is above.
            ++b.above;
            b.area_above += area;
        }
    }
    return b;
}

}  // namespace

class_comparison compare_class(run_state& s, int c, const std::function<void(double)>& done)
{
    class_comparison out;
    // The legacy leave-one-out runs first because compare_methods takes its result as an input;
    // distribute_class also starts from it for the cross-validation shown.
    out.legacy = leave_one_out(s.stations, c, s.out.weight_power);
    out.methods = compare_methods(s, c, out.legacy, done);
    return out;
}

class_summary distribute_class(run_state& s, const survey& v, int c, real_grid& grid,
                               std::vector<std::uint8_t>& reached, method_choice choice, real_grid* sd,
                               const std::function<void(double)>& done)
{
    // The comparison is made even when the method was chosen by hand, since the summary carries it
    // in either case.
    class_comparison compared = compare_class(s, c, done);
    method shown = choice.kind;
    if (choice.automatic) {
        // A pool of this one class. The entry points into `compared`, so the choice has to be
        // finished before `compared` is moved into the call below.
        const pooled_class one[] = {{&compared.methods, 0}};
        shown = method_for_class(s, c, choose_pooled(one).chosen);
    }
    return distribute_class(s, v, c, grid, reached, shown, std::move(compared), sd);
}

class_summary distribute_class(run_state& s, const survey& v, int c, real_grid& grid,
                               std::vector<std::uint8_t>& reached, method shown, class_comparison compared,
                               real_grid* sd)
{
    class_summary cs;
    cs.number = c;
    // Classes count from 1 and this index is not checked: `c` must lie between 1 and the number of
    // names in the survey.
    cs.name = v.class_names[static_cast<std::size_t>(c - 1)];
    for (int k = 1; k <= s.stations.ng; ++k)
        if (s.stations.swe(k, c) >= 0.0f) ++cs.with_value;
    // The legacy result stands as the cross-validation unless another method is shown, in which
    // case it is replaced below.
    cs.cv = std::move(compared.legacy);
    cs.methods = std::move(compared.methods);
    cs.shown = shown;
    // The leave-one-out shown is that of the method the grid shows.
    if (cs.shown != method::legacy) {
        const auto own = std::find_if(cs.methods.own.begin(), cs.methods.own.end(),
                                      [&](const loo_result& r) { return r.kind == cs.shown && r.ok; });
        if (own != cs.methods.own.end()) {
            cs.cv = own_cross_validation(*own, s.stations, c);
        } else {
            // not compared: its own leave-one-out, judged as the grid has it
            method_options options;
            options.label = "class " + std::to_string(c);
            loo_result r = leave_one_out(cs.shown, class_stations(s, c), options);
            // Negative estimates are raised to 0, so -3.2 is judged as 0. A NaN stays NaN, because
            // std::max returns its first argument when the comparison fails.
            for (double& e : r.estimate) e = std::max(e, 0.0);
            cs.cv = own_cross_validation(r, s.stations, c);
        }
    }
    // A kriging method's grid and its standard deviation (where the grid
    // can be trusted) in one pass.
    const bool with_sd = sd && is_kriging(cs.shown);
    if (with_sd && !sd->create(s.grid.ycount, s.grid.xcount))
        stop("dpx-report: not enough memory for the standard deviation grid of class " + std::to_string(c));
    if (cs.shown == method::legacy)
        weigh_and_sum_class(s, c, nullptr);
    else
        weigh_and_sum_class(s, c, prepare_class_method(s, c, cs.shown), nullptr,
                            with_sd ? std::span<float>(sd->data.data(), sd->data.size()) : std::span<float>());
    cs.radius = s.weights.rad_influence;
    // `reached` has to be filled from this class's weights before the figures that count unreached
    // cells are taken.
    mark_reached(s.weights.station_weights, s.stations.ng, s.swe_grid, reached);
    // A copy, because swe_grid is used again for the next class.
    grid = s.swe_grid;
    grid_figures(grid, reached, v, cs);
    basin_figures(grid, reached, v, cs);
    cs.beyond = beyond_stations(s, v, c);

    return cs;
}

}  // namespace dpx
