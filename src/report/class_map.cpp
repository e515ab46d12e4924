// One map per class, drawn with Cairo: the class grid in a perceptually
// uniform, colour-blind-safe ramp, the cells no station reaches in grey, the
// stations with their names and values, a colour bar, a legend and, for UTM,
// a scale bar.
#include <cairo.h>
#include <png.h>

#include <csetjmp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "report_parts.h"

namespace dpx {

namespace {

struct rgb {
    double r, g, b;
};

// The viridis ramp at nine evenly spaced control points, from dark purple
// (0) to yellow (the class's largest value); colours between them are
// interpolated linearly.
constexpr std::array<rgb, 9> ramp = {{
    {0x44 / 255.0, 0x01 / 255.0, 0x54 / 255.0},
    {0x47 / 255.0, 0x2c / 255.0, 0x7a / 255.0},
    {0x3b / 255.0, 0x51 / 255.0, 0x8b / 255.0},
    {0x2c / 255.0, 0x71 / 255.0, 0x8e / 255.0},
    {0x21 / 255.0, 0x90 / 255.0, 0x8d / 255.0},
    {0x27 / 255.0, 0xad / 255.0, 0x81 / 255.0},
    {0x5c / 255.0, 0xc8 / 255.0, 0x63 / 255.0},
    {0xaa / 255.0, 0xdc / 255.0, 0x32 / 255.0},
    {0xfd / 255.0, 0xe7 / 255.0, 0x25 / 255.0},
}};

constexpr rgb unreached_grey = {0.80, 0.80, 0.80};
constexpr char font[] = "DejaVu Sans";

rgb ramp_colour(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    const double x = t * (ramp.size() - 1);
    const std::size_t i = std::min(static_cast<std::size_t>(x), ramp.size() - 2);
    const double f = x - static_cast<double>(i);
    const rgb& a = ramp[i];
    const rgb& b = ramp[i + 1];
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

std::uint32_t pixel_of(const rgb& c)
{
    auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return 0xff000000u | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

using surface_ptr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using context_ptr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

struct box {
    double x0, y0, x1, y1;
    bool overlaps(const box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    double overlap_area(const box& o) const
    {
        const double w = std::min(x1, o.x1) - std::max(x0, o.x0);
        const double h = std::min(y1, o.y1) - std::max(y0, o.y0);
        return w > 0 && h > 0 ? w * h : 0.0;
    }
    bool inside(const box& o) const { return x0 >= o.x0 && y0 >= o.y0 && x1 <= o.x1 && y1 <= o.y1; }
};

/// A "nice" step (1, 2 or 5 times a power of ten) of at least `raw`.
double nice_step(double raw)
{
    if (!(raw > 0)) return 1.0;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= raw) return m * p;
    return 10.0 * p;
}

/// A "nice" length (1, 2 or 5 times a power of ten) of at most `raw`.
double nice_floor(double raw)
{
    if (!(raw > 0)) return 0.0;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {5.0, 2.0, 1.0})
        if (m * p <= raw) return m * p;
    return p;
}

std::string number_text(double v)
{
    char buf[64];
    if (std::fabs(v - std::round(v)) < 1e-9)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

class painter {
public:
    explicit painter(cairo_t* cr) : cr_(cr) {}

    void font_size(double size, bool bold = false)
    {
        cairo_select_font_face(cr_, font, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, size);
    }
    double width(const std::string& s)
    {
        cairo_text_extents_t e;
        cairo_text_extents(cr_, s.c_str(), &e);
        return e.x_advance;
    }
    void text(double x, double y, const std::string& s, const rgb& c = {0, 0, 0})
    {
        cairo_set_source_rgb(cr_, c.r, c.g, c.b);
        cairo_move_to(cr_, x, y);
        cairo_show_text(cr_, s.c_str());
    }
    /// Text with a white halo, readable on any colour of the ramp.
    void halo_text(double x, double y, const std::string& s)
    {
        cairo_move_to(cr_, x, y);
        cairo_text_path(cr_, s.c_str());
        cairo_set_source_rgba(cr_, 1, 1, 1, 0.9);
        cairo_set_line_width(cr_, 3.5);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr_);
        text(x, y, s);
    }
    void rect(double x, double y, double w, double h, const rgb& fill, bool outline)
    {
        cairo_rectangle(cr_, x, y, w, h);
        cairo_set_source_rgb(cr_, fill.r, fill.g, fill.b);
        if (outline) {
            cairo_fill_preserve(cr_);
            cairo_set_source_rgb(cr_, 0, 0, 0);
            cairo_set_line_width(cr_, 1);
            cairo_stroke(cr_);
        } else {
            cairo_fill(cr_);
        }
    }
    /// A station marker: filled black, or hollow for a station without a
    /// value; both ringed in white so they stand out on any colour.
    void marker(double x, double y, bool filled)
    {
        cairo_new_path(cr_);
        cairo_arc(cr_, x, y, 5.5, 0, 2 * M_PI);
        cairo_set_source_rgb(cr_, 1, 1, 1);
        cairo_set_line_width(cr_, 5);
        cairo_stroke_preserve(cr_);
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_set_line_width(cr_, 2);
        if (filled) cairo_fill_preserve(cr_);
        cairo_stroke(cr_);
    }
    void line(double x0, double y0, double x1, double y1, double w, const rgb& c = {0, 0, 0})
    {
        cairo_move_to(cr_, x0, y0);
        cairo_line_to(cr_, x1, y1);
        cairo_set_source_rgb(cr_, c.r, c.g, c.b);
        cairo_set_line_width(cr_, w);
        cairo_stroke(cr_);
    }
    cairo_t* cr() { return cr_; }

private:
    cairo_t* cr_;
};

void check(cairo_status_t s, const std::string& shown_name)
{
    if (s != CAIRO_STATUS_SUCCESS)
        stop_failure("dpx-report: cannot draw " + shown_name + ": " + cairo_status_to_string(s));
}

/// Cell size in pixels: whole pixels, the grid's long side at least 800.
void cell_size(const watershed_grid& g, int& w, int& h)
{
    const double aspect = g.xdelta > 0 && g.ydelta > 0 ? static_cast<double>(g.ydelta) / g.xdelta : 1.0;
    for (int k = 1;; ++k) {
        w = k;
        h = std::max(1, static_cast<int>(std::lround(k * aspect)));
        if (static_cast<long long>(g.xcount) * w >= 800 || static_cast<long long>(g.ycount) * h >= 800) return;
    }
}

/// Writes an opaque ARGB32 image as an RGB PNG. Cairo's own PNG writer
/// compresses at zlib's default level, which costs several times what
/// drawing the map does; flat blocks of cells compress nearly as well at the
/// fastest level. Returns false on any failure of libpng or of the file.
/// (libpng reports errors by longjmp: nothing here has a destructor.)
bool write_rgb_png(std::FILE* f, const unsigned char* data, int width, int height, int stride, unsigned char* row)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const auto* px = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<unsigned char>(px[x] >> 16);
            row[3 * x + 1] = static_cast<unsigned char>(px[x] >> 8);
            row[3 * x + 2] = static_cast<unsigned char>(px[x]);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

void write_png(cairo_surface_t* surface, const std::filesystem::path& path, const std::string& shown_name)
{
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!f) stop_failure("dpx-report: cannot write " + shown_name + ": " + std::strerror(errno));
    const bool ok = write_rgb_png(f.get(), cairo_image_surface_get_data(surface), width,
                                  cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface),
                                  row.data());
    const bool closed = std::fclose(f.release()) == 0;
    if (!ok || !closed) stop_failure("dpx-report: cannot write " + shown_name);
}

/// Where the parts of a map go, in pixels: the grid's cells from the
/// top-left corner (left, top), the colour bar and legend in a panel to the
/// right, the scale bar below.
struct map_layout {
    static constexpr int left = 24;
    static constexpr int top = 78;
    static constexpr int panel = 270;   // colour bar and legend, right of the map
    static constexpr int bottom = 70;   // scale bar and note, below the map
    int cw = 0, ch = 0;                 // one cell
    int map_w = 0, map_h = 0;           // all cells
    int width = 0, height = 0;          // the image

    explicit map_layout(const watershed_grid& g)
    {
        cell_size(g, cw, ch);
        map_w = g.xcount * cw;
        map_h = g.ycount * ch;
        width = left + map_w + panel;
        height = top + std::max(map_h, 430) + bottom;
    }
};

/// The colour ramp's range: 0 to the largest value that is a number.
struct colour_scale {
    float vmax = 0.0f;  // the class's largest finite value
    double top = 1.0;   // the value at the ramp's top colour

    explicit colour_scale(const real_grid& values)
    {
        for (float v : values.data)
            if (v > vmax && std::isfinite(v)) vmax = v;
        top = vmax > 0 ? vmax : 1.0;
    }
};

/// The cells, as whole blocks of pixels: row ycount at the top. An infinite
/// value takes the ramp's top colour.
void paint_cells(cairo_surface_t* surface, const map_layout& l, const class_map& m, const colour_scale& scale)
{
    const watershed_grid& g = *m.grid;
    const real_grid& values = *m.values;
    const int left = l.left;
    const int top = l.top;
    const int cw = l.cw;
    const int ch = l.ch;
    const double scale_max = scale.top;
    std::array<std::uint32_t, 256> lut{};
    for (std::size_t i = 0; i < lut.size(); ++i) lut[i] = pixel_of(ramp_colour(static_cast<double>(i) / 255.0));
    const std::uint32_t grey = pixel_of(unreached_grey);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = 1; row <= g.ycount; ++row) {
        const int py0 = top + (g.ycount - row) * ch;
        const std::size_t base = static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(g.xcount);
        for (int col = 1; col <= g.xcount; ++col) {
            const std::size_t cell = base + static_cast<std::size_t>(col - 1);
            std::uint32_t px = grey;
            if ((*m.reached)[cell]) {
                const double t = values(row, col) / scale_max;
                px = lut[static_cast<std::size_t>(std::lround(std::clamp(std::isnan(t) ? 0.0 : t, 0.0, 1.0) * 255.0))];
            }
            const int px0 = left + (col - 1) * cw;
            for (int y = py0; y < py0 + ch; ++y) {
                auto* line = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
                std::fill(line + px0, line + px0 + cw, px);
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
    const watershed_grid& g = *m.grid;
    const int cw = l.cw;
    const int ch = l.ch;
    const auto in = [&](int row, int col) {
        if (row < 1 || row > g.ycount || col < 1 || col > g.xcount) return false;
        return (*m.basin)[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(g.xcount) +
                          static_cast<std::size_t>(col - 1)] != 0;
    };
    cairo_new_path(cr);
    for (int row = 1; row <= g.ycount; ++row)
        for (int col = 1; col <= g.xcount; ++col) {
            const double x0 = l.left + (col - 1) * cw;
            const double y0 = l.top + (g.ycount - row) * ch;
            if (in(row, col) != in(row, col + 1)) {
                cairo_move_to(cr, x0 + cw, y0);
                cairo_line_to(cr, x0 + cw, y0 + ch);
            }
            if (in(row, col) != in(row + 1, col)) {
                cairo_move_to(cr, x0, y0);
                cairo_line_to(cr, x0 + cw, y0);
            }
            if (col == 1 && in(row, col)) {
                cairo_move_to(cr, x0, y0);
                cairo_line_to(cr, x0, y0 + ch);
            }
            if (row == 1 && in(row, col)) {
                cairo_move_to(cr, x0, y0 + ch);
                cairo_line_to(cr, x0 + cw, y0 + ch);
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

void draw_titles(painter& p, const map_layout& l, const class_map& m)
{
    p.font_size(20, true);
    p.text(l.left, 30, m.title);
    p.font_size(13);
    p.text(l.left, 54, m.subtitle, {0.25, 0.25, 0.25});
}

/// Stations: markers at their true positions (kept inside the drawing when
/// they lie far outside the grid), then their labels where they cover the
/// least.
void draw_stations(painter& p, const map_layout& l, const class_map& m)
{
    const watershed_grid& g = *m.grid;
    const station_table& st = *m.stations;
    const int left = l.left;
    const int top = l.top;
    const int map_w = l.map_w;
    const int map_h = l.map_h;
    const box image_box{2, static_cast<double>(top), static_cast<double>(l.width - l.panel + 20),
                        static_cast<double>(top + std::max(map_h, 430) + 20)};
    struct placed {
        double x, y;
        bool filled;
        std::string label;
    };
    std::vector<placed> marks;
    for (int k = 1; k <= st.ng; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        const double x = left + (static_cast<double>(st.xsta[i]) - g.xorigin) / g.xdelta * l.cw;
        const double y = top + map_h - (static_cast<double>(st.ysta[i]) - g.yorigin) / g.ydelta * l.ch;
        if (!std::isfinite(x) || !std::isfinite(y)) continue;  // no place to draw it (a warning says so)
        const float v = st.swe(k, m.cls);
        const bool filled = v >= 0.0f;
        std::string label = std::string(trim_right(st.sta_name[i]));
        label += filled ? " " + number_text(v) : " (no value)";
        marks.push_back({std::clamp(x, image_box.x0 + 6, image_box.x1 - 6), std::clamp(y, image_box.y0 + 6, image_box.y1 - 6),
                         filled, label});
    }
    std::vector<box> taken;
    for (const placed& s : marks) taken.push_back({s.x - 7, s.y - 7, s.x + 7, s.y + 7});
    // the north arrow and the scale bar keep their places
    taken.push_back({left + map_w - 34.0, top + 8.0, left + map_w - 10.0, top + 40.0});
    taken.push_back({left - 6.0, top + map_h + 18.0, left + map_w / 4.0 + 50, top + map_h + 56.0});
    for (const placed& s : marks) p.marker(s.x, s.y, s.filled);
    p.font_size(12.5);
    cairo_font_extents_t fe;
    cairo_font_extents(p.cr(), &fe);
    const double text_h = fe.ascent + 1;
    for (const placed& s : marks) {
        const double w = p.width(s.label);
        // baseline positions around the marker, preferred first
        const std::array<std::pair<double, double>, 8> spots = {{
            {s.x + 9, s.y + text_h / 2 - 1},
            {s.x - 9 - w, s.y + text_h / 2 - 1},
            {s.x - w / 2, s.y - 10},
            {s.x - w / 2, s.y + 10 + text_h},
            {s.x + 7, s.y - 8},
            {s.x + 7, s.y + 8 + text_h},
            {s.x - 7 - w, s.y - 8},
            {s.x - 7 - w, s.y + 8 + text_h},
        }};
        double best = 1e300;
        box chosen{};
        std::pair<double, double> at{};
        for (const auto& [bx, by] : spots) {
            const box b{bx - 2, by - text_h, bx + w + 2, by + 4};
            double cost = 0;
            for (const box& t : taken) cost += b.overlap_area(t);
            if (!b.inside(image_box)) cost += 1e6;
            if (cost < best) {
                best = cost;
                chosen = b;
                at = {bx, by};
            }
            if (cost == 0) break;
        }
        taken.push_back(chosen);
        p.halo_text(at.first, at.second, s.label);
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

void draw_colour_bar(painter& p, const map_layout& l, const colour_scale& scale)
{
    cairo_t* cr = p.cr();
    const colour_bar bar = bar_place(l);
    const double bar_x = bar.x;
    const double bar_y = bar.y;
    const double bar_w = bar.w;
    const double bar_h = bar.h;
    const double scale_max = scale.top;
    p.font_size(13, true);
    p.text(bar_x - 6, l.top + 12, "SWE (mm)");
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, bar_y + bar_h, 0, bar_y);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        cairo_pattern_add_color_stop_rgb(gradient, static_cast<double>(i) / (ramp.size() - 1), ramp[i].r, ramp[i].g,
                                         ramp[i].b);
    cairo_rectangle(cr, bar_x, bar_y, bar_w, bar_h);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
    cairo_rectangle(cr, bar_x - 0.5, bar_y - 0.5, bar_w + 1, bar_h + 1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    p.font_size(12);
    const double step = nice_step(scale_max / 5.0);
    for (double v = 0; v <= scale_max * (1 + 1e-9); v += step) {
        const double y = bar_y + bar_h - v / scale_max * bar_h;
        p.line(bar_x + bar_w, y, bar_x + bar_w + 5, y, 1);
        p.text(bar_x + bar_w + 8, y + 4, number_text(v));
    }
    if (scale.vmax > 0 && std::fmod(scale_max, step) > step * 0.25) {
        const double y = bar_y;
        p.line(bar_x + bar_w, y, bar_x + bar_w + 5, y, 1);
        p.text(bar_x + bar_w + 8, y + 4, number_text(std::round(scale_max * 10) / 10) + " max");
    }
    if (!(scale.vmax > 0)) p.text(bar_x - 6, bar_y + bar_h + 18, "every cell is 0 or less");
}

/// The legend under the colour bar.
void draw_legend(painter& p, const map_layout& l, const class_map& m)
{
    const colour_bar bar = bar_place(l);
    double ly = bar.y + bar.h + 40;
    p.font_size(12);
    p.rect(bar.x, ly - 11, 22, 14, unreached_grey, true);
    p.text(bar.x + 30, ly, "no station within reach");
    ly += 24;
    p.marker(bar.x + 11, ly - 4, true);
    p.text(bar.x + 30, ly, "station: name, value (mm)");
    ly += 24;
    p.marker(bar.x + 11, ly - 4, false);
    p.text(bar.x + 30, ly, "station without a value");
    if (m.basin) {
        ly += 24;
        p.rect(bar.x, ly - 11, 22, 14, ramp_colour(0.5), false);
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

/// A scale bar in km under the map, for coordinates in metres.
void draw_scale_bar(painter& p, const map_layout& l, const class_map& m)
{
    const watershed_grid& g = *m.grid;
    if (!m.scale_in_km || !(g.xdelta > 0)) return;
    const double km_per_px = g.xdelta / 1000.0 / l.cw;
    const double length = nice_floor(l.map_w / 4.0 * km_per_px);
    if (!(length > 0)) return;
    const double px = length / km_per_px;
    const double sx = l.left;
    const double sy = l.top + l.map_h + 26;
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

int map_cell_pixels(const watershed_grid& grid)
{
    int w = 0;
    int h = 0;
    cell_size(grid, w, h);
    return w;
}

void draw_class_map(const class_map& m, const std::filesystem::path& path, const std::string& shown_name)
{
    const map_layout l(*m.grid);
    if (l.width > 32000 || l.height > 32000)
        stop_failure("dpx-report: the grid is too large for a map of whole pixels per cell (" + shown_name + ")");
    surface_ptr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, l.width, l.height), cairo_surface_destroy);
    check(cairo_surface_status(surface.get()), shown_name);
    context_ptr context(cairo_create(surface.get()), cairo_destroy);
    check(cairo_status(context.get()), shown_name);
    cairo_t* cr = context.get();
    painter p(cr);

    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const colour_scale scale(*m.values);
    paint_cells(surface.get(), l, m, scale);
    draw_basin_outline(cr, l, m);
    draw_frame(cr, l);
    draw_titles(p, l, m);
    draw_stations(p, l, m);
    draw_colour_bar(p, l, scale);
    draw_legend(p, l, m);
    draw_north_arrow(p, l);
    draw_scale_bar(p, l, m);

    check(cairo_status(cr), shown_name);
    write_png(surface.get(), path, shown_name);
}

}  // namespace dpx
