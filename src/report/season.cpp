// The season at a glance: every survey of a project distributed the same
// way, the basin's snow by date, and the changes between surveys that a
// hydrologist should look at before trusting the curve.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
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
/// name holds a calendar date (write_season puts them in order), and the
/// names of those passed over.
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
    std::sort(found.passed_over.begin(), found.passed_over.end());
    return found;
}

/// Reads and distributes the survey of `date` in a run of its own. A stop
/// names the survey and, when reading failed, shows what the readers said.
season_survey distribute_survey(const std::filesystem::path& work_dir, const std::string& date,
                                method_choice choice)
{
    std::ostringstream reader_console;
    run_state s(work_dir, reader_console);
    season_survey out;
    out.date = date;
    out.shown = date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
    try {
        use_survey_date(s, date);
        read_project(s);
        check_grid(s.grid, std::string(trim_right(s.ev.fln(watershed_slot))));
    } catch (const program_stop& e) {
        throw program_stop{reader_console.str() + "dpx-report: the survey of " + out.shown + ": " + e.text, 1};
    }
    for (std::string& name : s.stations.sta_name) name = readable_name(trim_right(name));
    out.v = describe_survey(s);
    create_class_arrays(s);
    const int classes = s.grid.classcount;
    out.grids.resize(static_cast<std::size_t>(classes));
    out.reached.resize(static_cast<std::size_t>(classes));
    for (int c = 1; c <= classes; ++c) {
        const auto i = static_cast<std::size_t>(c - 1);
        out.classes.push_back(distribute_class(s, out.v, c, out.grids[i], out.reached[i], choice));
    }
    out.total = total_of(out.classes);
    out.total_grid = weighted_total_grid(out.v, out.grids, out.reached);
    out.stations = s.stations;
    out.grid = s.grid;
    return out;
}

std::string station_key(const station_table& st, std::size_t i)
{
    return std::string(trim_right(st.sta_name[i]));
}

/// What changed between surveys that may not be snow: a station's value
/// that more than doubles from at least 50 mm, or falls to 0 and rises
/// again at the next survey; stations that a survey lost or gained.
std::vector<std::string> season_warnings(const std::vector<season_survey>& season)
{
    std::vector<std::string> w;
    for (std::size_t n = 1; n < season.size(); ++n) {
        const station_table& before = season[n - 1].stations;
        const station_table& now = season[n].stations;
        std::map<std::string, std::size_t> was, is;
        for (std::size_t i = 0; i < before.sta_name.size(); ++i) was.emplace(station_key(before, i), i);
        for (std::size_t i = 0; i < now.sta_name.size(); ++i) is.emplace(station_key(now, i), i);
        std::string lost, gained;
        for (const auto& [name, i] : was)
            if (!is.count(name)) lost += (lost.empty() ? "" : ", ") + name;
        for (const auto& [name, i] : is)
            if (!was.count(name)) gained += (gained.empty() ? "" : ", ") + name;
        if (!lost.empty()) w.push_back(season[n].shown + " lost stations since " + season[n - 1].shown + ": " + lost);
        if (!gained.empty())
            w.push_back(season[n].shown + " gained stations since " + season[n - 1].shown + ": " + gained);

        // A station's jumps, one line a station: the classes they touch and
        // the first of them as an example.
        const int classes = std::min(before.classcount, now.classcount);
        for (const auto& [name, i] : is) {
            const auto at = was.find(name);
            if (at == was.end()) continue;
            const auto value = [](const station_table& t, std::size_t k, int c) {
                return t.swe(static_cast<int>(k) + 1, c);
            };
            std::vector<int> doubled, dropped;
            for (int c = 1; c <= classes; ++c) {
                const float a = value(before, at->second, c);
                const float b = value(now, i, c);
                if (a >= 50.0f && b > 2.0f * a) doubled.push_back(c);
                if (n + 1 < season.size() && a > 0.0f && b == 0.0f) {
                    const station_table& next = season[n + 1].stations;
                    for (std::size_t j = 0; j < next.sta_name.size(); ++j)
                        if (station_key(next, j) == name && c <= next.classcount && value(next, j, c) > 0.0f)
                            dropped.push_back(c);
                }
            }
            const auto class_list = [](const std::vector<int>& cs) {
                std::string t = cs.size() == 1 ? "class " : "classes ";
                for (std::size_t k = 0; k < cs.size(); ++k) t += (k ? ", " : "") + std::to_string(cs[k]);
                return t;
            };
            if (!doubled.empty()) {
                const int c = doubled.front();
                w.push_back("station " + name + " more than doubled from " + season[n - 1].shown + " to " +
                            season[n].shown + " in " + class_list(doubled) + " (class " + std::to_string(c) + ": " +
                            fixed(value(before, at->second, c), 1) + " to " + fixed(value(now, i, c), 1) +
                            " mm): check the survey");
            }
            if (!dropped.empty())
                w.push_back("station " + name + " fell to 0 on " + season[n].shown + " and rose again on " +
                            season[n + 1].shown + " in " + class_list(dropped) + ": check the survey of " +
                            season[n].shown);
        }
    }
    return w;
}

}  // namespace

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

    // The outputs written survey by survey take each as it is distributed.
    report_folder folder(out, "snow1\\season");
    const std::vector<std::unique_ptr<season_output>> table = season_outputs();
    for (const auto& o : table) o->begin(choice, folder);
    const auto add_survey = [&](const season_survey& s) {
        for (const auto& o : table) o->add_survey(s, folder);
    };

    // Two surveys at a time, one on each core.
    std::vector<season_survey> season(dates.size());
    progress_line progress(out, "distributing the surveys");
    for (std::size_t n = 0; n < dates.size(); n += 2) {
        progress.reached(static_cast<double>(n) / static_cast<double>(dates.size()));
        std::future<season_survey> second;
        if (n + 1 < dates.size())
            second = std::async(std::launch::async, distribute_survey, work_dir, dates[n + 1], choice);
        season[n] = distribute_survey(work_dir, dates[n], choice);
        add_survey(season[n]);
        if (second.valid()) {
            season[n + 1] = second.get();
            add_survey(season[n + 1]);
        }
    }
    const season_survey& first = season.front();
    for (const season_survey& s : season)
        if (s.grid.xcount != first.grid.xcount || s.grid.ycount != first.grid.ycount ||
            s.classes.size() != first.classes.size())
            stop_failure("dpx-report: the surveys of " + first.shown + " and " + s.shown +
                         " are on different grids or classes: no season across them");

    season_model model;
    model.choice = choice;
    model.warnings = passed_over;
    for (std::string& w : season_warnings(season)) model.warnings.push_back(std::move(w));
    model.surveys = std::move(season);

    std::vector<season_output*> outputs;
    for (const auto& o : table)
        if (o->applies(model)) outputs.push_back(o.get());
    model.files = file_list(model, outputs);

    for (season_output* o : outputs) o->write(model, folder);
    folder.commit();
}

}  // namespace dpx
