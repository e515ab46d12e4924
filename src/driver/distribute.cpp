// Class-by-class distribution of the snow-course values and the outputs.
#include <algorithm>
#include <string>
#include <string_view>

#include "driver.h"
#include "units.h"

namespace dpx {

namespace {

void write_station_locations(run_state& s)
{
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

void fill_result_header(run_state& s)
{
    r2c_out_header& h = s.out.header;
    const watershed_grid& g = s.grid;
    assign_text(h.writtenby, "dpx.exe");
    assign_text(h.projection, g.grid_projection);
    assign_text(h.ellipsoid, g.grid_ellipsoid);
    h.xorigin = g.xorigin;
    h.yorigin = g.yorigin;
    h.xdelta = g.xdelta;
    h.ydelta = g.ydelta;
    h.xcount = g.xcount;
    h.ycount = g.ycount;
    assign_text(h.name, "Snow Water Equivalent");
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
    const std::string text = fixed_text(write_text(date_layout, {e.year, e.month, e.day, e.hour}), 2 * field);
    assign_text(s.out.header.sample_date, std::string_view(text).substr(0, field));
    assign_text(s.out.header.sample_time, std::string_view(text).substr(field, field));
}

}  // namespace

void distribute_classes(run_state& s)
{
    static const layout class_layout("('+',' distributing the snow course data for class',i3)");
    io_system& io = s.io;
    const watershed_grid& g = s.grid;

    write_station_locations(s);
    place_stations(s);
    create_class_arrays(s);

    io.open(weight_check_unit, "weight.chk", "unknown");

    fill_result_header(s);
    set_sample_time(s);

    write_r2c(io, s.ev.fln, s.out, result_unit, result_slot, 0, g.classcount, 0, 0, 1);

    std::string listing_block;
    for (int c = 1; c <= g.classcount; ++c) {
        io.write_free(info_unit, {});
        io.print({});
        io.write(info_unit, class_layout, {c});
        io.write(console_records_unit, class_layout, {c});

        weigh_and_sum_class(s, c, &listing_block);
        std::copy(s.swe_grid.data.begin(), s.swe_grid.data.end(), s.out.outarray.data.begin());

        write_r2c(io, s.ev.fln, s.out, result_unit, result_slot, 0, g.classcount, 0, c, 1);
    }
}

}  // namespace dpx
