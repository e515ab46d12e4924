// Drawing pieces the report's pictures share: colours and the viridis
// ramp, Cairo handles, a painter for text, markers and lines, nice axis
// steps, and a fast PNG writer.
#pragma once

#include <cairo.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "report/report.h"

namespace dpx {

struct rgb {
    double r, g, b;
};

// The viridis ramp at nine evenly spaced control points, from dark purple
// (0) to yellow (the class's largest value); colours between them are
// interpolated linearly.
inline constexpr std::array<rgb, 9> viridis_ramp = {{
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

// The magma ramp at nine evenly spaced control points, from black (0) to
// pale yellow: the standard deviation maps' own, apart from the SWE maps'.
inline constexpr std::array<rgb, 9> magma_ramp = {{
    {0x00 / 255.0, 0x00 / 255.0, 0x04 / 255.0},
    {0x1c / 255.0, 0x10 / 255.0, 0x44 / 255.0},
    {0x4f / 255.0, 0x12 / 255.0, 0x7b / 255.0},
    {0x81 / 255.0, 0x25 / 255.0, 0x81 / 255.0},
    {0xb5 / 255.0, 0x36 / 255.0, 0x7a / 255.0},
    {0xe5 / 255.0, 0x50 / 255.0, 0x64 / 255.0},
    {0xfb / 255.0, 0x87 / 255.0, 0x61 / 255.0},
    {0xfe / 255.0, 0xc2 / 255.0, 0x87 / 255.0},
    {0xfc / 255.0, 0xfd / 255.0, 0xbf / 255.0},
}};

inline constexpr rgb unreached_grey = {0.80, 0.80, 0.80};
/// A cell where the class has no land: left blank.
inline constexpr rgb no_land_white = {1.0, 1.0, 1.0};
inline constexpr char drawing_font[] = "DejaVu Sans";

/// The colour of `ramp` (viridis: dark purple to yellow) at `t` from 0 to
/// 1, clamped.
rgb ramp_colour(double t, const std::array<rgb, 9>& ramp = viridis_ramp);

inline std::uint32_t pixel_of(const rgb& c)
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
double nice_step(double raw);

/// A "nice" length (1, 2 or 5 times a power of ten) of at most `raw`.
double nice_floor(double raw);

/// A number as an axis or a colour bar labels it: whole, or one decimal.
std::string number_text(double v);

class painter {
public:
    explicit painter(cairo_t* cr) : cr_(cr) {}

    void font_size(double size, bool bold = false)
    {
        cairo_select_font_face(cr_, drawing_font, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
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

/// Stops with a message naming `shown_name` when Cairo reports a failure.
void check(cairo_status_t s, const std::string& shown_name);

/// A Cairo context on a surface of its own; a scratch one of 1 pixel
/// measures texts before an image's size is known.
struct canvas {
    surface_ptr surface{nullptr, cairo_surface_destroy};
    context_ptr context{nullptr, cairo_destroy};

    canvas(int width, int height, const std::string& shown_name);
};

/// Writes an opaque image surface as an RGB PNG, at zlib's fastest level;
/// stops with a message naming `shown_name` on failure.
void write_png(cairo_surface_t* surface, const std::filesystem::path& path, const std::string& shown_name);

}  // namespace dpx
