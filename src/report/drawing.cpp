// Drawing pieces the report's pictures share.
#include <png.h>

#include <csetjmp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "report/drawing.h"

namespace dpx {

rgb ramp_colour(double t, const std::array<rgb, 9>& ramp)
{
    t = std::clamp(t, 0.0, 1.0);
    const double x = t * (ramp.size() - 1);
    const std::size_t i = std::min(static_cast<std::size_t>(x), ramp.size() - 2);
    const double f = x - static_cast<double>(i);
    const rgb& a = ramp[i];
    const rgb& b = ramp[i + 1];
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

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

void check(cairo_status_t s, const std::string& shown_name)
{
    if (s != CAIRO_STATUS_SUCCESS)
        stop_failure("dpx-report: cannot draw " + shown_name + ": " + cairo_status_to_string(s));
}

canvas::canvas(int width, int height, const std::string& shown_name)
{
    surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    check(cairo_surface_status(surface.get()), shown_name);
    context.reset(cairo_create(surface.get()));
    check(cairo_status(context.get()), shown_name);
}

namespace {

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

}  // namespace

void write_png(cairo_surface_t* surface, const std::filesystem::path& path, const std::string& shown_name)
{
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!f) stop_failure("dpx-report: cannot write " + shown_name + ": " + write_failure(errno));
    errno = 0;
    const bool ok = write_rgb_png(f.get(), cairo_image_surface_get_data(surface), width,
                                  cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface),
                                  row.data());
    const bool closed = std::fclose(f.release()) == 0;
    // A full disk shows when the buffer is written, at the latest on closing.
    const int error = errno;
    if (!ok || !closed)
        stop_failure("dpx-report: cannot write " + shown_name + (error != 0 ? ": " + write_failure(error) : ""));
}

}  // namespace dpx
