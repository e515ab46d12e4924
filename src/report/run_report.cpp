// dpx-report: reads a survey's project files with dpx's readers, forms every
// class grid with dpx's weighting, and writes the report folder.
#include <gdal_priv.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <future>
#include <system_error>

#include "report_parts.h"
#include "report_text.h"

namespace dpx {

namespace {

constexpr int summary_unit = 71;
constexpr int stations_unit = 72;
constexpr std::string_view report_version = "dpx-report 1.0";

constexpr std::string_view usage_text[] = {
    "dpx-report: the survey report of a snow-course distribution",
    "",
    "Usage: dpx-report [options] [yyyymmdd]",
    "       dpx-report --season [options] [yyyymmdd ...]",
    "",
    "Run it in a watershed project folder, like dpx. It reads event\\event.evt,",
    "the watershed file and the snow-course file (snow1\\yyyymmdd_crs.pt2 when a",
    "date is given), forms every class grid as dpx does, and writes the report",
    "folder beside the result file (snow1\\yyyymmdd_swe.r2c gives",
    "snow1/yyyymmdd_swe_report/): swe.tif (GeoTIFF, one band per class),",
    "class1.png ... classN.png (one map per class), stations.csv (stations with",
    "leave-one-out cross-validation), basin.csv (the basin's snow per class and",
    "over all classes) and report.txt (what it prints here).",
    "It needs no earlier dpx run and writes nothing outside the report folder.",
    "",
    "  --season        every survey snow1\\yyyymmdd_crs.pt2 of the project (or the",
    "                  dates given), distributed the same way, into snow1/season/:",
    "                  season.csv, season.png, classN_season.png, season.txt",
    "  --common-scale  one colour scale for the maps of every class",
    "  -h, --help      show this text",
    "  --version       show the version",
    "",
    "Exit status: 0 when the report is written, 1 after any error.",
};

/// What the command line asks for.
struct report_options {
    bool answered = false;  // help or version: nothing else to do
    std::string date;       // the survey's date, or empty
    bool season = false;
    std::vector<std::string> season_dates;
    bool common_scale = false;
};

bool is_date(const std::string& a)
{
    return a.size() == 8 && std::all_of(a.begin(), a.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// The command line, checked before anything is read; help and version are
/// answered on `console`.
report_options take_arguments(const std::vector<std::string>& args, std::ostream& console)
{
    report_options o;
    if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
        for (std::string_view l : usage_text) console << l << '\n';
        o.answered = true;
        return o;
    }
    if (!args.empty() && args[0] == "--version") {
        console << report_version << '\n';
        o.answered = true;
        return o;
    }
    for (const std::string& a : args) {
        if (a == "--season") {
            o.season = true;
        } else if (a == "--common-scale") {
            o.common_scale = true;
        } else if (a.starts_with("-")) {
            stop_failure("dpx-report: unknown option \"" + a + "\" (dpx-report --help lists them)");
        } else if (a.size() != 8) {
            stop_failure("dpx-report: the argument \"" + a + "\" is not a date yyyymmdd");
        } else if (o.season) {
            if (!is_date(a)) stop_failure("dpx-report: the argument \"" + a + "\" is not a date yyyymmdd");
            o.season_dates.push_back(a);
        } else if (!o.date.empty()) {
            stop_failure("dpx-report: a second date \"" + a + "\"; one survey at a time, or --season");
        } else {
            o.date = a;
        }
    }
    if (o.season && !o.date.empty()) o.season_dates.insert(o.season_dates.begin(), o.date);
    return o;
}

/// Record `n` (from 1) of the file `name`, as read; empty when n is 0.
std::string record_text(io_system& io, const std::string& name, long long n)
{
    constexpr int record_unit = 74;
    std::string line(256, ' ');
    if (n <= 0 || io.open(record_unit, name, "old", on_fail::report) != io_ok) return {};
    for (long long k = 0; k < n; ++k)
        if (io.read_line(record_unit, line, on_fail::report) != io_ok) break;
    io.close(record_unit);
    return std::string(trim_right(line));
}

/// The report itself, once the project has been read.
void write_report(run_state& s, io_system& out, const report_options& options)
{
    const watershed_grid& g = s.grid;
    check_grid(g, std::string(trim_right(s.ev.fln(1))));
    // Names as they are drawn and written: valid UTF-8 whatever the file's
    // encoding.
    for (std::string& name : s.stations.sta_name) name = readable_name(trim_right(name));
    const survey v = describe_survey(s);
    report_folder folder(out, v.folder);
    std::string folder_shown = v.folder;
    std::replace(folder_shown.begin(), folder_shown.end(), '\\', '/');
    const std::string building = report_folder::building(v.folder);
    const auto in_folder = [&](const std::string& name) { return building + "\\" + name; };
    const auto shown = [&](const std::string& name) { return folder_shown + "/" + name; };

    const int ng = s.stations.ng;
    create_class_arrays(s);

    geotiff_writer tiff(out.host_path(in_folder("swe.tif")), shown("swe.tif"), g, g.classcount, v.crs, v.date);
    std::vector<class_summary> classes;
    const double common_top = options.common_scale ? common_scale_top(s.stations) : 0.0;

    // While the next class is weighted, another thread writes the band and
    // draws the map of the one before, from its own copy of the grid.
    struct class_output {
        real_grid grid;
        std::vector<std::uint8_t> reached;
        class_map map;
        std::string description;
    };
    class_output outputs[2];
    std::future<void> pending;
    auto finish_pending = [&pending] {
        if (pending.valid()) pending.get();  // a stop there is a stop here
    };

    for (int c = 1; c <= g.classcount; ++c) {
        class_output& o = outputs[c % 2];  // the thread still at work uses the other
        class_summary cs = distribute_class(s, v, c, o.grid, o.reached);
        o.description = cs.name;
        class_map& m = o.map;
        m.grid = &g;
        m.values = &o.grid;
        m.reached = &o.reached;
        m.basin = v.basin.empty() ? nullptr : &v.basin;
        m.stations = &s.stations;
        m.cls = c;
        m.title = cs.name + " (class " + std::to_string(c) + ") \u2014 snow water equivalent, " + v.long_date;
        m.subtitle = v.result + "  \u00b7  " + std::to_string(cs.with_value) + " of " + std::to_string(ng) +
                     " stations with a value  \u00b7  " +
                     (std::isfinite(cs.basin_mean) ? "basin mean " + fixed(cs.basin_mean, 0) + " mm  \u00b7  " : "") +
                     (v.basin.empty() ? std::to_string(cs.unreached) + " cells out of reach"
                                      : std::to_string(cs.unreached_basin) + " of " + std::to_string(v.basin_cells) +
                                            " basin cells out of reach");
        m.scale_in_km = v.crs.utm;
        m.scale_top = common_top;
        classes.push_back(std::move(cs));

        finish_pending();
        const std::string png = "class" + std::to_string(c) + ".png";
        pending = std::async(std::launch::async, [&tiff, &o, c, path = out.host_path(in_folder(png)),
                                                  name = shown(png)] {
            tiff.write_band(c, o.description, o.grid, o.reached);
            draw_class_map(o.map, path, name);
        });
    }
    finish_pending();
    tiff.close();

    write_stations_csv(out, stations_unit, in_folder("stations.csv"), s, v, classes);
    const basin_total total = total_of(classes);
    write_basin_csv(out, stations_unit, in_folder("basin.csv"), v, classes, total);

    const std::vector<std::string> warnings =
        station_warnings(s, classes, v.basin_cells, record_text(s.io, s.ev.fln(35), s.pt2.stopped_at_record));
    static const layout line_layout("(a)");
    out.open(summary_unit, in_folder("report.txt"), "unknown");
    for (const std::string& line : summary_lines(s, v, classes, total, warnings, folder_shown)) {
        out.write(summary_unit, line_layout, {line});
        out.write(6, line_layout, {line});
    }
    out.close(summary_unit);
    folder.commit();
}

}  // namespace

int run_report(const std::filesystem::path& work_dir, std::ostream& console, std::vector<std::string> args)
{
    // The readers' console records are kept aside: a successful reading
    // shows none of them, a failed one shows them all before its stop.
    std::ostringstream reader_console;
    run_state state(work_dir, reader_console, args);
    state.io.discard_file_writes();
    io_system out(work_dir, console);
    GDALAllRegister();

    std::string text;
    int status = 0;
    bool read = false;
    try {
        const report_options options = take_arguments(args, console);
        if (options.answered) return 0;
        if (options.season) {
            read = true;  // each survey shows what its readers said
            write_season(work_dir, out, options.season_dates);
        } else {
            if (!options.date.empty()) use_survey_date(state, options.date);
            read_project(state);
            read = true;
            write_report(state, out, options);
        }
    } catch (const program_stop& s) {
        text = s.text;
        status = 1;
    } catch (const std::exception& e) {
        text = std::string("dpx-report: unexpected failure: ") + e.what();
        status = 1;
    }
    if (status != 0 && !read) console << reader_console.str();
    try {
        out.close_all();
    } catch (const program_stop& s) {
        if (text.empty()) text = s.text;
        status = 1;
    }
    if (!text.empty()) console << text << '\n';
    console.flush();
    return status;
}

}  // namespace dpx
