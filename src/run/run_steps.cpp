// The steps around and after the reading of a project: dpx's information
// file, result checks and station listing, and the weighing of a class that
// every program shares.
#include <algorithm>
#include <cmath>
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

void open_information_file(run_state& s)
{
    const int ios = s.io.open(info_unit, "dpx_info.txt", "unknown", on_fail::report);
    if (ios != 0) {
        s.io.print({"  ios=", ios});
        s.io.print({});
        stop("Program dpx aborted @ 99");
    }
    static const layout info_title("(' snow course distribution application',/)");
    s.io.write(info_unit, info_title, {});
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

void create_result_array(run_state& s)
{
    if (!s.out.outarray.create(s.grid.ycount, s.grid.xcount)) stop("Error with allocation of outarray arrays in dpx");
}

void list_station_cells(run_state& s)
{
    static const layout position_layout("(' ','sta(',i2,') xsta,ysta :',2f7.1,/,17f8.1)");
    const station_table& st = s.stations;
    for (int i = 1; i <= st.ng; ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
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
void list_and_apply_weights(run_state& s, int cls, std::string& block, const real_rows& weight_rows)
{
    constexpr std::size_t block_size = 1 << 18;
    const station_table& st = s.stations;
    const weight_grid& w = s.weights.station_weights;
    const auto cols = static_cast<std::size_t>(std::max(s.grid.xcount, 0));
    for (int k = 1; k <= st.ng; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        format_free({st.xsta[i], st.ysta[i], st.sta_name[i]}, block);
        block.append(record_end);
        const float value = st.swe(k, cls);
        for (int row = s.grid.ycount; row >= 1; --row) {
            const std::span<const float> weights = w.row(row, k);
            weight_rows.append(block, weights);
            add_weighted(s.swe_grid.row(row).data(), weights.data(), value, cols);
            if (block.size() >= block_size) s.io.write_records(info_unit, block);
        }
    }
    s.io.write_records(info_unit, block);
}

// The legacy weights: 0 … 1, one field of five after another.
void list_and_apply_weights(run_state& s, int cls, std::string& block)
{
    static const real_rows legacy_rows{layout("(999f5.2)")};
    list_and_apply_weights(s, cls, block, legacy_rows);
}

}  // namespace

layout method_weight_layout(std::span<const float> weights)
{
    float widest = 0.0f;
    bool negative = false;
    for (const float w : weights) {
        widest = std::max(widest, std::fabs(w));
        negative = negative || w < 0.0f;
    }
    const double hundredths = std::nearbyint(static_cast<double>(widest) * 100.0);
    int digits = 1;  // before the point
    for (double whole = std::floor(hundredths / 100.0); whole >= 10.0 && digits < 30; whole /= 10.0) ++digits;
    const int width = std::max(5, (negative ? 1 : 0) + digits + 3);
    return layout("(999(1x,f" + std::to_string(width) + ".2))");
}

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
        .col = std::span<const float>(st.sta_col).first(std::min(ng, st.sta_col.size())),
        .row = std::span<const float>(st.sta_row).first(std::min(ng, st.sta_row.size())),
        .values = has_column ? std::span<const float>(st.sta_swe).subspan(static_cast<std::size_t>(c - 1))
                             : std::span<const float>(),
        .value_stride = classes,
        .threshold = 0.0f,
        .weight_power = s.out.weight_power,
        .xcount = g.xcount,
        .ycount = g.ycount};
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
    if (listing) {
        const weight_grid& w = s.weights.station_weights;
        const std::size_t used = static_cast<std::size_t>(std::max(w.rows, 0)) *
                                 static_cast<std::size_t>(std::max(w.cols, 0)) *
                                 static_cast<std::size_t>(std::max(w.stations, 0));
        const real_rows rows{method_weight_layout(std::span<const float>(w.data.data(), std::min(used, w.data.size())))};
        list_and_apply_weights(s, c, *listing, rows);
    } else
        apply_weights(s.weights.station_weights, s.stations, c, s.swe_grid);
    // A trend or kriging weights below 0 can carry an estimate below 0 far
    // from the stations: there is no snow there, not less than none.
    for (float& swe : s.swe_grid.data) swe = std::max(swe, 0.0f);
}

}  // namespace dpx
