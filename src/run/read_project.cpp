// Reading a project: the event, watershed and snow-course files with their
// checks, as every program reads them. Nothing here writes a file; what the
// readers echo goes to the observer's echo, and the observer hears each
// point of the reading as it is passed.
#include <string>
#include <string_view>

#include "run/run.h"
#include "common/file_numbers.h"

namespace dpx {

namespace {

// A file name longer than its slot would be cut and the run would go on
// with another file than the one named: the files a run opens stop it
// instead. A date argument replaces the snow-course and result names.
void check_name_lengths(const run_state& s)
{
    struct named_slot {
        int slot;
        std::string_view keyword;
        bool replaced_by_date;
    };
    static constexpr named_slot opened[] = {
        {watershed_slot, ":basinfilename", false},
        {snow_course_slot, ":snowcoursefile", true},
        {result_slot, ":griddedinitsnowweq", true},
    };
    for (const named_slot& n : opened) {
        if (n.replaced_by_date && s.name_from_argument) continue;
        if (s.ev.event.file_names[static_cast<std::size_t>(n.slot)].cut())
            stop("Program aborted in dpx: the file name after " + std::string(n.keyword) + " is longer than " +
                 std::to_string(slot_length) + " characters");
    }
}

// Reads the event file into the event record and the file-name table; with
// a date argument its names replace the snow-course and result files'.
void read_event_file(run_state& s, const file_echo& echo)
{
    file_name_table& fln = s.ev.fln;
    fln.set(event_slot, "event\\event.evt");
    read_evt(s.io, s.ev, echo);
    check_name_lengths(s);
    if (s.name_from_argument) {
        fln.set(snow_course_slot, s.pt2_name);
        fln.set(result_slot, s.r2c_name);
    }
    get_filetype(s.ev, watershed_slot);
}

// Stops the run, with the message that says why, when the watershed file is
// not an r2c file.
void check_watershed_name(run_state& s)
{
    if (is_r2c_name(s.ev.fln(watershed_slot))) return;
    io_system& io = s.io;
    io.print({});
    io.print({" r2c format now required for this program"});
    io.print({" please use the  \"xxxx_shd.r2c\" file"});
    io.print({" created by grm.exe"});
    io.print({});
    stop("Program aborted in dpx @ 664");
}

void check_watershed_cells(const run_state& s)
{
    const watershed_grid& g = s.grid;
    const std::string file(trim_right(s.ev.fln(watershed_slot)));
    if (g.xcount < 1 || g.ycount < 1)
        stop("Program aborted in dpx: the watershed file " + file + " has no cells (xCount " +
             std::to_string(g.xcount) + ", yCount " + std::to_string(g.ycount) + ")");
    // Written so that a NaN fails too.
    if (!(g.xdelta > 0.0f) || !(g.ydelta > 0.0f))
        stop("Program aborted in dpx: the watershed file " + file +
             " has cells of no size (xDelta or yDelta not above 0)");
}

// Reads the snow-course file into the station table, its echo headed by the
// file's name.
void read_snow_course_file(run_state& s, const file_echo& echo)
{
    echo.write_free(info_unit, {});
    echo.write_free(info_unit, {});
    echo.write_free(info_unit, {"Echo data from ", s.ev.fln(snow_course_slot)});
    echo.write_free(info_unit, {});
    read_pt2(s.io, s.ev, s.grid.classcount, s.weights.rad_influence, s.stations, s.pt2, echo);
}

// Each station's cell on the grid, in cell units.
void find_station_cells(run_state& s)
{
    station_table& st = s.stations;
    for (std::size_t k = 0; k < static_cast<std::size_t>(st.ng); ++k) {
        st.sta_col[k] = cell_column(s.grid, st.xsta[k]);
        st.sta_row[k] = cell_row(s.grid, st.ysta[k]);
    }
}

}  // namespace

void read_project(run_state& s, reading_observer* observer, project_file first)
{
    const auto reached = [&](reading_point point) {
        if (observer) observer->reached(s, point);
    };
    const file_echo echo = observer ? observer->echo(s) : file_echo();
    if (first == project_file::event && !s.ev.fln.create()) stop("**Allocation failed for area12 in dpxa l57**");
    reached(reading_point::started);

    if (first == project_file::event) {
        read_event_file(s, echo);
        reached(reading_point::event_file_read);
    }

    if (first != project_file::snow_course) {
        check_watershed_name(s);
        reached(reading_point::watershed_file_next);
        read_shd_ef(s.io, s.ev.fln, s.shd, s.grid, {watershed_unit, watershed_slot}, echo);
        reached(reading_point::watershed_file_read);
        check_watershed_cells(s);
    }
    reached(reading_point::snow_course_file_next);

    read_snow_course_file(s, echo);
    find_station_cells(s);
}

}  // namespace dpx
