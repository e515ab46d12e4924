// The steps of a run over a project folder, shared by every program.
#include <algorithm>
#include <string>
#include <string_view>

#include "run/run.h"
#include "common/file_numbers.h"

namespace dpx {

void use_survey_date(run_state& s, std::string_view date)
{
    static const layout name_layout("(a6,a8,a8)");
    const std::string given(date);  // `date` may be the text it replaces
    assign_text(s.date_argument, given);
    assign_text(s.pt2_name, write_text(name_layout, {"snow1\\", s.date_argument, "_crs.pt2"}));
    assign_text(s.r2c_name, write_text(name_layout, {"snow1\\", s.date_argument, "_swe.r2c"}));
    s.name_from_argument = true;
}

void start_run(run_state& s)
{
    if (!s.ev.fln.create()) stop("**Allocation failed for area12 in dpxa l57**");
    s.out.weight_power = 2;

    const int ios = s.io.open(info_unit, "dpx_info.txt", "unknown", on_fail::report);
    if (ios != 0) {
        s.io.print({"  ios=", ios});
        s.io.print({});
        stop("Program dpx aborted @ 99");
    }
    static const layout info_title("(' snow course distribution application',/)");
    s.io.write(info_unit, info_title, {});
}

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

}  // namespace

void read_event_file(run_state& s)
{
    file_name_table& fln = s.ev.fln;
    fln.set(event_slot, "event\\event.evt");
    read_evt(s.io, s.ev);
    check_name_lengths(s);
    if (s.name_from_argument) {
        fln.set(snow_course_slot, s.pt2_name);
        fln.set(result_slot, s.r2c_name);
    }
    get_filetype(s.ev, watershed_slot);
}

void check_result_name(const run_state& s)
{
    const file_name_table& fln = s.ev.fln;
    const std::string result(trim_right(fln(result_slot)));
    const std::string others[] = {
        std::string(trim_right(fln(event_slot))),
        std::string(trim_right(fln(watershed_slot))),
        std::string(trim_right(fln(snow_course_slot))),
        "dpx_info.txt",
        "snow_course_locations.xyz",
        "weight.chk",
        "junk1",
        io_system::default_file(message_unit),
    };
    for (const std::string& other : others)
        if (s.io.same_file(result, other))
            stop("Program aborted in dpx: the result file " + result + " would overwrite " + other);
}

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

void read_watershed_file(run_state& s)
{
    read_shd_ef(s.io, s.ev.fln, s.shd, s.grid, watershed_unit, watershed_slot);
}

void check_watershed_cells(const run_state& s)
{
    const watershed_grid& g = s.grid;
    if (g.xcount >= 1 && g.ycount >= 1) return;
    stop("Program aborted in dpx: the watershed file " + std::string(trim_right(s.ev.fln(watershed_slot))) +
         " has no cells (xCount " + std::to_string(g.xcount) + ", yCount " + std::to_string(g.ycount) + ")");
}

void create_result_array(run_state& s)
{
    if (!s.out.outarray.create(s.grid.ycount, s.grid.xcount)) stop("Error with allocation of outarray arrays in dpx");
}

void read_snow_course_file(run_state& s)
{
    io_system& io = s.io;
    io.write_free(info_unit, {});
    io.write_free(info_unit, {});
    io.write_free(info_unit, {"Echo data from ", s.ev.fln(snow_course_slot)});
    io.write_free(info_unit, {});
    read_pt2(io, s.ev, s.grid.classcount, s.weights.rad_influence, s.stations, s.pt2);
}

void place_stations(run_state& s)
{
    static const layout position_layout("(' ','sta(',i2,') xsta,ysta :',2f7.1,/,17f8.1)");
    station_table& st = s.stations;
    for (int i = 1; i <= st.ng; ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        st.sta_col[k] = cell_column(s.grid, st.xsta[k]);
        st.sta_row[k] = cell_row(s.grid, st.ysta[k]);
        s.io.write(info_unit, position_layout, {i, st.sta_col[k], st.sta_row[k]});
        s.io.write_free(info_unit, {});
    }
}

void create_class_arrays(run_state& s)
{
    const watershed_grid& g = s.grid;
    s.method_pass.reset();  // the weights made anew hold none of a method's
    if (!s.swe_grid.create(g.ycount, g.xcount) || !s.weights.station_weights.create(g.ycount, g.xcount, s.stations.ng))
        stop("**Allocation failed for area16 in dpxa l140**");
}

namespace {

// The listing is most of what a run writes: its rows are built in blocks of
// about a quarter of a megabyte and handed to the record layer whole. Each
// row of weights is added into the class's grid as it is listed, while it is
// at hand: the listing goes station by station, so every cell still sums its
// stations in the order 1 … ng, as apply_weights does.
void list_and_apply_weights(run_state& s, int hr, std::string& block)
{
    static const real_rows weight_rows{layout("(999f5.2)")};
    constexpr std::size_t block_size = 1 << 18;
    const station_table& st = s.stations;
    const weight_grid& w = s.weights.station_weights;
    const auto cols = static_cast<std::size_t>(std::max(s.grid.xcount, 0));
    for (int k = 1; k <= st.ng; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        format_free({st.xsta[i], st.ysta[i], st.sta_name[i]}, block);
        block.append(record_end);
        const float value = st.swe(k, hr);
        for (int row = s.grid.ycount; row >= 1; --row) {
            const std::span<const float> weights = w.row(row, k);
            weight_rows.append(block, weights);
            add_weighted(s.swe_grid.row(row).data(), weights.data(), value, cols);
            if (block.size() >= block_size) s.io.write_records(info_unit, block);
        }
    }
    s.io.write_records(info_unit, block);
}

}  // namespace

void weigh_and_sum_class(run_state& s, int c, std::string* listing)
{
    const watershed_grid& g = s.grid;
    const station_table& st = s.stations;
    const auto ng = static_cast<std::size_t>(std::max(st.ng, 0));
    // The weighting writes nothing: its lines are written here from what it
    // gives back. The first comes before the work arrays are made, as a
    // failure to make them stops the run after it.
    if (!s.weights.work_arrays) {
        s.io.print({"Allocating with ", st.ng, " stations"});
        create_work_arrays(s.weights, st.ng, g.xcount, g.ycount);
    }
    // Column c of the values; none when the table has no such column.
    const std::size_t classes = static_cast<std::size_t>(std::max(st.classcount, 0));
    const bool has_column = c >= 1 && c <= st.classcount && st.sta_swe.size() >= ng * classes;
    const weight_request request{
        std::span<const float>(st.sta_col).first(std::min(ng, st.sta_col.size())),
        std::span<const float>(st.sta_row).first(std::min(ng, st.sta_row.size())),
        has_column ? std::span<const float>(st.sta_swe).subspan(static_cast<std::size_t>(c - 1)) : std::span<const float>(),
        classes, 0.0f, s.out.weight_power, g.xcount, g.ycount};
    const weight_result weighed = weight(s.weights, request);
    if (weighed.new_radius) {
        s.io.print({});
        s.io.print({"NEW:"});
        s.io.print({"radius of influence ~", weighed.radius * g.nominalgridsize_al / 1000.0f, " km"});
        s.io.print({"smoothing distance ~", weighed.smoothing * g.nominalgridsize_al / 1000.0f, " km"});
        s.io.print({"---------------------------------------"});
        s.io.print({});
    }
    s.method_pass.reset();
    std::fill(s.swe_grid.data.begin(), s.swe_grid.data.end(), 0.0f);
    if (listing)
        list_and_apply_weights(s, c, *listing);
    else
        apply_weights(s.weights.station_weights, s.stations, c, s.swe_grid);
}

void weigh_and_sum_class(run_state& s, int c, method m, std::string* listing)
{
    if (m == method::legacy) {
        weigh_and_sum_class(s, c, listing);
        return;
    }
    weigh_and_sum_class(s, c, prepare_class_method(s, c, m), listing);
}

class_method prepare_class_method(const run_state& s, int c, method m)
{
    require_method_offered(s, m);
    method_options options;
    options.label = "class " + std::to_string(c);
    class_method cm(m, class_stations(s, c), options);
    if (!cm.ok()) stop("Program aborted in dpx: " + cm.problem());
    return cm;
}

void weigh_and_sum_class(run_state& s, int c, const class_method& cm, std::string* listing, std::span<float> sd)
{
    for (const std::string& w : cm.warnings()) s.io.print({w});
    // As the legacy weighting does, a class that would weigh as the class
    // before takes its weights as they are (unless its standard deviation,
    // which depends on the sill, is asked for).
    weights_key key = cm.key();
    if (s.method_pass != key || !sd.empty()) {
        s.method_pass.reset();
        cm.weigh_grid(method_grid(s), cell_elevations(s), s.weights.station_weights, sd);
        s.method_pass = std::move(key);
    }
    // The legacy weighting keeps its latest weights for the next class; these
    // are no longer them.
    s.weights.last_pass.valid = false;
    std::fill(s.swe_grid.data.begin(), s.swe_grid.data.end(), 0.0f);
    if (listing)
        list_and_apply_weights(s, c, *listing);
    else
        apply_weights(s.weights.station_weights, s.stations, c, s.swe_grid);
    // A trend or kriging weights below 0 can carry an estimate below 0 far
    // from the stations: there is no snow there, not less than none.
    for (float& swe : s.swe_grid.data) swe = std::max(swe, 0.0f);
}

}  // namespace dpx
