// dpx-report: reads a survey's project files with dpx's readers, forms every
// class grid with dpx's weighting, and writes the report folder.
#if DPX_REPORT_GRAPHICS
#include <gdal_priv.h>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <future>
#include <memory>
#include <system_error>

#include "common/file_numbers.h"
#include "common/version.h"
#include "recio/layout.h"
#include "report/report_output.h"

namespace dpx {

namespace {

// The usage text around the options (command_line.h lists them) and the
// files (the outputs' tables list them).
constexpr std::string_view usage_intro[] = {
    "dpx-report: the survey report of a snow-course distribution",
    "",
    "Usage: dpx-report [options] [yyyymmdd]",
    "       dpx-report --season [options] [yyyymmdd ...]",
    "",
    "Run it in a watershed project folder, like dpx. It reads event\\event.evt,",
    "the watershed file and the snow-course file (snow1\\yyyymmdd_crs.pt2 when a",
    "date is given), forms every class grid as dpx does, and writes the report",
    "folder beside the result file (snow1\\yyyymmdd_swe.r2c gives",
    "snow1/yyyymmdd_swe_report/):",
};
constexpr std::string_view usage_after_files[] = {
    "It needs no earlier dpx run and writes nothing outside the report folder.",
    "",
};
constexpr std::string_view usage_season_files = "With --season, in snow1/season/:";
constexpr std::string_view usage_exit = "Exit status: 0 when the report is written, 1 after any error.";

/// dpx-report's usage text, a line each.
std::vector<std::string> usage_text()
{
    constexpr std::size_t indent = 2;
    constexpr std::size_t name_width = 19;
    std::vector<std::string> lines(std::begin(usage_intro), std::end(usage_intro));
    for (const output_file& f : report_files()) add_listed_line(lines, indent, name_width, f.name, f.description);
    for (std::string& l : left_out_lines(report_files_left_out())) lines.push_back(std::move(l));
    lines.insert(lines.end(), std::begin(usage_after_files), std::end(usage_after_files));
    for (std::string& l : usage_lines(program_kind::dpx_report, {}, {})) lines.push_back(std::move(l));
    lines.emplace_back();
    lines.emplace_back(usage_season_files);
    for (const output_file& f : season_files()) add_listed_line(lines, indent, name_width, f.name, f.description);
    for (std::string& l : left_out_lines(season_files_left_out())) lines.push_back(std::move(l));
    lines.emplace_back();
    lines.emplace_back(usage_exit);
    return lines;
}

/// What the command line asks for.
struct report_options {
    bool answered = false;  // help or version: nothing else to do
    std::string date;       // the survey's date, or empty
    bool season = false;
    std::vector<std::string> season_dates;
    bool common_scale = false;
    method_choice method;  // what the maps and the GeoTIFF show
};

/// Stops unless `a` is a date yyyymmdd of the calendar.
void check_date_argument(const std::string& a)
{
    if (a.size() != 8 || !std::all_of(a.begin(), a.end(), [](char c) { return c >= '0' && c <= '9'; }))
        stop_failure("dpx-report: the argument \"" + a + "\" is not a date yyyymmdd");
    if (!is_calendar_date(a)) stop_failure("dpx-report: the argument \"" + a + "\" is not a calendar date yyyymmdd");
}

/// The command line, checked before anything is read; help and version are
/// answered on the console through `io`.
report_options take_arguments(const std::vector<std::string>& args, io_system& io)
{
    const command_line line = read_command_line(program_kind::dpx_report, args);
    static const layout plain("(a)");
    report_options o;
    if (line.help) {
        for (const std::string& l : usage_text()) io.write(console_records_unit, plain, {l});
        o.answered = true;
        return o;
    }
    if (line.version) {
        io.write(console_records_unit, plain, {"dpx-report " + std::string(program_version)});
        o.answered = true;
        return o;
    }
    o.season = line.season;
    o.common_scale = line.common_scale;
    o.method = line.method_asked;
    for (const std::string& a : line.arguments) {
        check_date_argument(a);
        if (o.season) {
            o.season_dates.push_back(a);
        } else if (!o.date.empty()) {
            stop_failure("dpx-report: a second date \"" + a + "\"; one survey at a time, or --season");
        } else {
            o.date = a;
        }
    }
    return o;
}

/// Record `n` (from 1) of the file `name`, as read; empty when n is 0.
std::string record_text(io_system& io, const std::string& name, long long n)
{
    std::string line(256, ' ');
    if (n <= 0 || io.open(reread_unit, name, "old", on_fail::report) != io_ok) return {};
    for (long long k = 0; k < n; ++k)
        if (io.read_line(reread_unit, line, on_fail::report) != io_ok) break;
    io.close(reread_unit);
    return std::string(trim_right(line));
}

/// A stop as dpx-report gives it: naming dpx-report. A stop of the readers
/// while the project is read (`reading`) keeps the text of its fixed site
/// ("Program aborted in dpx @ 94", " Stopped in read_evt @ 577", an array
/// that cannot be made); any other names dpx-report in place of dpx.
std::string report_stop_text(const std::string& text, bool reading)
{
    constexpr std::string_view own = "dpx-report:";
    if (text.starts_with(own)) return text;
    for (std::string_view dpx_prefix : {"Program aborted in dpx: ", "dpx: "})
        if (text.starts_with(dpx_prefix)) return std::string(own) + " " + text.substr(dpx_prefix.size());
    constexpr std::string_view fixed_sites[] = {"Program aborted in ", "Program abortedin ", "Program dpx aborted",
                                                "program aborted in ", " ",  "**Allocation failed",
                                                "Error with allocation"};
    if (reading)
        for (std::string_view site : fixed_sites)
            if (text.starts_with(site)) return text;
    return std::string(own) + " " + text;
}

/// The report itself, once the project has been read: the outputs of the
/// table that apply, each class written by them as soon as it is
/// distributed, the rest once every class is in the survey's model.
void write_report(const std::filesystem::path& work_dir, run_state& s, io_system& out, const report_options& options)
{
    const watershed_grid& g = s.grid;
    check_grid(g, std::string(trim_right(s.ev.fln(watershed_slot))));
    // Names as they are drawn and written: valid UTF-8 whatever the file's
    // encoding.
    for (std::string& name : s.stations.sta_name) name = readable_name(trim_right(name));
    survey_model model = begin_survey(s, options.method, options.common_scale);

    // Every method compared on every class first: auto chooses one method
    // over the classes together. Many stations take a while: the comparison
    // says how far it has come.
    std::vector<class_comparison> compared;
    {
        progress_line progress(s.io, "comparing the methods by leave-one-out");
        const double classes = std::max(g.classcount, 1);
        for (int c = 1; c <= g.classcount; ++c)
            compared.push_back(
                compare_class(s, c, [&](double share) { progress.reached((c - 1 + share) / classes); }));
    }
    std::vector<pooled_class> pooled;
    for (const class_comparison& cc : compared) pooled.push_back({&cc.methods, 0});
    model.choice = choose_pooled(pooled);

    report_folder folder(out, model.v.folder);
    model.folder_shown = folder.shown();

    const std::vector<std::unique_ptr<survey_output>> table = survey_outputs();
    std::vector<survey_output*> outputs;
    for (const auto& o : table)
        if (o->applies(model)) outputs.push_back(o.get());
    create_class_arrays(s);
    for (survey_output* o : outputs) o->begin(model, folder);

    // While the next classes are weighed, other threads write the ones
    // before to the outputs that may run in the background, from their own
    // copy of the grids: the files of each class (its maps) on a thread of
    // their own, up to two classes at once, and the files of all classes
    // (the GeoTIFFs' bands) one class after the other, in their order.
    const auto write_class = [&](const class_grids& c, bool background, bool class_files) {
        for (survey_output* o : outputs)
            if (o->background() == background && (!background || per_class(o->name()) == class_files))
                o->write_class(model, c, folder);
    };
    constexpr int buffers = 3;
    class_grids grids[buffers];
    // The threads of the class in each buffer: its own files, and the
    // files of all classes up to it. Destroyed first, they wait for them.
    std::future<void> own_files[buffers];
    std::shared_future<void> common_files[buffers];
    auto finish = [](auto& f) {
        if (f.valid()) f.get();  // a stop there is a stop here
    };
    for (int c = 1; c <= g.classcount; ++c) {
        // The class three before had the buffer.
        const int slot = c % buffers;
        finish(own_files[slot]);
        if (common_files[slot].valid()) common_files[slot].wait();
        class_grids& o = grids[slot];
        const method shown = model.method.automatic ? method_for_class(s, c, model.choice.chosen) : model.method.kind;
        model.classes.push_back(distribute_class(s, model.v, c, o.grid, o.reached, shown,
                                                 std::move(compared[static_cast<std::size_t>(c - 1)]),
                                                 model.kriging_sd ? &o.sd : nullptr));
        model.classes.back().auto_nested = model.choice.class_nested[static_cast<std::size_t>(c - 1)];
        o.summary = &model.classes.back();
        o.land = class_land(model.v, c);
        o.kriged = model.kriging_sd && is_kriging(o.summary->shown);
        if (o.kriged) o.all.assign(o.sd.data.size(), 1);
        write_class(o, false, false);
        own_files[slot] = std::async(std::launch::async, write_class, std::cref(o), true, true);
        const std::shared_future<void> before = common_files[(c - 1) % buffers];
        common_files[slot] = std::async(std::launch::async, [&write_class, &o, before] {
                                 if (before.valid()) before.get();
                                 write_class(o, true, false);
                             }).share();
    }
    for (std::future<void>& f : own_files) finish(f);
    if (g.classcount > 0) finish(common_files[g.classcount % buffers]);

    settle_survey(model, record_text(s.io, s.ev.fln(snow_course_slot), s.pt2.stopped_at_record));
    model.median_line = survey_median_line(work_dir, s, model.v);
    model.files = file_list(model, outputs);
    for (survey_output* o : outputs) o->write(model, folder);
    folder.commit();
}

}  // namespace

int run_report(const std::filesystem::path& work_dir, std::ostream& console, std::vector<std::string> args)
{
    // The readers' console records are kept aside: a successful reading
    // shows none of them, a failed one shows them all before its stop.
    std::ostringstream reader_console;
    run_state state(work_dir, reader_console, args);
    io_system out(work_dir, console);
#if DPX_REPORT_GRAPHICS
    GDALAllRegister();
#endif

    std::string text;
    int status = 0;
    bool read = false;
    try {
        const report_options options = take_arguments(args, out);
        if (options.answered) return 0;
        if (options.season) {
            read = true;  // each survey shows what its readers said
            write_season(work_dir, out, options.season_dates, options.method);
        } else {
            if (!options.date.empty()) use_survey_date(state, options.date);
            read_project(state);
            read = true;
            write_report(work_dir, state, out, options);
        }
    } catch (const program_stop& s) {
        text = report_stop_text(s.text, !read);
        status = 1;
    } catch (const std::exception& e) {
        text = std::string("dpx-report: unexpected failure: ") + e.what();
        status = 1;
    }
    if (status != 0 && !read) console << reader_console.str();
    try {
        out.close_all();
    } catch (const program_stop& s) {
        if (text.empty()) text = report_stop_text(s.text, false);
        status = 1;
    }
    if (!text.empty()) console << text << '\n';
    console.flush();
    return status;
}

}  // namespace dpx
