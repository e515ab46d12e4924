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
#include <memory>
#include <system_error>

#include "report_parts.h"
#include "report_text.h"

namespace dpx {

namespace {

constexpr int summary_unit = 71;
constexpr int stations_unit = 72;
constexpr std::string_view report_version = "dpx-report 1.0";

// The usage text around the options (command_line.h lists them).
constexpr std::string_view usage_before_options[] = {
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
};
constexpr std::string_view usage_after_options[] = {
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
    method_choice method;  // what the maps and the GeoTIFF show
};

bool is_date(const std::string& a)
{
    return a.size() == 8 && std::all_of(a.begin(), a.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// The command line, checked before anything is read; help and version are
/// answered on `console`.
report_options take_arguments(const std::vector<std::string>& args, std::ostream& console)
{
    const command_line line = read_command_line(program_kind::dpx_report, args);
    report_options o;
    if (line.help) {
        for (const std::string& l : usage_lines(program_kind::dpx_report, usage_before_options, usage_after_options))
            console << l << '\n';
        o.answered = true;
        return o;
    }
    if (line.version) {
        console << report_version << '\n';
        o.answered = true;
        return o;
    }
    o.season = line.season;
    o.common_scale = line.common_scale;
    o.method = line.method_asked;
    for (const std::string& a : line.arguments) {
        if (a.size() != 8) {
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
    // A kriging method may show some classes (all, or those auto picks it
    // for): their standard deviation goes beside them.
    const bool may_krige = options.method.automatic || is_kriging(options.method.kind);
    std::unique_ptr<geotiff_writer> sd_tiff;
    if (may_krige)
        sd_tiff = std::make_unique<geotiff_writer>(out.host_path(in_folder("swe_sd.tif")), shown("swe_sd.tif"), g,
                                                   g.classcount, v.crs, v.date);

    // While the next class is weighted, another thread writes the band and
    // draws the map of the one before, from its own copy of the grid.
    struct class_output {
        real_grid grid;
        std::vector<std::uint8_t> reached;
        class_map map;
        std::string description;
        real_grid sd;                     // kriging standard deviation, when kriged
        std::vector<std::uint8_t> all;    // every cell has one
        class_map sd_map;
        bool kriged = false;
    };
    class_output outputs[2];
    std::future<void> pending;
    auto finish_pending = [&pending] {
        if (pending.valid()) pending.get();  // a stop there is a stop here
    };

    for (int c = 1; c <= g.classcount; ++c) {
        class_output& o = outputs[c % 2];  // the thread still at work uses the other
        class_summary cs = distribute_class(s, v, c, o.grid, o.reached, options.method, may_krige ? &o.sd : nullptr);
        o.description = cs.name + (cs.shown == method::legacy ? "" : " (" + std::string(method_name(cs.shown)) + ")");
        o.kriged = may_krige && is_kriging(cs.shown);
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
        if (cs.shown != method::legacy) m.title += " \u2014 " + std::string(method_name(cs.shown));
        if (o.kriged) {
            o.all.assign(o.sd.data.size(), 1);
            o.sd_map = m;
            o.sd_map.values = &o.sd;
            o.sd_map.reached = &o.all;
            o.sd_map.scale_top = 0;
            o.sd_map.quantity = "SD (mm)";
            o.sd_map.title = cs.name + " (class " + std::to_string(c) + ") \u2014 kriging standard deviation (mm), " +
                             v.long_date;
            o.sd_map.subtitle = "where the grid can be trusted: small near stations, large far from them";
        }
        classes.push_back(std::move(cs));

        finish_pending();
        const std::string png = "class" + std::to_string(c) + ".png";
        const std::string sd_png = "class" + std::to_string(c) + "_sd.png";
        pending = std::async(std::launch::async, [&tiff, &sd_tiff, &o, c, path = out.host_path(in_folder(png)),
                                                  name = shown(png), sd_path = out.host_path(in_folder(sd_png)),
                                                  sd_name = shown(sd_png)] {
            tiff.write_band(c, o.description, o.grid, o.reached);
            draw_class_map(o.map, path, name);
            if (!sd_tiff) return;
            if (o.kriged) {
                sd_tiff->write_band(c, o.description + " standard deviation", o.sd, o.all);
                draw_class_map(o.sd_map, sd_path, sd_name);
            } else {
                // not kriged: no standard deviation (nodata)
                const std::vector<std::uint8_t> none(o.grid.data.size(), 0);
                sd_tiff->write_band(c, o.description + ": not kriged", o.grid, none);
            }
        });
    }
    finish_pending();
    tiff.close();
    if (sd_tiff) sd_tiff->close();

    write_stations_csv(out, stations_unit, in_folder("stations.csv"), s, v, classes);
    write_methods_csv(out, stations_unit, in_folder("methods.csv"), classes);
    const basin_total total = total_of(classes);
    write_basin_csv(out, stations_unit, in_folder("basin.csv"), v, classes, total);

    const std::vector<std::string> warnings =
        station_warnings(s, classes, v.basin_cells, record_text(s.io, s.ev.fln(35), s.pt2.stopped_at_record));
    write_and_print(out, summary_unit, in_folder("report.txt"),
                    summary_lines(s, v, classes, total, warnings, folder_shown, sd_tiff != nullptr));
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
            write_season(work_dir, out, options.season_dates, options.method);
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
