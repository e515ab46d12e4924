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
    "Usage: dpx-report [yyyymmdd]",
    "",
    "Run it in a watershed project folder, like dpx. It reads event\\event.evt,",
    "the watershed file and the snow-course file (snow1\\yyyymmdd_crs.pt2 when a",
    "date is given), forms every class grid as dpx does, and writes the report",
    "folder beside the result file (snow1\\yyyymmdd_swe.r2c gives",
    "snow1/yyyymmdd_swe_report/): swe.tif (GeoTIFF, one band per class),",
    "class1.png ... classN.png (one map per class), stations.csv (stations with",
    "leave-one-out cross-validation) and report.txt (what it prints here).",
    "It needs no earlier dpx run and writes nothing outside the report folder.",
    "",
    "Exit status: 0 when the report is written, 1 after any error.",
};

constexpr std::string_view month_names[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};

/// The optional argument, as dpx takes it; false when it is a request for
/// the usage or the version, answered on `console`.
bool take_arguments(run_state& s, const std::vector<std::string>& args, std::ostream& console)
{
    if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
        for (std::string_view l : usage_text) console << l << '\n';
        return false;
    }
    if (!args.empty() && args[0] == "--version") {
        console << report_version << '\n';
        return false;
    }
    int length = 0;
    const std::string date = s.io.argument(1, 8, length);
    if (length == 0) return true;
    if (length != 8) stop_failure("dpx-report: the argument \"" + args[0] + "\" is not a date yyyymmdd");
    use_survey_date(s, date);
    return true;
}

/// Reads the event, watershed and snow-course files as dpx does, and places
/// the stations on the grid.
void read_project(run_state& s)
{
    start_run(s);
    read_event_file(s);
    check_watershed_name(s);
    read_watershed_file(s);
    check_watershed_cells(s);
    read_snow_course_file(s);
    place_stations(s);
}

survey describe_survey(const run_state& s)
{
    survey v;
    const event_record& e = s.ev.event;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", e.year, e.month, e.day);
    v.date = buf;
    v.long_date = e.month >= 1 && e.month <= 12
                      ? std::to_string(e.day) + " " + std::string(month_names[e.month - 1]) + " " + std::to_string(e.year)
                      : v.date;
    v.result = std::string(trim_right(s.ev.fln(36)));
    v.folder = report_folder_name(v.result);

    const int classcount = s.grid.classcount;
    for (int c = 1; c <= classcount; ++c) {
        const auto i = static_cast<std::size_t>(c - 1);
        const std::string name = i < s.pt2.class_names.size() && c <= s.pt2.classcount_temp ? s.pt2.class_names[i] : "";
        v.class_names.push_back(name.empty() ? "Class " + std::to_string(c) : readable_name(name));
    }

    const std::size_t cells = element_count(s.grid.ycount, s.grid.xcount);
    for (const attribute_info& a : s.shd.r2c.ensim.attributes) {
        std::string name(trim_right(a.name));
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (name != "rank" || a.values.size() != cells) continue;
        v.basin.assign(cells, 0);
        for (std::size_t c = 0; c < cells; ++c)
            if (a.values[c] > 0.0f) {
                v.basin[c] = 1;
                ++v.basin_cells;
            }
        break;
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
    if (!(g.xdelta > 0) || !(g.ydelta > 0))
        stop_failure("dpx-report: the watershed file " + file + " gives cells of " + shortest(g.xdelta) + " x " +
                     shortest(g.ydelta) + ": a report needs cells of positive size");
}

/// The report folder, built under a name of its own beside where it goes
/// and put in place whole by commit(): until then an earlier report there
/// stays as it was, and a report that fails leaves nothing behind.
class report_folder {
public:
    report_folder(const io_system& io, const std::string& folder)
        : final_(io.host_path(folder)), shown_(final_.lexically_relative(io.host_path(".")).generic_string())
    {
        building_ = final_;
        building_ += ".partial";
        std::error_code ec;
        std::filesystem::remove_all(building_, ec);  // what a run that was killed left
        std::filesystem::create_directory(building_, ec);
        if (ec) stop_failure("dpx-report: cannot create the report folder " + shown_ + ": " + ec.message());
        made_ = true;
    }
    ~report_folder()
    {
        std::error_code ec;
        if (made_) std::filesystem::remove_all(building_, ec);
    }
    report_folder(const report_folder&) = delete;
    report_folder& operator=(const report_folder&) = delete;

    /// The name, as the program names files, of the folder being built.
    static std::string building(const std::string& folder) { return folder + ".partial"; }

    /// Puts the finished folder in place of any earlier one.
    void commit()
    {
        std::error_code ec;
        std::filesystem::path earlier = final_;
        earlier += ".earlier";
        const bool had_one = std::filesystem::exists(final_, ec);
        if (had_one) {
            std::filesystem::remove_all(earlier, ec);
            std::filesystem::rename(final_, earlier, ec);
            if (ec) stop_failure("dpx-report: cannot replace the report folder " + shown_ + ": " + ec.message());
        }
        std::filesystem::rename(building_, final_, ec);
        if (ec) {
            std::error_code back;
            if (had_one) std::filesystem::rename(earlier, final_, back);
            stop_failure("dpx-report: cannot put the report folder " + shown_ + " in place: " + ec.message() +
                         (had_one && !back ? "; the earlier report is kept" : ""));
        }
        made_ = false;
        if (had_one) std::filesystem::remove_all(earlier, ec);
    }

private:
    std::filesystem::path final_;
    std::filesystem::path building_;
    std::string shown_;
    bool made_ = false;
};

/// The figures of one class grid.
void grid_figures(const real_grid& grid, const std::vector<std::uint8_t>& reached, const survey& v, class_summary& c)
{
    double sum = 0;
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
    for (std::size_t i = 0; i < reached.size(); ++i)
        if (!reached[i]) {
            ++c.unreached;
            if (!v.basin.empty() && v.basin[i]) ++c.unreached_basin;
        }
}

/// The report itself, once the project has been read.
void write_report(run_state& s, io_system& out)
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
    std::vector<std::uint8_t> reached;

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
        weigh_and_sum_class(s, c);
        mark_reached(s.weights.station_weights, ng, s.swe_grid, reached);

        class_summary cs;
        cs.number = c;
        cs.name = v.class_names[static_cast<std::size_t>(c - 1)];
        cs.radius = s.weights.rad_influence;
        for (int k = 1; k <= ng; ++k)
            if (s.stations.swe(k, c) >= 0.0f) ++cs.with_value;
        grid_figures(s.swe_grid, reached, v, cs);
        basin_figures(s.swe_grid, reached, v, cs);
        cs.cv = leave_one_out(s.stations, c, s.out.weight_power);

        class_output& o = outputs[c % 2];  // the thread still at work uses the other
        o.grid = s.swe_grid;
        o.reached = reached;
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

    const std::vector<std::string> warnings = station_warnings(s, classes, v.basin_cells);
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
        if (!take_arguments(state, args, console)) return 0;
        read_project(state);
        read = true;
        write_report(state, out);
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
