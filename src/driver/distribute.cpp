// Class-by-class distribution of the snow-course values and the outputs.
#include <algorithm>
#include <string>
#include <string_view>

#include "driver.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dpx {

namespace {

void write_station_locations(run_state& s)
{
    static const layout location_layout("(2f20.6,i5,5x,a12)");
    io_system& io = s.io;
    const station_table& st = s.stations;
    io.open(999, "snow_course_locations.xyz", "unknown");
    for (int i = 1; i <= st.ng; ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        io.write(999, location_layout, {st.xsta[k], st.ysta[k], i, st.sta_name[k]});
        io.write(6, location_layout, {st.xsta[k], st.ysta[k], i, st.sta_name[k]});
    }
    io.close(999, "keep");
}

void place_stations(run_state& s)
{
    static const layout position_layout("(' ','sta(',i2,') xsta,ysta :',2f7.1,/,17f8.1)");
    station_table& st = s.stations;
    for (int i = 1; i <= st.ng; ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        st.sta_col[k] = cell_column(s.grid, st.xsta[k]);
        st.sta_row[k] = cell_row(s.grid, st.ysta[k]);
        s.io.write(51, position_layout, {i, st.sta_col[k], st.sta_row[k]});
        s.io.write_free(51, {});
    }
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
    assign_text(h.sourcefile, std::string_view(s.ev.fln(35)).substr(0, 30));
    h.unitconversion = s.pt2.unitconversion;
    h.initheatdeficit = s.pt2.initheatdeficit;
    // A UTM result names the zone of the watershed it was made for.
    h.zone = s.shd.r2c.coords.zone;
}

void set_sample_time(run_state& s)
{
    static const layout date_layout("(i4,'/',i2.2,'/',i2.2,2x,i2.2,':00:00')");
    static const layout split_layout("(2a10)");
    const event_record& e = s.ev.event;
    io_system& io = s.io;
    io.open(99, "junk1", "unknown");
    io.write(99, date_layout, {e.year, e.month, e.day, e.hour});
    io.rewind(99);
    io.read(99, split_layout, {s.out.header.sample_date, s.out.header.sample_time});
    io.close(99, "delete");
}

/// Adds `value` times each of the `n` weights `wk` to the sums `swe`: the
/// sum of a cell whose weight is 0 stays as it is, also when the value is
/// no number.
void add_station(float* swe, const float* wk, float value, std::size_t n)
{
    std::size_t c = 0;
#if defined(__SSE2__)
    // Four cells at once, each with its own product and sum.
    const __m128 v = _mm_set1_ps(value);
    for (; c + 4 <= n; c += 4) {
        const __m128 weights = _mm_loadu_ps(wk + c);
        const __m128 sums = _mm_loadu_ps(swe + c);
        const __m128 added = _mm_add_ps(sums, _mm_mul_ps(weights, v));
        const __m128 takes = _mm_cmpneq_ps(weights, _mm_setzero_ps());
        _mm_storeu_ps(swe + c, _mm_or_ps(_mm_and_ps(takes, added), _mm_andnot_ps(takes, sums)));
    }
#endif
    for (; c < n; ++c)
        if (wk[c] != 0.0f) swe[c] = swe[c] + wk[c] * value;
}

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
            add_station(s.swe_grid.row(row).data(), weights.data(), value, cols);
            if (block.size() >= block_size) s.io.write_records(51, block);
        }
    }
    s.io.write_records(51, block);
}

}  // namespace

void apply_weights(run_state& s, int hr, int xcount, int ycount, int ng)
{
    const std::size_t cells = element_count(ycount, xcount);
    const weight_grid& w = s.weights.station_weights;
    float* swe = s.swe_grid.data.data();
    // Each cell sums its stations in the order 1 … ng; going station by
    // station over whole blocks keeps that order and reads memory in a row.
    for (int k = 1; k <= ng; ++k)
        add_station(swe, w.data.data() + static_cast<std::size_t>(k - 1) * cells, s.stations.swe(k, hr), cells);
}

void distribute_classes(run_state& s)
{
    static const layout class_layout("('+',' distributing the snow course data for class',i3)");
    io_system& io = s.io;
    const watershed_grid& g = s.grid;
    const int ng = s.stations.ng;

    write_station_locations(s);
    place_stations(s);

    if (!s.swe_grid.create(g.ycount, g.xcount) || !s.weights.station_weights.create(g.ycount, g.xcount, ng))
        stop("**Allocation failed for area16 in dpxa l140**");

    io.open(65, "weight.chk", "unknown");

    fill_result_header(s);
    set_sample_time(s);

    if (s.name_from_argument) s.ev.fln.set(36, s.r2c_name);
    write_r2c(io, s.ev.fln, s.out, 266, 36, 0, g.classcount, 0, 0, 1);

    std::string listing_block;
    for (int c = 1; c <= g.classcount; ++c) {
        io.write_free(51, {});
        io.print({});
        io.write(51, class_layout, {c});
        io.write(6, class_layout, {c});

        weight(io, s.weights, s.stations, g.nominalgridsize_al, s.out.weight_power, c, ng, g.xcount, g.ycount, 0.0f);

        std::fill(s.swe_grid.data.begin(), s.swe_grid.data.end(), 0.0f);
        list_and_apply_weights(s, c, listing_block);
        std::copy(s.swe_grid.data.begin(), s.swe_grid.data.end(), s.out.outarray.data.begin());

        write_r2c(io, s.ev.fln, s.out, 266, 36, 0, g.classcount, 0, c, 1);
    }
}

}  // namespace dpx
