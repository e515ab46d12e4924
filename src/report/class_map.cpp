// One map per class, drawn with Cairo: the class grid in a perceptually
// uniform, colour-blind-safe ramp, the cells no station reaches in grey, the
// stations with their names and values (or, in a dense network, numbers and
// a list beside the map), arrows to the stations beyond the grid, a colour
// bar, a legend, a scale bar and, on a LatLong grid, degree ticks.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "report/drawing.h"
#include "report/report_parts.h"

namespace dpx {

namespace {

/// Cell size in pixels: whole pixels across and, but on a LatLong grid,
/// whole pixels tall; the grid's long side at least 800. On a LatLong grid a
/// cell keeps its true shape and the row edges are rounded to whole pixels.
void cell_shape(const grid_geometry& g, int& w, double& h)
{
    const double aspect = map_cell_aspect(g);
    const bool exact = g.latlong();
    for (int k = 1;; ++k) {
        w = k;
        h = exact ? k * aspect : std::max(1, static_cast<int>(std::lround(k * aspect)));
        if (h >= 1 && (static_cast<long long>(g.xcount) * w >= 800 || g.ycount * h >= 800)) return;
        if (k >= 800) return;
    }
}

/// One decimal under 10, none from 10 on.
std::string distance_text(double d)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, d < 9.95 ? "%.1f" : "%.0f", d);
    return buf;
}

/// Where the parts of a map go, in pixels: the grid's cells from the
/// top-left corner (left, top), the colour bar and legend in a panel to the
/// right (and the station key right of it), the scale bar below.
struct map_layout {
    static constexpr int top = 78;
    static constexpr int panel = 270;  // colour bar and legend, right of the map
    int left = 24;
    int bottom = 70;                   // scale bar and note, below the map
    bool degrees = false;              // LatLong: degree ticks left of and under the map
    int cw = 0;                        // one cell
    double ch = 0;
    int map_w = 0, map_h = 0;          // all cells
    int width = 0, height = 0;         // the image

    explicit map_layout(const grid_geometry& g) : degrees(g.latlong())
    {
        if (degrees) {
            left = 74;
            bottom = 84;
        }
        cell_shape(g, cw, ch);
        map_w = g.xcount * cw;
        map_h = static_cast<int>(std::lround(g.ycount * ch));
        width = left + map_w + panel;
        height = top + std::max(map_h, 430) + bottom;
    }
    /// The top edge of the j-th row of cells from the top (0 … ycount).
    double row_edge(int j) const { return top + std::round(j * ch); }
    /// Pixel column and line of map coordinates.
    double px(const grid_geometry& g, double x) const { return left + (x - g.xorigin) / g.xdelta * cw; }
    double py(const grid_geometry& g, double y) const { return top + map_h - (y - g.yorigin) / g.ydelta * ch; }
    /// Where station texts may go.
    box text_area() const
    {
        if (degrees) return {static_cast<double>(left), top, left + map_w + 20.0, static_cast<double>(top + map_h)};
        return {2, static_cast<double>(top), static_cast<double>(left + map_w + 20),
                static_cast<double>(top + std::max(map_h, 430) + 20)};
    }
    /// What the north arrow and the scale bar keep free.
    std::array<box, 2> furniture() const
    {
        return {{{left + map_w - 34.0, top + 8.0, left + map_w - 10.0, top + 40.0},
                 {left - 6.0, top + map_h + 18.0, left + map_w / 4.0 + 50, top + map_h + 56.0}}};
    }
};

/// The map's colour ramp.
const std::array<rgb, 9>& ramp_of(const class_map& m)
{
    return m.ramp == map_ramp::sd ? magma_ramp : viridis_ramp;
}

/// Whether the class has land in cell `i` (row-major from row 1).
bool has_land(const class_map& m, std::size_t i)
{
    return !m.land || (i < m.land->size() && (*m.land)[i]);
}

/// The colour ramp's range: 0 to its top value.
struct colour_scale {
    float vmax = 0.0f;  // the class's largest value that is a number, where it has land
    double top = 1.0;   // the value at the ramp's top colour
    bool common = false;

    colour_scale(const class_map& m, double common_top)
    {
        const auto& values = m.values->data;
        for (std::size_t i = 0; i < values.size(); ++i)
            if (values[i] > vmax && std::isfinite(values[i]) && has_land(m, i)) vmax = values[i];
        common = common_top > 0 && std::isfinite(common_top);
        top = common ? common_top : vmax > 0 ? vmax : 1.0;
    }
};

/// The cells, as whole blocks of pixels: row ycount at the top. An infinite
/// value takes the ramp's top colour.
void paint_cells(cairo_surface_t* surface, const map_layout& l, const class_map& m, const colour_scale& scale)
{
    const grid_geometry& g = *m.grid;
    const real_grid& values = *m.values;
    std::array<std::uint32_t, 256> lut{};
    for (std::size_t i = 0; i < lut.size(); ++i)
        lut[i] = pixel_of(ramp_colour(static_cast<double>(i) / 255.0, ramp_of(m)));
    const std::uint32_t grey = pixel_of(unreached_grey);
    const std::uint32_t blank = pixel_of(no_land_white);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = 1; row <= g.ycount; ++row) {
        const int py0 = static_cast<int>(l.row_edge(g.ycount - row));
        const int py1 = static_cast<int>(l.row_edge(g.ycount - row + 1));
        const std::size_t base = static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(g.xcount);
        for (int col = 1; col <= g.xcount; ++col) {
            const std::size_t cell = base + static_cast<std::size_t>(col - 1);
            std::uint32_t px = grey;
            if (!has_land(m, cell)) {
                px = blank;
            } else if ((*m.reached)[cell]) {
                const double t = values(row, col) / scale.top;
                px = lut[static_cast<std::size_t>(std::lround(std::clamp(std::isnan(t) ? 0.0 : t, 0.0, 1.0) * 255.0))];
            }
            const int px0 = l.left + (col - 1) * l.cw;
            for (int y = py0; y < py1; ++y) {
                auto* line = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
                std::fill(line + px0, line + px0 + l.cw, px);
            }
        }
    }
    cairo_surface_mark_dirty(surface);
}

/// The basin's boundary along cell edges, where the watershed file ranks
/// its cells: black on a white casing, visible on every colour of the ramp.
void draw_basin_outline(cairo_t* cr, const map_layout& l, const class_map& m)
{
    if (!m.basin) return;
    const grid_geometry& g = *m.grid;
    const int cw = l.cw;
    const auto in = [&](int row, int col) {
        if (row < 1 || row > g.ycount || col < 1 || col > g.xcount) return false;
        return (*m.basin)[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(g.xcount) +
                          static_cast<std::size_t>(col - 1)] != 0;
    };
    cairo_new_path(cr);
    for (int row = 1; row <= g.ycount; ++row) {
        const double y0 = l.row_edge(g.ycount - row);
        const double y1 = l.row_edge(g.ycount - row + 1);
        for (int col = 1; col <= g.xcount; ++col) {
            const double x0 = l.left + (col - 1) * cw;
            if (in(row, col) != in(row, col + 1)) {
                cairo_move_to(cr, x0 + cw, y0);
                cairo_line_to(cr, x0 + cw, y1);
            }
            if (in(row, col) != in(row + 1, col)) {
                cairo_move_to(cr, x0, y0);
                cairo_line_to(cr, x0 + cw, y0);
            }
            if (col == 1 && in(row, col)) {
                cairo_move_to(cr, x0, y0);
                cairo_line_to(cr, x0, y1);
            }
            if (row == 1 && in(row, col)) {
                cairo_move_to(cr, x0, y1);
                cairo_line_to(cr, x0 + cw, y1);
            }
        }
    }
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 3.5);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

void draw_frame(cairo_t* cr, const map_layout& l)
{
    cairo_rectangle(cr, l.left - 0.5, l.top - 0.5, l.map_w + 1, l.map_h + 1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

/// Longitude ticks under the map and latitude ticks left of it, on a
/// LatLong grid.
void draw_degree_ticks(painter& p, const map_layout& l, const grid_geometry& g)
{
    if (!l.degrees) return;
    p.font_size(11);
    const double bottom = l.top + l.map_h;
    for (const bar_label& t : degree_ticks(g.west(), g.east(), false, std::max(2, l.map_w / 90))) {
        const double x = l.px(g, t.value);
        p.line(x, bottom, x, bottom + 5, 1);
        p.text(x - p.width(t.text) / 2, bottom + 18, t.text);
    }
    for (const bar_label& t : degree_ticks(g.south(), g.north(), true, std::max(2, l.map_h / 60))) {
        const double y = l.py(g, t.value);
        p.line(l.left - 5, y, l.left, y, 1);
        p.text(l.left - 8 - p.width(t.text), y + 4, t.text);
    }
}

void draw_titles(painter& p, const map_layout& l, const class_map& m)
{
    p.font_size(20, true);
    p.text(l.left, 30, m.title);
    p.font_size(13);
    p.text(l.left, 54, m.subtitle, {0.25, 0.25, 0.25});
}

/// The fonts of the station texts: names and values, or numbers.
void label_font(painter& p, bool numbered)
{
    if (numbered)
        p.font_size(11.5, true);
    else
        p.font_size(12.5);
}

double text_height(painter& p)
{
    cairo_font_extents_t fe;
    cairo_font_extents(p.cr(), &fe);
    return fe.ascent + 1;
}

/// An arrow's tail, `arrow_length` pixels back from its tip.
constexpr double arrow_length = 20;

/// The boxes station texts keep clear of, in buckets of a square grid over
/// the image: what a box covers of them is summed over those in the
/// buckets it falls in, in the order they were taken. That is the sum over
/// all of them (the others add 0), found among a few.
class taken_boxes {
public:
    taken_boxes(double width, double height)
        : cols_(std::max(1, static_cast<int>(width / bucket) + 1)), rows_(std::max(1, static_cast<int>(height / bucket) + 1)),
          buckets_(static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_))
    {
    }

    void add(const box& b)
    {
        const auto i = static_cast<std::uint32_t>(boxes_.size());
        boxes_.push_back(b);
        seen_.push_back(0);
        for_buckets(b, [&](std::vector<std::uint32_t>& in) { in.push_back(i); });
    }

    /// The sum of b's overlap with each box taken, in the order taken.
    double overlap(const box& b)
    {
        ++stamp_;
        found_.clear();
        for_buckets(b, [&](const std::vector<std::uint32_t>& in) {
            for (const std::uint32_t i : in)
                if (seen_[i] != stamp_) {
                    seen_[i] = stamp_;
                    found_.push_back(i);
                }
        });
        std::sort(found_.begin(), found_.end());
        double cost = 0;
        for (const std::uint32_t i : found_) cost += b.overlap_area(boxes_[i]);
        return cost;
    }

private:
    static constexpr double bucket = 32;  // pixels

    int bucket_of(double v, int count) const
    {
        const double k = std::floor(v / bucket);
        return k < 0 ? 0 : k >= count - 1 ? count - 1 : static_cast<int>(k);
    }

    template <class visit>
    void for_buckets(const box& b, visit&& f)
    {
        const int c0 = bucket_of(b.x0, cols_), c1 = bucket_of(b.x1, cols_);
        const int r0 = bucket_of(b.y0, rows_), r1 = bucket_of(b.y1, rows_);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                f(buckets_[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(c)]);
    }

    int cols_, rows_;
    std::vector<std::vector<std::uint32_t>> buckets_;
    std::vector<box> boxes_;
    std::vector<std::uint32_t> seen_;  // per box: the latest query that found it
    std::vector<std::uint32_t> found_;
    std::uint32_t stamp_ = 0;
};

/// Puts a text `w` wide beside the point (x, y) where it covers the least of
/// `taken` and stays in `area`; returns what it still covers (0: nothing).
double place_text(map_station& s, double x, double y, double w, double text_h, taken_boxes& taken, const box& area)
{
    // baseline positions around the point, preferred first; none of them
    // covers the point's own marker (7 pixels each way)
    const std::array<std::pair<double, double>, 8> spots = {{
        {x + 9, y + text_h / 2 - 1},
        {x - 9 - w, y + text_h / 2 - 1},
        {x - w / 2, y - 12},
        {x - w / 2, y + 10 + text_h},
        {x + 7, y - 11},
        {x + 7, y + 8 + text_h},
        {x - 7 - w, y - 11},
        {x - 7 - w, y + 8 + text_h},
    }};
    double best = 1e300;
    box chosen{};
    for (const auto& [bx, by] : spots) {
        const box b{bx - 2, by - text_h, bx + w + 2, by + 4};
        double cost = taken.overlap(b);
        if (!b.inside(area)) cost += 1e6;
        if (cost < best) {
            best = cost;
            chosen = b;
            s.text_x = bx;
            s.text_y = by;
        }
        if (cost == 0) break;
    }
    taken.add(chosen);
    return best;
}

/// Places every station's text beside its marker or its arrow's tail; false
/// when any text covers something. With `all_or_none`, it stops at the
/// first text that covers something: the caller then places them all
/// otherwise.
bool place_texts(painter& p, std::vector<map_station>& stations, const map_layout& l, bool all_or_none)
{
    taken_boxes taken(l.width, l.height);
    for (const map_station& s : stations) {
        if (s.inside) {
            taken.add({s.x - 7, s.y - 7, s.x + 7, s.y + 7});
        } else {
            const double tx = s.x - arrow_length * s.ux;
            const double ty = s.y - arrow_length * s.uy;
            taken.add({std::min(s.x, tx) - 6, std::min(s.y, ty) - 6, std::max(s.x, tx) + 6, std::max(s.y, ty) + 6});
        }
    }
    for (const box& b : l.furniture()) taken.add(b);
    const double text_h = text_height(p);
    bool clear = true;
    for (map_station& s : stations) {
        const double ax = s.inside ? s.x : s.x - arrow_length * s.ux;
        const double ay = s.inside ? s.y : s.y - arrow_length * s.uy;
        if (place_text(s, ax, ay, p.width(s.text), text_h, taken, l.text_area()) > 0) {
            clear = false;
            if (all_or_none) return false;
        }
    }
    return clear;
}

/// Where each station's marker or arrow and its text go on the map, the
/// texts measured with `p`.
map_stations mark_stations_on_map(painter& p, const map_layout& l, const class_map& m)
{
    const grid_geometry& g = *m.grid;
    const station_table& st = *m.stations;
    map_stations out;
    out.distance_unit = g.measures_ground() ? "km" : "cells";
    const double west = g.west();
    const double south = g.south();
    const double east = g.east();
    const double north = g.north();
    const box frame{static_cast<double>(l.left), static_cast<double>(l.top), static_cast<double>(l.left + l.map_w),
                    static_cast<double>(l.top + l.map_h)};
    for (int k = 1; k <= st.ng; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        const double xs = st.xsta[i];
        const double ys = st.ysta[i];
        map_station s;
        s.x = l.px(g, xs);
        s.y = l.py(g, ys);
        if (!std::isfinite(s.x) || !std::isfinite(s.y)) continue;  // no place to draw it (a warning says so)
        s.number = k;
        const float v = st.swe(k, m.cls);
        s.filled = v >= 0.0f;
        // In map units, not the grid model's contains (cell units, as dpx
        // places the station in 32-bit reals): the map draws the station at
        // its own coordinates and measures the way beyond the edge from them,
        // and at the very edge the two may differ by a rounding.
        s.inside = xs >= west && xs <= east && ys >= south && ys <= north;
        if (!s.inside) {
            // the nearest point of the grid, and the way from there to the station
            const double dx = xs - std::clamp(xs, west, east);
            const double dy = ys - std::clamp(ys, south, north);
            if (g.measures_ground())
                s.distance = g.ground_km(dx, dy, ys - dy / 2);
            else
                s.distance = std::hypot(dx / g.xdelta, dy / g.ydelta);
            const double ex = std::clamp(s.x, frame.x0, frame.x1);
            const double ey = std::clamp(s.y, frame.y0, frame.y1);
            const double len = std::hypot(s.x - ex, s.y - ey);
            s.ux = len > 0 ? (s.x - ex) / len : (dx > 0) - (dx < 0);
            s.uy = len > 0 ? (s.y - ey) / len : (dy < 0) - (dy > 0);
            s.x = ex;
            s.y = ey;
        }
        std::string label = std::string(trim_right(st.sta_name[i]));
        label += s.filled ? " " + number_text(v) : " (no value)";
        if (!s.inside) label += ", " + distance_text(s.distance) + " " + out.distance_unit + " away";
        s.text = std::move(label);
        out.stations.push_back(std::move(s));
    }
    label_font(p, false);
    if (place_texts(p, out.stations, l, true)) return out;

    out.numbered = true;
    for (map_station& s : out.stations) {
        s.text = std::to_string(s.number);
        if (!s.inside) s.text += " (" + distance_text(s.distance) + " " + out.distance_unit + ")";
    }
    label_font(p, true);
    place_texts(p, out.stations, l, false);
    return out;
}

/// An arrow from inside the frame to its edge, pointing at a station beyond
/// the grid: filled black, or hollow for a station without a value.
void draw_arrow(painter& p, const map_station& s)
{
    cairo_t* cr = p.cr();
    const double nx = -s.uy;
    const double ny = s.ux;
    const double tx = s.x - arrow_length * s.ux;
    const double ty = s.y - arrow_length * s.uy;
    const double bx = s.x - 10 * s.ux;
    const double by = s.y - 10 * s.uy;
    const auto head = [&] {
        cairo_new_path(cr);
        cairo_move_to(cr, s.x, s.y);
        cairo_line_to(cr, bx + 6 * nx, by + 6 * ny);
        cairo_line_to(cr, bx - 6 * nx, by - 6 * ny);
        cairo_close_path(cr);
    };
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    p.line(tx, ty, bx, by, 6, {1, 1, 1});
    head();
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
    p.line(tx, ty, bx, by, 2.5);
    head();
    cairo_set_source_rgb(cr, s.filled ? 0 : 1, s.filled ? 0 : 1, s.filled ? 0 : 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

/// The station texts, then the markers and arrows above them: a text never
/// hides a station.
void draw_stations(painter& p, const map_stations& ms)
{
    label_font(p, ms.numbered);
    for (const map_station& s : ms.stations) p.halo_text(s.text_x, s.text_y, s.text);
    for (const map_station& s : ms.stations) {
        if (s.inside)
            p.marker(s.x, s.y, s.filled);
        else
            draw_arrow(p, s);
    }
}

/// The list beside a numbered map: number, name and value of each station
/// (values aligned on the decimal point), in columns as tall as the map.
struct station_key {
    static constexpr double line = 15;
    static constexpr double first = map_layout::top + 32;  // the first row's baseline
    static constexpr double size = 11.5;                    // of its font
    struct column {
        double x = 0;  // from the key's left edge
        double number_w = 0, name_w = 0, whole_w = 0, fraction_w = 0, away_w = 0;
        double width() const { return number_w + 6 + name_w + 10 + whole_w + fraction_w + (away_w > 0 ? 8 + away_w : 0) + 22; }
    };
    int rows = 0;  // per column
    std::vector<column> columns;
    int width = 0;  // that the key adds to the image

    station_key() = default;
    station_key(painter& p, const map_stations& ms, const class_map& m, const map_layout& l)
    {
        if (!ms.numbered || ms.stations.empty()) return;
        rows = std::max(8, static_cast<int>((std::max(l.map_h, 430) + l.bottom - 48) / line));
        double x = 0;
        for (std::size_t first_row = 0; first_row < ms.stations.size(); first_row += static_cast<std::size_t>(rows)) {
            column c;
            c.x = x;
            const std::size_t end = std::min(ms.stations.size(), first_row + static_cast<std::size_t>(rows));
            for (std::size_t i = first_row; i < end; ++i) {
                const map_station& s = ms.stations[i];
                p.font_size(size, true);
                c.number_w = std::max(c.number_w, p.width(std::to_string(s.number)));
                p.font_size(size);
                c.name_w = std::max(c.name_w, p.width(name(m, s)));
                const auto [whole, fraction] = value(m, s);
                c.whole_w = std::max(c.whole_w, p.width(whole));
                c.fraction_w = std::max(c.fraction_w, p.width(fraction));
                if (!s.inside) c.away_w = std::max(c.away_w, p.width(away(ms, s)));
            }
            x += c.width();
            columns.push_back(c);
        }
        width = static_cast<int>(std::ceil(x)) + 4;
    }
    static std::string name(const class_map& m, const map_station& s)
    {
        return std::string(trim_right(m.stations->sta_name[static_cast<std::size_t>(s.number - 1)]));
    }
    /// The value's text before its decimal point and from it on.
    static std::pair<std::string, std::string> value(const class_map& m, const map_station& s)
    {
        if (!s.filled) return {"\u2013", ""};
        const std::string text = number_text(m.stations->swe(s.number, m.cls));
        const std::size_t point = text.find('.');
        if (point == std::string::npos) return {text, ""};
        return {text.substr(0, point), text.substr(point)};
    }
    static std::string away(const map_stations& ms, const map_station& s)
    {
        return distance_text(s.distance) + " " + ms.distance_unit + " away";
    }
};

void draw_key(painter& p, const station_key& key, const map_stations& ms, const class_map& m, const map_layout& l)
{
    if (key.width == 0) return;
    const double x0 = l.left + l.map_w + l.panel;
    p.font_size(13, true);
    p.text(x0, l.top + 12, "Stations (mm)");
    for (std::size_t i = 0; i < ms.stations.size(); ++i) {
        const map_station& s = ms.stations[i];
        const station_key::column& c = key.columns[i / static_cast<std::size_t>(key.rows)];
        const double x = x0 + c.x;
        const double y = key.first + static_cast<double>(i % static_cast<std::size_t>(key.rows)) * key.line;
        p.font_size(key.size, true);
        const std::string number = std::to_string(s.number);
        p.text(x + c.number_w - p.width(number), y, number);
        p.font_size(key.size);
        p.text(x + c.number_w + 6, y, station_key::name(m, s));
        const auto [whole, fraction] = station_key::value(m, s);
        const double point = x + c.number_w + 6 + c.name_w + 10 + c.whole_w;
        p.text(point - p.width(whole), y, whole);
        p.text(point, y, fraction);
        if (!s.inside) p.text(point + c.fraction_w + 8, y, station_key::away(ms, s), {0.35, 0.35, 0.35});
    }
}

/// The colour bar, 0 to the ramp's top value, right of the map.
struct colour_bar {
    double x, y, w, h;
};

colour_bar bar_place(const map_layout& l)
{
    return {static_cast<double>(l.left + l.map_w + 36), static_cast<double>(l.top + 28), 24, 250};
}

void draw_colour_bar(painter& p, const map_layout& l, const colour_scale& scale, const class_map& m)
{
    const std::array<rgb, 9>& ramp = ramp_of(m);
    const std::string& quantity = m.quantity;
    cairo_t* cr = p.cr();
    const colour_bar bar = bar_place(l);
    p.font_size(13, true);
    p.text(bar.x - 6, l.top + 12, quantity);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, bar.y + bar.h, 0, bar.y);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        cairo_pattern_add_color_stop_rgb(gradient, static_cast<double>(i) / (ramp.size() - 1), ramp[i].r, ramp[i].g,
                                         ramp[i].b);
    cairo_rectangle(cr, bar.x, bar.y, bar.w, bar.h);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
    cairo_rectangle(cr, bar.x - 0.5, bar.y - 0.5, bar.w + 1, bar.h + 1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    p.font_size(12);
    const bool top_is_max = !scale.common && scale.vmax > 0;
    for (const bar_label& t : colour_bar_labels(scale.top, top_is_max, bar.h)) {
        const double y = bar.y + bar.h - t.value / scale.top * bar.h;
        p.line(bar.x + bar.w, y, bar.x + bar.w + 5, y, 1);
        if (!t.text.empty()) p.text(bar.x + bar.w + 8, y + 4, t.text);
    }
    if (!(scale.vmax > 0)) {
        p.text(bar.x - 6, bar.y + bar.h + 18, "every cell is 0 or less");
    } else if (scale.common) {
        // where this class's largest value sits on the common scale
        const double y = bar.y + bar.h - std::min(1.0, scale.vmax / scale.top) * bar.h;
        cairo_new_path(cr);
        cairo_move_to(cr, bar.x - 1, y);
        cairo_line_to(cr, bar.x - 9, y - 5);
        cairo_line_to(cr, bar.x - 9, y + 5);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_fill(cr);
        p.text(bar.x - 6, bar.y + bar.h + 18, "\u25b8 this class's largest: " + number_text(std::round(scale.vmax * 10) / 10));
    }
}

/// The legend under the colour bar.
void draw_legend(painter& p, const map_layout& l, const class_map& m, const map_stations& ms, bool listed)
{
    const colour_bar bar = bar_place(l);
    double ly = bar.y + bar.h + 40;
    p.font_size(12);
    p.rect(bar.x, ly - 11, 22, 14, unreached_grey, true);
    p.text(bar.x + 30, ly, "no station within reach");
    ly += 24;
    if (m.land && std::find(m.land->begin(), m.land->end(), 0) != m.land->end()) {
        p.rect(bar.x, ly - 11, 22, 14, no_land_white, true);
        p.text(bar.x + 30, ly, "no land of this class");
        ly += 24;
    }
    p.marker(bar.x + 11, ly - 4, true);
    p.text(bar.x + 30, ly,
           !ms.numbered ? "station: name, value (mm)"
           : listed     ? "station: number, see the list"
                        : "station: number, see stations.csv");
    ly += 24;
    p.marker(bar.x + 11, ly - 4, false);
    p.text(bar.x + 30, ly, "station without a value");
    if (std::any_of(ms.stations.begin(), ms.stations.end(), [](const map_station& s) { return !s.inside; })) {
        ly += 24;
        map_station sample;
        sample.x = bar.x + 22;
        sample.y = ly - 4;
        sample.ux = 1;
        draw_arrow(p, sample);
        p.font_size(12);
        p.text(bar.x + 30, ly, "station beyond the grid");
    }
    if (m.basin) {
        ly += 24;
        p.rect(bar.x, ly - 11, 22, 14, ramp_colour(0.5, ramp_of(m)), false);
        p.line(bar.x, ly - 4, bar.x + 22, ly - 4, 3.5, {1, 1, 1});
        p.line(bar.x, ly - 4, bar.x + 22, ly - 4, 1.5, {0, 0, 0});
        p.text(bar.x + 30, ly, "basin boundary");
    }
}

/// The north arrow in the map's top-right corner.
void draw_north_arrow(painter& p, const map_layout& l)
{
    cairo_t* cr = p.cr();
    const double nx = l.left + l.map_w - 22;
    const double ny = l.top + 14;
    cairo_new_path(cr);
    cairo_move_to(cr, nx, ny);
    cairo_line_to(cr, nx - 7, ny + 20);
    cairo_line_to(cr, nx, ny + 15);
    cairo_line_to(cr, nx + 7, ny + 20);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 3);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
    p.font_size(12, true);
    p.halo_text(nx - p.width("N") / 2, ny + 35, "N");
}

/// A scale bar in km under the map: for coordinates in metres, and for
/// degrees at the grid's middle latitude.
void draw_scale_bar(painter& p, const map_layout& l, const class_map& m)
{
    const grid_geometry& g = *m.grid;
    if (!(g.xdelta > 0)) return;
    if (!g.measures_ground()) return;
    const double km_per_px = g.cell_width_km(g.middle_latitude()) / l.cw;
    const double length = nice_floor(l.map_w / 4.0 * km_per_px);
    if (!(length > 0)) return;
    const double px = length / km_per_px;
    const double sx = l.left;
    const double sy = l.top + l.map_h + (l.degrees ? 34 : 26);
    p.rect(sx, sy, px / 2, 8, {0, 0, 0}, true);
    p.rect(sx + px / 2, sy, px / 2, 8, {1, 1, 1}, true);
    p.font_size(12);
    p.text(sx - 3, sy + 24, "0");
    const std::string half = number_text(length / 2);
    p.text(sx + px / 2 - p.width(half) / 2, sy + 24, half);
    const std::string full = number_text(length) + " km";
    p.text(sx + px - p.width(number_text(length)) / 2, sy + 24, full);
}

}  // namespace

int map_cell_pixels(const grid_geometry& grid)
{
    int w = 0;
    double h = 0;
    cell_shape(grid, w, h);
    return w;
}

double map_cell_aspect(const grid_geometry& g)
{
    if (!(g.xdelta > 0 && g.ydelta > 0)) return 1.0;
    const double aspect = static_cast<double>(g.ydelta) / g.xdelta;
    return g.latlong() ? aspect / map_cos_latitude(g.middle_latitude()) : aspect;
}

std::vector<bar_label> colour_bar_labels(double top, bool top_is_max, double bar_h)
{
    std::vector<bar_label> labels;
    if (!(top > 0) || !std::isfinite(top)) return labels;
    constexpr double room = 18;  // pixels between two labels' baselines
    const double step = nice_step(top / 5.0);
    for (double v = 0; v <= top * (1 + 1e-9); v += step) {
        if (std::fabs(v - top) <= top * 1e-9) break;  // the top has its own label
        const bool crowded = (top - v) / top * bar_h < room;
        labels.push_back({v, crowded ? std::string() : number_text(v)});
    }
    labels.push_back({top, number_text(std::round(top * 10) / 10) + (top_is_max ? " max" : "")});
    return labels;
}

std::vector<bar_label> degree_ticks(double lo, double hi, bool latitude, int most)
{
    std::vector<bar_label> ticks;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) return ticks;
    most = std::max(most, 2);
    constexpr std::array<double, 16> steps = {0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.25, 0.5,
                                              1,     2,    5,    10,   15,  30,  45,   90};
    double step = steps.back();
    for (double s : steps)
        if (std::floor(hi / s + 1e-9) - std::ceil(lo / s - 1e-9) + 1 <= most) {
            step = s;
            break;
        }
    int decimals = 0;
    while (decimals < 3 && std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-9)
        ++decimals;
    for (double i = std::ceil(lo / step - 1e-9); i * step <= hi + step * 1e-9; ++i) {
        const double v = i * step;
        const char hemisphere = std::fabs(v) < step * 1e-6 || std::fabs(std::fabs(v) - 180) < 1e-9 ? '\0'
                                : latitude                                                        ? (v < 0 ? 'S' : 'N')
                                : v < 0                                                           ? 'W'
                                                                                                  : 'E';
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.*f\u00b0%c", decimals, std::fabs(v), hemisphere);
        ticks.push_back({v, buf});
    }
    return ticks;
}

map_stations lay_out_stations(const class_map& m)
{
    const map_layout l(*m.grid);
    canvas scratch(1, 1, "a map");
    painter p(scratch.context.get());
    return mark_stations_on_map(p, l, m);
}

void draw_class_map(const class_map& m, const std::filesystem::path& path, const std::string& shown_name)
{
    map_layout l(*m.grid);
    canvas scratch(1, 1, shown_name);
    painter measure(scratch.context.get());
    const map_stations stations = mark_stations_on_map(measure, l, m);
    constexpr int largest_side = 32000;  // pixels
    if (l.width > largest_side || l.height > largest_side)
        stop_failure("dpx-report: the grid is too large for a map of whole pixels per cell (" + shown_name + ")");
    station_key key(measure, stations, m, l);
    // A list of so many stations that the image could not hold it is left
    // out: the numbers on the map are those of stations.csv.
    const bool listed = l.width + key.width <= largest_side;
    if (listed)
        l.width += key.width;
    else
        key = station_key{};

    canvas image(l.width, l.height, shown_name);
    cairo_t* cr = image.context.get();
    painter p(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const colour_scale scale(m, m.scale_top);
    paint_cells(image.surface.get(), l, m, scale);
    draw_basin_outline(cr, l, m);
    draw_frame(cr, l);
    draw_degree_ticks(p, l, *m.grid);
    draw_titles(p, l, m);
    draw_north_arrow(p, l);
    draw_stations(p, stations);
    draw_colour_bar(p, l, scale, m);
    draw_legend(p, l, m, stations, listed);
    draw_key(p, key, stations, m, l);
    draw_scale_bar(p, l, m);

    check(cairo_status(cr), shown_name);
    write_png(image.surface.get(), path, shown_name);
}

}  // namespace dpx
