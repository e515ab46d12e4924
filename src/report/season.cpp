// The season at a glance: every survey of a project distributed with one
// method, the basin's snow by date over a fixed area, each survey against
// the same calendar day of the other years, and the changes between surveys
// that a hydrologist should look at before trusting the curve.
//
// The project's event and watershed files are read once. The surveys are
// read and their methods compared two at a time, keeping only what is
// small (stations, leave-one-out residuals); the method is chosen; then
// each survey is distributed in turn and its class grids handed to the
// outputs one survey at a time, so that memory holds a few surveys' grids
// whatever the season's length.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/file_numbers.h"
#include "report/report_output.h"

namespace dpx {

namespace {

bool is_survey_file(const std::string& name, std::string& date)
{
    // yyyymmdd_crs.pt2, in any case
    if (name.size() != 16) return false;
    for (std::size_t k = 0; k < 8; ++k)
        if (!std::isdigit(static_cast<unsigned char>(name[k]))) return false;
    if (!equal_nocase(std::string_view(name).substr(8), "_crs.pt2")) return false;
    date = name.substr(0, 8);
    return true;
}

/// The snow-course files snow1\yyyymmdd_crs.pt2: the dates of those whose
/// name holds a calendar date, in order, and the names of those passed
/// over.
struct survey_files {
    std::vector<std::string> dates;
    std::vector<std::string> passed_over;
};

survey_files find_survey_files(const io_system& io)
{
    survey_files found;
    std::error_code ec;
    const std::filesystem::path folder = io.host_path("snow1");
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string date;
        const std::string name = it->path().filename().string();
        if (!it->is_regular_file(ec) || !is_survey_file(name, date)) continue;
        if (is_calendar_date(date))
            found.dates.push_back(date);
        else
            found.passed_over.push_back(name);
    }
    std::sort(found.dates.begin(), found.dates.end());
    found.dates.erase(std::unique(found.dates.begin(), found.dates.end()), found.dates.end());
    std::sort(found.passed_over.begin(), found.passed_over.end());
    return found;
}

/// A run of its own for the survey of `date`, on the project as read once:
/// its snow-course file read into it. What its readers print goes to
/// `console`.
std::unique_ptr<run_state> read_survey(const std::filesystem::path& work_dir, const run_state& project,
                                       const std::string& date, std::ostream& console)
{
    auto s = std::make_unique<run_state>(work_dir, console);
    use_survey_date(*s, date);
    s->ev = project.ev;
    s->ev.fln.set(snow_course_slot, s->pt2_name);
    s->ev.fln.set(result_slot, s->r2c_name);
    s->shd = project.shd;
    s->grid = project.grid;
    s->out.weight_power = project.out.weight_power;
    read_project(*s, nullptr, project_file::snow_course);
    return s;
}

/// A stop while the survey of `date` is read or distributed: naming the
/// survey, after what its readers said.
[[noreturn]] void survey_stop(const std::string& date, const std::string& readers, const program_stop& e)
{
    throw program_stop{readers + "dpx-report: the survey of " + shown_date(date) + ": " + e.text, 1};
}

/// Reads the event and watershed files once, with the first survey's date.
std::unique_ptr<run_state> read_project_once(const std::filesystem::path& work_dir, const std::string& date,
                                             std::ostringstream& console)
{
    auto s = std::make_unique<run_state>(work_dir, console);
    try {
        use_survey_date(*s, date);
        read_project(*s);
        check_grid(s->grid, std::string(trim_right(s->ev.fln(watershed_slot))));
    } catch (const program_stop& e) {
        survey_stop(date, console.str(), e);
    }
    return s;
}

/// Runs `work(n)` for every n below `count` on two threads, taking the n in
/// order; `done(k)` on this thread after each of its own. A stop stops the
/// taking; the stop of the least n is thrown.
template <class Work, class Done>
void on_two_threads(std::size_t count, Work work, Done done)
{
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    std::vector<std::exception_ptr> failed(count);
    std::atomic<std::size_t> finished{0};
    const auto run = [&](bool here) {
        for (;;) {
            const std::size_t n = next.fetch_add(1);
            if (n >= count || stopped) return;
            try {
                work(n);
            } catch (...) {
                failed[n] = std::current_exception();
                stopped = true;
            }
            ++finished;
            if (here) done(finished.load());
        }
    };
    std::future<void> other;
    if (count > 1) other = std::async(std::launch::async, run, false);
    run(true);
    if (other.valid()) other.get();
    for (const std::exception_ptr& e : failed)
        if (e) std::rethrow_exception(e);
}

/// The standard error of a class's fixed-area basin mean (class_figures'
/// swe_mm), mm, where its method gives one (the kriging methods'): the block
/// kriging error of the mean over the part stations reach, scaled as that
/// part's share of the fixed area (the rest holds 0 mm, without error).
/// season.csv's swe_se_mm and volume_se_m3, the basin's and season.png's
/// band follow from it.
double basin_standard_error(const class_summary& c, long long basin_cells)
{
    if (!std::isfinite(c.basin_se)) return season_figures::none;
    if (c.mean_over_land) return c.class_area > 0 ? c.basin_se * c.reached_area / c.class_area : season_figures::none;
    if (basin_cells > 0)
        return c.basin_se * static_cast<double>(c.basin_reached) / static_cast<double>(basin_cells);
    return season_figures::none;
}

/// Each class's share of the basin's land: its area over the cells of the
/// basin; equal shares when the watershed gives no fractions or areas.
std::vector<double> class_weights(const survey& v, int classes, std::size_t cells)
{
    std::vector<double> area(static_cast<std::size_t>(classes), 0.0);
    double total = 0;
    if (v.fractions.size() >= area.size() && v.cell_area.size() == cells)
        for (std::size_t k = 0; k < area.size(); ++k)
            for (std::size_t i = 0; i < cells; ++i) {
                if (!v.basin.empty() && !v.basin[i]) continue;
                const double f = v.fractions[k]->values[i];
                if (f > 0 && std::isfinite(v.cell_area[i])) area[k] += v.cell_area[i] * f;
            }
    for (double a : area) total += a;
    for (double& a : area) a = total > 0 ? a / total : 1.0 / static_cast<double>(classes);
    return area;
}

/// A class's figures over the basin's fixed area, from its summary.
season_figures class_figures(const class_summary& c, long long basin_cells)
{
    season_figures f;
    f.reached_swe_mm = c.basin_mean;
    if (c.mean_over_land) {
        if (c.class_area > 0 && c.reached_area > 0) {
            f.volume_m3 = c.volume;
            f.swe_mm = c.volume * 1000.0 / c.class_area;
            f.reached = c.reached_area / c.class_area;
        }
    } else if (basin_cells > 0 && c.basin_reached > 0) {
        f.swe_mm = c.basin_mean * static_cast<double>(c.basin_reached) / static_cast<double>(basin_cells);
        f.reached = static_cast<double>(c.basin_reached) / static_cast<double>(basin_cells);
    }
    f.se_mm = basin_standard_error(c, basin_cells);
    if (std::isfinite(f.se_mm) && c.class_area > 0) f.volume_se_m3 = f.se_mm * c.class_area / 1000.0;
    return f;
}

/// The basin over all classes, weighted by land cover: known with the
/// classes' areas. Its standard error, with every class's, is the sum of
/// the weighted ones (the classes' errors, from the same stations, taken as
/// going together).
season_figures basin_figures_of(const std::vector<class_summary>& classes, const std::vector<season_figures>& figures)
{
    season_figures b;
    const basin_total t = total_of(classes);
    if (!t.known || !(t.area_m2 > 0)) return b;
    b.volume_m3 = t.volume_m3;
    b.swe_mm = t.volume_m3 * 1000.0 / t.area_m2;
    b.reached = t.reached_m2 / t.area_m2;
    b.reached_swe_mm = t.swe_mm;
    double se = 0;
    for (std::size_t k = 0; k < classes.size(); ++k) {
        const double w = classes[k].class_area / t.area_m2;
        if (w > 0 && !std::isfinite(figures[k].se_mm)) return b;
        if (w > 0) se += w * figures[k].se_mm;
    }
    b.se_mm = se;
    b.volume_se_m3 = se * t.area_m2 / 1000.0;
    return b;
}

/// The method of every survey and class: the one asked for, or with auto
/// the choice pooled over every survey and class.
season_method choose_season_method(const std::vector<season_survey>& surveys, method_choice choice)
{
    std::vector<pooled_class> pooled;
    for (std::size_t n = 0; n < surveys.size(); ++n)
        for (const class_summary& c : surveys[n].classes) pooled.push_back({&c.methods, static_cast<int>(n)});
    const pooled_choice p = choose_pooled(pooled);
    season_method m;
    m.n = p.n;
    m.method_rmse = p.method_rmse;
    if (choice.automatic) {
        m.kind = p.given ? p.chosen : method::legacy;
        m.pooled = true;
        m.rmse = p.rmse;
        m.nested_rmse = p.nested_rmse;
        m.against_legacy = p.against_legacy;
        m.legacy_rmse = p.legacy_rmse;
        m.gain_within_noise = p.gain_within_noise;
        return m;
    }
    m.kind = choice.kind;
    // Its pooled error, where it was compared.
    for (std::size_t i = 0; i < method_count && i < p.method_rmse.size(); ++i)
        if (method_table[i].kind == m.kind) m.rmse = p.method_rmse[i];
    return m;
}

/// Lets go of what a comparison holds beyond method `m`'s own leave-one-out
/// (the distribution shows `m`'s, the season needs no other once chosen).
void keep_only(method_comparison& mc, method m)
{
    std::vector<loo_result> own;
    for (loo_result& r : mc.own)
        if (r.kind == m) own.push_back(std::move(r));
    mc = method_comparison{};
    mc.own = std::move(own);
}

/// Whether method `m` can weigh class `c` of the survey `s` has read, and
/// the reason when it cannot.
bool method_runs(const run_state& s, int c, method m, std::string& why)
{
    if (m == method::legacy) return true;
    if (!method_offered(s, m)) {
        why = "the watershed file has no elevation attribute";
        return false;
    }
    method_options options;
    options.label = "class " + std::to_string(c);
    const class_method cm(m, class_stations(s, c), options);
    if (!cm.ok()) why = cm.problem();
    return cm.ok();
}

/// A class the season's method cannot weigh in a survey, and why.
struct not_weighed {
    int cls = 0;
    std::string why;
};

/// One survey distributed: its grids, and its classes' summaries.
struct distributed_survey {
    season_grids grids;
    std::vector<class_summary> classes;
    std::vector<not_weighed> legacy_instead;
};

/// The warnings of the classes shown by the legacy weighting in place of
/// `m`, one line per class and reason, with its surveys: the first, the
/// last and how many.
std::vector<std::string> legacy_warnings(method m, const std::vector<std::pair<std::string, not_weighed>>& cases)
{
    std::map<std::pair<int, std::string>, std::vector<std::string>> surveys;
    for (const auto& [date, c] : cases) surveys[{c.cls, c.why}].push_back(date);
    std::vector<std::string> w;
    for (const auto& [key, dates] : surveys)
        w.push_back(std::string(method_name(m)) + " cannot weigh class " + std::to_string(key.first) + " (" +
                    key.second + ") " +
                    (dates.size() == 1 ? "on " + dates.front()
                                       : "in " + std::to_string(dates.size()) + " surveys, " + dates.front() + " to " +
                                             dates.back()) +
                    ": the legacy weighting is shown there");
    return w;
}

distributed_survey distribute_survey(const std::filesystem::path& work_dir, const run_state& project, const survey& v,
                                     const season_survey& compared, std::size_t index, method m)
{
    std::ostringstream readers;
    distributed_survey out;
    out.grids.index = index;
    try {
        run_state s(work_dir, readers);
        use_survey_date(s, compared.date);
        s.ev = project.ev;
        s.shd = project.shd;
        s.grid = project.grid;
        s.out.weight_power = project.out.weight_power;
        s.stations = compared.stations;
        s.pt2 = compared.pt2;
        create_class_arrays(s);
        const std::size_t classes = compared.classes.size();
        out.grids.grids.resize(classes);
        out.grids.reached.resize(classes);
        for (std::size_t k = 0; k < classes; ++k) {
            const int c = static_cast<int>(k + 1);
            method shown = method_for_class(s, c, m);
            std::string why = "too few stations with a value";
            if (shown != m || !method_runs(s, c, m, why)) {
                shown = method::legacy;
                out.legacy_instead.push_back({c, why});
            }
            const class_summary& c_compared = compared.classes[k];
            out.classes.push_back(distribute_class(s, v, c, out.grids.grids[k], out.grids.reached[k], shown,
                                                   class_comparison{c_compared.cv, c_compared.methods}));
        }
    } catch (const program_stop& e) {
        survey_stop(compared.date, readers.str(), e);
    }
    return out;
}

/// Each survey's history, index and year before, once every survey's
/// stations are read.
void settle_history(season_model& m)
{
    std::vector<dated_stations> dated;
    for (const season_survey& s : m.surveys) dated.push_back({s.date, &s.stations});
    std::vector<std::vector<station_history>> histories;
    const std::size_t classes = m.class_weights.size();
    for (std::size_t n = 0; n < m.surveys.size(); ++n) {
        season_survey& s = m.surveys[n];
        s.histories = station_histories(dated, n);
        s.year_before = year_before(dated, n);
        s.figures.assign(classes, season_figures{});
        for (std::size_t k = 0; k < classes; ++k)
            s.figures[k].median = class_index(s.histories, static_cast<int>(k + 1));
        s.basin.median = basin_index(s.histories, m.class_weights);
        histories.push_back(s.histories);
    }
    for (std::string& w : season_warnings(dated, histories)) m.warnings.push_back(std::move(w));
}

/// A survey's figures once distributed: over the fixed area, and the change
/// since the same day a year before.
void settle_figures(season_model& m, std::size_t n)
{
    season_survey& s = m.surveys[n];
    // without Rank every cell of the grid is the basin's
    const long long cells =
        m.v.basin.empty() ? static_cast<long long>(m.project->grid.xcount) * m.project->grid.ycount : m.v.basin_cells;
    for (std::size_t k = 0; k < s.classes.size(); ++k) {
        const median_index index = s.figures[k].median;
        s.figures[k] = class_figures(s.classes[k], cells);
        s.figures[k].median = index;
    }
    const median_index index = s.basin.median;
    s.basin = basin_figures_of(s.classes, s.figures);
    s.basin.median = index;
    s.distributed = true;
    if (s.year_before == no_survey) return;
    const season_survey& before = m.surveys[s.year_before];
    for (std::size_t k = 0; k < s.figures.size() && k < before.figures.size(); ++k)
        s.figures[k].change_mm = s.figures[k].swe_mm - before.figures[k].swe_mm;
    s.basin.change_mm = s.basin.swe_mm - before.basin.swe_mm;
}

}  // namespace

std::string survey_median_line(const std::filesystem::path& work_dir, const run_state& s, const survey& v)
{
    std::string date;
    for (char c : v.date)
        if (c != '-') date += c;
    if (!is_calendar_date(date)) return {};
    // The survey among the folder's, the history read of those that stand
    // for its calendar day only.
    std::vector<std::string> dates = find_survey_files(s.io).dates;
    const int year = season_date_of(date).year;
    std::erase_if(dates, [&](const std::string& d) { return season_date_of(d).year == year; });
    dates.insert(std::upper_bound(dates.begin(), dates.end(), date), date);
    const std::size_t self = static_cast<std::size_t>(std::find(dates.begin(), dates.end(), date) - dates.begin());
    std::vector<dated_stations> dated;
    for (const std::string& d : dates) dated.push_back({d, nullptr});
    const std::vector<std::size_t> matched = same_day_surveys(dated, self);
    if (matched.size() < static_cast<std::size_t>(history_years)) return {};
    std::vector<station_table> tables(matched.size());
    std::vector<std::string> unread;
    for (std::size_t k = 0; k < matched.size(); ++k) {
        const std::string& d = dates[matched[k]];
        std::ostringstream readers;
        try {
            const std::unique_ptr<run_state> r = read_survey(work_dir, s, d, readers);
            tables[k] = std::move(r->stations);
            for (std::string& name : tables[k].sta_name) name = readable_name(trim_right(name));
            dated[matched[k]].stations = &tables[k];
        } catch (const program_stop&) {
            // a file of another year that cannot be read is no history: it
            // is named, and the index rests on the others
            unread.push_back("snow1\\" + d + "_crs.pt2");
        }
    }
    dated[self].stations = &s.stations;
    const std::vector<station_history> h = station_histories(dated, self);
    const median_index index =
        basin_index(h, class_weights(v, s.grid.classcount, element_count(s.grid.ycount, s.grid.xcount)));
    if (!std::isfinite(index.percent())) return {};
    std::string t = v.long_date + ": " + fixed(index.percent(), 0) + " % of median, " + std::to_string(index.stations) +
                    " station" + (index.stations == 1 ? "" : "s") + " (against the same day in " +
                    std::to_string(matched.size() - unread.size()) + " other years of snow1";
    if (!unread.empty()) {
        t += "; not read: ";
        for (std::size_t k = 0; k < unread.size(); ++k) t += (k ? ", " : "") + unread[k];
    }
    return t + ")";
}

std::string season_method_text(const season_model& m)
{
    const std::string name(method_name(m.method.kind));
    std::string t =
        (m.method.kind == method::legacy ? name + " (dpx's weighting)" : name) + " for every survey and class";
    if (m.method.pooled) t += ", of least leave-one-out error pooled over the season";
    return t;
}

void write_season(const std::filesystem::path& work_dir, io_system& out, const std::vector<std::string>& given,
                  method_choice choice)
{
    survey_files found;
    if (given.empty()) found = find_survey_files(out);
    // Files whose name is no calendar date are no survey of the season.
    std::vector<std::string> passed_over;
    for (const std::string& name : found.passed_over)
        passed_over.push_back("snow1\\" + name + " is passed over: " + name.substr(0, 8) +
                              " is not a calendar date yyyymmdd");
    std::vector<std::string> dates = given.empty() ? found.dates : given;
    std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    if (dates.empty()) {
        static const layout line_layout("(a)");
        for (const std::string& line : passed_over) out.write(console_records_unit, line_layout, {line});
        stop_failure("dpx-report: no snow-course files snow1\\yyyymmdd_crs.pt2 for a season");
    }

    // The event and watershed files, once.
    std::ostringstream project_console;
    const std::unique_ptr<run_state> project = read_project_once(work_dir, dates.front(), project_console);
    season_model model;
    model.project = project.get();
    model.v = describe_survey(*project);
    model.choice = choice;
    model.warnings = passed_over;
    const int classes = project->grid.classcount;
    model.class_weights = class_weights(model.v, classes, element_count(project->grid.ycount, project->grid.xcount));
    model.surveys.resize(dates.size());
    for (std::size_t n = 0; n < dates.size(); ++n) {
        season_survey& s = model.surveys[n];
        s.date = dates[n];
        s.shown = shown_date(dates[n]);
        s.long_date = long_date(dates[n]);
    }

    // Each survey read and its methods compared, two at a time: only the
    // stations and the comparisons are kept.
    {
        progress_line progress(out, "comparing the methods by leave-one-out");
        on_two_threads(
            dates.size(),
            [&](std::size_t n) {
                season_survey& s = model.surveys[n];
                std::ostringstream readers;
                try {
                    const std::unique_ptr<run_state> r = read_survey(work_dir, *project, s.date, readers);
                    for (std::string& name : r->stations.sta_name) name = readable_name(trim_right(name));
                    // Until the survey is distributed, each class is its
                    // comparison.
                    for (int c = 1; c <= classes; ++c) {
                        class_comparison compared = compare_class(*r, c);
                        class_summary& cs = s.classes.emplace_back();
                        cs.number = c;
                        cs.name = model.v.class_names[static_cast<std::size_t>(c - 1)];
                        cs.cv = std::move(compared.legacy);
                        cs.methods = std::move(compared.methods);
                    }
                    s.stations = std::move(r->stations);
                    s.pt2 = std::move(r->pt2);
                } catch (const program_stop& e) {
                    survey_stop(s.date, readers.str(), e);
                }
            },
            [&](std::size_t finished) {
                progress.reached(static_cast<double>(finished) / static_cast<double>(dates.size()));
            });
    }
    model.method = choose_season_method(model.surveys, choice);
    settle_history(model);
    // Of each comparison only what the distribution reads is kept: the
    // chosen method's own leave-one-out.
    for (season_survey& s : model.surveys)
        for (class_summary& c : s.classes) keep_only(c.methods, model.method.kind);

    const std::vector<std::unique_ptr<season_output>> table = season_outputs();
    std::vector<season_output*> outputs;
    for (const auto& o : table)
        if (o->applies(model)) outputs.push_back(o.get());
    model.files = file_list(model, outputs);

    report_folder folder(out, "snow1\\season");
    for (season_output* o : outputs) o->begin(model, folder);

    // Each survey distributed while the outputs take the one before: its
    // class grids go to every output, one survey at a time, and then go.
    {
        progress_line progress(out, "distributing the surveys");
        const auto launch = [&](std::size_t n) {
            return std::async(std::launch::async, distribute_survey, std::cref(work_dir), std::cref(*project),
                              std::cref(model.v), std::cref(model.surveys[n]), n, model.method.kind);
        };
        std::vector<std::pair<std::string, not_weighed>> legacy_instead;
        std::future<distributed_survey> next = launch(0);
        for (std::size_t n = 0; n < model.surveys.size(); ++n) {
            progress.reached(static_cast<double>(n) / static_cast<double>(model.surveys.size()));
            distributed_survey d = next.get();
            if (n + 1 < model.surveys.size()) next = launch(n + 1);
            model.surveys[n].classes = std::move(d.classes);
            settle_figures(model, n);
            for (not_weighed& c : d.legacy_instead) legacy_instead.emplace_back(model.surveys[n].shown, std::move(c));
            for (season_output* o : outputs) o->write_survey(model, d.grids, folder);
        }
        for (std::string& w : legacy_warnings(model.method.kind, legacy_instead))
            model.warnings.push_back(std::move(w));
    }

    for (season_output* o : outputs) o->write(model, folder);
    folder.commit();
}

}  // namespace dpx
