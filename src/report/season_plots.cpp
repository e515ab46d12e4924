// The season's pictures, drawn with Cairo: the basin's snow by survey date,
// and a row of small maps per class on one colour scale.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "report/drawing.h"
#include "report/report_parts.h"
#include "report/season_plots.h"

namespace dpx {

namespace {

// Line colours for the classes (Okabe and Ito's colour-blind-safe set);
// the basin is drawn in black.
constexpr rgb class_colours[] = {
    {0.902, 0.624, 0.000}, {0.337, 0.706, 0.914}, {0.000, 0.620, 0.451}, {0.941, 0.894, 0.259},
    {0.000, 0.447, 0.698}, {0.835, 0.369, 0.000}, {0.800, 0.475, 0.655}, {0.600, 0.600, 0.600},
};

double largest_of(const std::vector<season_series>& series)
{
    double top = 0;
    for (const season_series& s : series)
        for (double v : s.values)
            if (std::isfinite(v)) top = std::max(top, v);
    return top;
}

/// Days since 1970-01-01 of a date yyyy-mm-dd (the civil calendar).
double day_number(const std::string& date)
{
    if (date.size() < 10) return 0;
    int y = std::stoi(date.substr(0, 4));
    const int m = std::stoi(date.substr(5, 2));
    const int d = std::stoi(date.substr(8, 2));
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097.0 + doe - 719468.0;
}

}  // namespace

void draw_season_chart(const season_chart& chart, const std::filesystem::path& path, const std::string& shown_name)
{
    const int width = 1000, height = 620;
    const double left = 80, right = 250, top = 70, bottom = 110;
    const double plot_w = width - left - right, plot_h = height - top - bottom;
    canvas image(width, height, shown_name);
    cairo_t* const cr = image.context.get();
    painter p(cr);
    p.rect(0, 0, width, height, {1, 1, 1}, false);

    p.font_size(18, true);
    p.text(left, 32, chart.title);
    p.font_size(12);
    p.text(left, 52, "mean over the basin cells stations reach, mm; the basin line weighs the classes by land cover");

    const std::size_t n = chart.dates.size();
    const double y_top = nice_step(std::max(largest_of(chart.series), 1.0) / 5.0) * 5.0;
    // Surveys stand at their dates: days from the first.
    std::vector<double> day(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) day[i] = day_number(chart.dates[i]);
    const double span = n > 1 ? day[n - 1] - day[0] : 0.0;
    const auto x_of = [&](std::size_t i) {
        return left + (span > 0 ? plot_w * (day[i] - day[0]) / span : plot_w / 2);
    };
    const auto y_of = [&](double v) { return top + plot_h * (1.0 - v / y_top); };

    // Axes, grid lines and labels.
    p.font_size(11);
    for (int k = 0; k <= 5; ++k) {
        const double v = y_top * k / 5.0;
        p.line(left, y_of(v), left + plot_w, y_of(v), 1, {0.88, 0.88, 0.88});
        const std::string t = number_text(v);
        p.text(left - 8 - p.width(t), y_of(v) + 4, t);
    }
    p.line(left, top, left, top + plot_h, 1.2);
    p.line(left, top + plot_h, left + plot_w, top + plot_h, 1.2);
    for (std::size_t i = 0; i < n; ++i) {
        p.line(x_of(i), top + plot_h, x_of(i), top + plot_h + 5, 1);
        const std::string d = chart.dates[i];
        p.text(x_of(i) - p.width(d) / 2, top + plot_h + 20, d);
        const std::string count = i < chart.station_counts.size()
                                      ? std::to_string(chart.station_counts[i]) + " stations"
                                      : std::string();
        p.text(x_of(i) - p.width(count) / 2, top + plot_h + 36, count);
    }
    p.text(left, height - 20, "SWE (mm) by survey date; below each date, the stations of that survey");

    // One line per series, the basin last and bold, a dot at each survey.
    std::size_t colour = 0;
    double key_y = top + 10;
    for (const season_series& s : chart.series) {
        const rgb c = s.basin ? rgb{0, 0, 0} : class_colours[colour++ % std::size(class_colours)];
        const double w = s.basin ? 3.5 : 2.0;
        cairo_set_source_rgb(cr, c.r, c.g, c.b);
        cairo_set_line_width(cr, w);
        bool drawing = false;
        for (std::size_t i = 0; i < n && i < s.values.size(); ++i) {
            if (!std::isfinite(s.values[i])) {
                drawing = false;
                continue;
            }
            if (drawing)
                cairo_line_to(cr, x_of(i), y_of(s.values[i]));
            else
                cairo_move_to(cr, x_of(i), y_of(s.values[i]));
            drawing = true;
        }
        cairo_stroke(cr);
        for (std::size_t i = 0; i < n && i < s.values.size(); ++i)
            if (std::isfinite(s.values[i])) {
                cairo_arc(cr, x_of(i), y_of(s.values[i]), s.basin ? 4.5 : 3.5, 0, 2 * M_PI);
                cairo_fill(cr);
            }
        p.line(left + plot_w + 20, key_y, left + plot_w + 50, key_y, w, c);
        p.font_size(12, s.basin);
        p.text(left + plot_w + 58, key_y + 4, s.name);
        key_y += 22;
    }
    check(cairo_status(cr), shown_name);
    write_png(image.surface.get(), path, shown_name);
}

void draw_small_multiples(const small_multiples& m, const std::filesystem::path& path, const std::string& shown_name)
{
    const watershed_grid& g = *m.grid;
    const std::size_t surveys = m.values.size();
    if (surveys == 0 || g.xcount < 1 || g.ycount < 1) return;

    // One colour scale for every survey: 0 to the class's largest value.
    double scale_top = 0;
    for (const real_grid* v : m.values)
        for (float x : v->data)
            if (std::isfinite(x)) scale_top = std::max(scale_top, static_cast<double>(x));
    if (!(scale_top > 0)) scale_top = 1;

    // Panels of at most 300 pixels on their long side, four to a row.
    const double aspect = map_cell_aspect(g) * g.ycount / g.xcount;  // panel height / width
    const double panel_w = aspect > 1 ? 300 / aspect : 300, panel_h = panel_w * aspect;
    const std::size_t per_row = std::min<std::size_t>(surveys, 4);
    const std::size_t rows = (surveys + per_row - 1) / per_row;
    const double gap = 20, head = 70, label = 22, bar = 90;
    const int width = static_cast<int>(std::ceil(gap + per_row * (panel_w + gap) + bar));
    const int height = static_cast<int>(std::ceil(head + rows * (panel_h + label + gap) + gap));
    canvas image(width, height, shown_name);
    cairo_t* const cr = image.context.get();
    painter p(cr);
    p.rect(0, 0, width, height, {1, 1, 1}, false);
    p.font_size(16, true);
    p.text(gap, 30, m.title);
    p.font_size(12);
    p.text(gap, 50, "one colour scale for every survey; grey: no station within reach");

    const double cw = panel_w / g.xcount, ch = panel_h / g.ycount;
    for (std::size_t s = 0; s < surveys; ++s) {
        const double x0 = gap + static_cast<double>(s % per_row) * (panel_w + gap);
        const double y0 = head + static_cast<double>(s / per_row) * (panel_h + label + gap) + label;
        p.font_size(12, true);
        p.text(x0, y0 - 6, m.dates[s]);
        const real_grid& v = *m.values[s];
        const std::vector<std::uint8_t>& reached = *m.reached[s];
        for (int row = 1; row <= g.ycount; ++row)
            for (int col = 1; col <= g.xcount; ++col) {
                const std::size_t i = static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(g.xcount) +
                                      static_cast<std::size_t>(col - 1);
                const rgb c = i < reached.size() && reached[i] ? ramp_colour(v.data[i] / scale_top) : unreached_grey;
                // row 1 is the south: the bottom of the panel
                p.rect(x0 + (col - 1) * cw, y0 + (g.ycount - row) * ch, cw + 0.5, ch + 0.5, c, false);
            }
        if (m.basin) {
            // The basin's edge: where a basin cell meets a cell outside it.
            const auto in = [&](int row, int col) {
                if (row < 1 || row > g.ycount || col < 1 || col > g.xcount) return false;
                return (*m.basin)[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(g.xcount) +
                                  static_cast<std::size_t>(col - 1)] != 0;
            };
            for (int row = 1; row <= g.ycount; ++row)
                for (int col = 1; col <= g.xcount; ++col) {
                    if (!in(row, col)) continue;
                    const double x = x0 + (col - 1) * cw, y = y0 + (g.ycount - row) * ch;
                    if (!in(row + 1, col)) p.line(x, y, x + cw, y, 1.2, {1, 1, 1});
                    if (!in(row - 1, col)) p.line(x, y + ch, x + cw, y + ch, 1.2, {1, 1, 1});
                    if (!in(row, col - 1)) p.line(x, y, x, y + ch, 1.2, {1, 1, 1});
                    if (!in(row, col + 1)) p.line(x + cw, y, x + cw, y + ch, 1.2, {1, 1, 1});
                }
        }
        // The stations with a value for the class, inside the grid.
        const station_table& st = *m.stations[s];
        for (int k = 1; k <= st.ng; ++k) {
            const auto i = static_cast<std::size_t>(k - 1);
            const double col = st.sta_col[i], row = st.sta_row[i];
            if (!g.contains(col, row)) continue;
            if (m.cls > st.classcount || !(st.swe(k, m.cls) >= 0)) continue;
            cairo_arc(cr, x0 + (col - 1) * cw, y0 + (g.ycount + 1 - row) * ch, 2.5, 0, 2 * M_PI);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_fill(cr);
        }
        cairo_rectangle(cr, x0, y0, panel_w, panel_h);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }

    // The colour bar, 0 at the bottom, its top labelled.
    const double bx = width - bar + 20, by = head + label, bh = std::min(300.0, rows * (panel_h + label + gap) - label);
    for (int k = 0; k < 100; ++k)
        p.rect(bx, by + bh * (99 - k) / 100.0, 18, bh / 100.0 + 0.5, ramp_colour((k + 0.5) / 100.0), false);
    p.font_size(11);
    p.text(bx + 24, by + 4, number_text(scale_top));
    p.text(bx + 24, by + bh + 4, "0");
    p.text(bx - 4, by + bh + 22, "mm");
    check(cairo_status(cr), shown_name);
    write_png(image.surface.get(), path, shown_name);
}

}  // namespace dpx
