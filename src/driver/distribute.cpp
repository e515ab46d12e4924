// Class-by-class distribution of the snow-course values and the outputs.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "common/file_numbers.h"

namespace dpx {

namespace {

// Gives each station one record, written both to the locations file and to the console records.
// Stations are numbered from 1 in the output, while their arrays start at 0.
void write_station_locations(run_state& s)
{
    // Two coordinates of 20 columns with 6 decimals, the number in 5, 5 blanks and the name in 12:
    // 62 columns in all.
    static const layout location_layout("(2f20.6,i5,5x,a12)");
    io_system& io = s.io;
    const station_table& st = s.stations;
    io.open(locations_unit, "snow_course_locations.xyz", "unknown");
    for (int i = 1; i <= st.ng; ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        io.write(locations_unit, location_layout, {st.xsta[k], st.ysta[k], i, st.sta_name[k]});
        io.write(console_records_unit, location_layout, {st.xsta[k], st.ysta[k], i, st.sta_name[k]});
    }
    io.close(locations_unit, "keep");
}

// Gathers the header from the grid, the watershed file's coordinates, the event and the point
// data. It must run before the first write_r2c, which is handed s.out with this header in it.
void fill_result_header(run_state& s)
{
    r2c_out_header& h = s.out.header;
    const watershed_grid& g = s.grid;
    assign_text(h.writtenby, "dpx.exe");
    assign_text(h.projection, s.shd.r2c.coords.projection);
    assign_text(h.ellipsoid, s.shd.r2c.coords.ellipsoid);
    h.xorigin = g.xorigin;
    h.yorigin = g.yorigin;
    h.xdelta = g.xdelta;
    h.ydelta = g.ydelta;
    h.xcount = g.xcount;
    h.ycount = g.ycount;
    assign_text(h.name, "Snow Water Equivalent");
    // At most the first 30 characters of the file's name; a shorter one is taken whole.
    assign_text(h.sourcefile, std::string_view(s.ev.fln(snow_course_slot)).substr(0, 30));
    h.unitconversion = s.pt2.unitconversion;
    h.initheatdeficit = s.pt2.initheatdeficit;
    // A UTM result names the zone of the watershed it was made for.
    h.zone = s.shd.r2c.coords.zone;
}

// The survey time as the result header gives it: "2019/03/15  12:00:00",
// split after its tenth character into the date and the time.
void set_sample_time(run_state& s)
{
    static const layout date_layout("(i4,'/',i2.2,'/',i2.2,2x,i2.2,':00:00')");
    constexpr std::size_t field = 10;
    const event_record& e = s.ev.event;
    // The layout fills exactly 20 columns: 10 for the date, 2 blanks, 2 for the hour and 6 for the
    // fixed ":00:00". Both halves below rely on that length, and the time keeps its two leading
    // blanks.
    const std::string text = fixed_text(write_text(date_layout, {e.year, e.month, e.day, e.hour}), 2 * field);
    assign_text(s.out.header.sample_date, std::string_view(text).substr(0, field));
    assign_text(s.out.header.sample_time, std::string_view(text).substr(field, field));
}

// The method of each class: the one asked for, or auto's choice.
std::vector<method> class_methods(run_state& s, const method_choice& asked)
{
    // The lower limit of 0 keeps a negative class count from turning into a huge size. Every class
    // starts with the method asked for, which is the final answer unless the choice is automatic.
    std::vector<method> methods(static_cast<std::size_t>(std::max(s.grid.classcount, 0)), asked.kind);
    if (!asked.automatic) return methods;
    // Many stations take a while: the comparison says how far it has come.
    progress_line progress(s.io, "comparing the methods by leave-one-out");
    // The callback refers to progress, which therefore has to live until the choice is made.
    return choose_methods(s, [&](double share) { progress.reached(share); });
}

// Pairs each class number, from 1, with its method's name: two classes with methods A and B give
// "# methods by class: 1 A 2 B".
std::string methods_comment(const std::vector<method>& methods)
{
    std::string text = "# methods by class:";
    for (std::size_t c = 0; c < methods.size(); ++c)
        text += " " + std::to_string(c + 1) + " " + std::string(method_name(methods[c]));
    return text;
}

}  // namespace

void distribute_classes(run_state& s)
{
    static const layout class_layout("('+',' distributing the snow course data for class',i3)");
    io_system& io = s.io;
    const watershed_grid& g = s.grid;

    // --method legacy is the run without the option, byte for byte.
    const method_choice asked = s.method_asked;
    // True for auto even if it ends up choosing legacy for every class; the comment and the method
    // lines are then written all the same.
    const bool by_method = asked.automatic || asked.kind != method::legacy;
    // Asked before any output is opened here, so a refusal comes before the station file is
    // touched.
    if (by_method && !asked.automatic) require_method_offered(s, asked.kind);

    write_station_locations(s);
    list_station_cells(s);
    create_class_arrays(s);

    const std::vector<method> methods = class_methods(s, asked);
    // Set before the first write_r2c, as the comment is part of the header.
    if (by_method) s.out.header.comment = methods_comment(methods);

    io.open(weight_check_unit, "weight.chk", "unknown");

    fill_result_header(s);
    set_sample_time(s);

    // This first call has no class number yet; the loop reuses the same object and sets one for
    // each class.
    r2c_write result{.file = {result_unit, result_slot}, .class_count = g.classcount};
    write_r2c(io, s.ev.fln, s.out, result);

    // One string for all classes: each call of weigh_and_sum_class gets the same one.
    std::string listing_block;
    for (int c = 1; c <= g.classcount; ++c) {
        io.write_free(info_unit, {});
        io.print({});
        io.write(info_unit, class_layout, {c});
        io.write(console_records_unit, class_layout, {c});

        const method m = methods[static_cast<std::size_t>(c - 1)];
        if (by_method) {
            static const layout method_layout("(' method for class',i3,': ',a)");
            io.write(console_records_unit, method_layout, {c, method_name(m)});
            io.write(info_unit, method_layout, {c, method_name(m)});
        }
        weigh_and_sum_class(s, c, m, &listing_block);
        // write_r2c is given s.out and not swe_grid, so the class's values have to be copied over
        // before each write. The result array must hold at least as many cells as the grid.
        std::copy(s.swe_grid.data.begin(), s.swe_grid.data.end(), s.out.outarray.data.begin());

        result.class_number = c;
        write_r2c(io, s.ev.fln, s.out, result);
    }
}

}  // namespace dpx
