// The season's pictures, drawn with Cairo: the basin's snow by survey date
// with its percent of median and reach, and a grid of small maps per class
// on one colour scale.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "report/drawing.h"
#include "report/report_parts.h"
#include "report/season_history.h"
#include "report/season_plots.h"

namespace dpx {

namespace {

// Line colours for the classes (Okabe and Ito's colour-blind-safe set);
// the basin is drawn in black.
constexpr rgb class_colours[] = {
    {0.902, 0.624, 0.000}, {0.337, 0.706, 0.914}, {0.000, 0.620, 0.451}, {0.941, 0.894, 0.259},
    {0.000, 0.447, 0.698}, {0.835, 0.369, 0.000}, {0.800, 0.475, 0.655}, {0.600, 0.600, 0.600},
};

/// yyyy-mm-dd as yyyymmdd.
std::string compact(const std::string& shown)
{
    // Dropping the dashes turns 1983-04-01 into 19830401, the form season_date_of and long_date
    // read. Nothing else is checked or changed.
    std::string d;
    for (char c : shown)
        if (c != '-') d += c;
    return d;
}

/// The largest of `values` with their band, 0 without any.
double largest_of(const std::vector<season_series>& series)
{
    // Starting from 0 keeps the result from going negative. A value whose standard error is
    // missing or not finite counts by itself, and a missing value stays not a number after the
    // addition and is passed over.
    double top = 0;
    for (const season_series& s : series)
        for (std::size_t i = 0; i < s.values.size(); ++i) {
            double v = s.values[i];
            if (i < s.se.size() && std::isfinite(s.se[i])) v += 2 * s.se[i];
            if (std::isfinite(v)) top = std::max(top, v);
        }
    return top;
}

/// A panel of the chart: its box and its value axis.
struct chart_panel {
    double top = 0, height = 0;
    double low = 0, high = 1;  // the values at the bottom and the top
    // Pixels grow downwards, so the value is turned over: in a panel at top 100, 330 high, running
    // from 0 to 500, the value 250 lands at 265 and 500 at 100. `high` must differ from `low`.
    double y(double v) const { return top + height * (1.0 - (v - low) / (high - low)); }
};

/// Horizontal grid lines and labels of a panel, every `step` from `low`.
void value_axis(painter& p, const chart_panel& panel, double left, double plot_w, double step,
                const std::string& unit = {})
{
    p.font_size(11);
    // The small allowance on the end keeps the top line when repeated adding of `step` has drifted
    // just past `high`.
    for (double v = panel.low; v <= panel.high + step * 1e-9; v += step) {
        p.line(left, panel.y(v), left + plot_w, panel.y(v), 1, {0.88, 0.88, 0.88});
        const std::string t = number_text(v) + unit;
        p.text(left - 8 - p.width(t), panel.y(v) + 4, t);
    }
    p.line(left, panel.top, left, panel.top + panel.height, 1.2);
    p.line(left, panel.top + panel.height, left + plot_w, panel.top + panel.height, 1.2);
}

}  // namespace

// Goes from left to right and keeps a label when it lies within the bounds and starts at least
// `gap` after the last one kept. With labels 60 wide centred at 100, 150 and 200 and a gap of 10,
// the first ends at 130, the second would start at 120 and is dropped, the third starts at 170 and
// stays. A dropped label does not move `end`, so it takes no room from the next.
std::vector<std::size_t> thinned_labels(std::span<const double> centre, std::span<const double> width, double gap,
                                        double left, double right)
{
    std::vector<std::size_t> kept;
    double end = -1e300;  // the right edge of the label written last
    for (std::size_t i = 0; i < centre.size() && i < width.size(); ++i) {
        const double x0 = centre[i] - width[i] / 2, x1 = centre[i] + width[i] / 2;
        if (x0 < left || x1 > right || x0 < end + gap) continue;
        kept.push_back(i);
        end = x1;
    }
    return kept;
}

// Says whether a line may run from survey i - 1 to survey i. The dates are in order, so surveys of
// one water year are neighbours. The first survey and an index past the end join nothing.
bool joins_previous(const std::vector<std::string>& dates, std::size_t i)
{
    if (i == 0 || i >= dates.size()) return false;
    const auto water_year = [&](std::size_t k) { return season_date_of(compact(dates[k])).water_year; };
    if (water_year(i) == water_year(i - 1)) return true;
    // Across water years a line is drawn only if no two neighbours anywhere in the list share one.
    // 1 April of 1983, 1984 and 1985 join up; adding 1 May 1984 opens the gaps between the years
    // and leaves just the two surveys of 1984 joined.
    for (std::size_t k = 1; k < dates.size(); ++k)
        if (water_year(k) == water_year(k - 1)) return false;
    return true;
}

// Picks at most `most` surveys, spread evenly, with the first and the last among them once `most`
// is 2 or more. For 10 surveys and 4 panels the indexes are 0, 3, 6 and 9. As this spreading is
// used only when count exceeds most, the steps are longer than 1 and rounding cannot give an index
// twice.
std::vector<std::size_t> panel_surveys(std::size_t count, std::size_t most)
{
    std::vector<std::size_t> shown;
    if (count <= most) {
        for (std::size_t i = 0; i < count; ++i) shown.push_back(i);
    } else if (most == 1) {
        // A single panel has its own branch because the spreading below divides by most - 1.
        shown.push_back(0);
    } else {
        for (std::size_t k = 0; k < most; ++k)
            shown.push_back(static_cast<std::size_t>(
                std::llround(static_cast<double>(k) * static_cast<double>(count - 1) / static_cast<double>(most - 1))));
    }
    return shown;
}

// Up to 4 panels share one row; beyond that the row length is the square root of 4/3 of the count,
// rounded up and held between 4 and 8. 12 panels give rows of 4 and 30 give rows of 7, where the
// long side is floor(1500 / 7) - 20 = 194 pixels. sample_panel and draw_small_multiples must be
// given the same layout, since both turn its pixels into cells.
panel_layout small_multiples_layout(const grid_geometry& g, std::size_t panels)
{
    panel_layout l;
    const std::size_t n = std::max<std::size_t>(panels, 1);
    l.per_row = n <= 4
                    ? n
                    : std::min<std::size_t>(
                          8, std::max<std::size_t>(4, static_cast<std::size_t>(std::ceil(std::sqrt(n * 4.0 / 3.0)))));
    // At most 300 pixels on the long side; a row no wider than about 1500.
    const double side = std::min(300.0, std::floor(1500.0 / static_cast<double>(l.per_row)) - 20.0);
    // The long side of the map gets `side` and the other is scaled by the aspect: with a side of
    // 300, an aspect of 0.5 gives 300 by 150 and an aspect of 2 gives 150 by 300. The lower bound
    // of 1 keeps a very narrow grid from losing a dimension.
    const double aspect = g.xcount > 0 ? map_cell_aspect(g) * g.ycount / g.xcount : 1.0;  // height / width
    l.width = std::max(1, static_cast<int>(std::lround(aspect > 1 ? side / aspect : side)));
    l.height = std::max(1, static_cast<int>(std::lround(aspect > 1 ? side : side * aspect)));
    return l;
}

// Takes for each pixel the cell under its centre, without averaging, and stores its value as a
// whole number of `unit`. `largest` is raised but not reset here, so calls that share it find one
// top for several panels; the caller sets its starting value.
void sample_panel(const grid_geometry& g, const real_grid& values, const std::vector<std::uint8_t>& reached,
                  double unit, const panel_layout& l, std::vector<std::uint16_t>& panel, std::uint16_t& largest)
{
    // The fill comes before the early return, so a grid without cells, or a unit that is 0,
    // negative or not a number, still leaves a panel of the right size, marked unreached
    // throughout.
    panel.assign(static_cast<std::size_t>(l.width) * static_cast<std::size_t>(l.height), panel_unreached);
    if (g.xcount < 1 || g.ycount < 1 || !(unit > 0)) return;
    std::vector<int> column(static_cast<std::size_t>(l.width));
    // Columns count from 1 and are worked out once for all lines. With 10 columns on 5 pixels,
    // pixel 0 has its centre at 1.0 and takes column 2, and pixel 4 has it at 9.0 and takes column
    // 10.
    for (int x = 0; x < l.width; ++x)
        column[static_cast<std::size_t>(x)] = std::min(g.xcount, 1 + static_cast<int>((x + 0.5) * g.xcount / l.width));
    for (int y = 0; y < l.height; ++y) {
        // the panel's top line is the grid's last row, the north
        const int row = std::max(1, g.ycount - static_cast<int>((y + 0.5) * g.ycount / l.height));
        std::uint16_t* line = panel.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(l.width);
        for (int x = 0; x < l.width; ++x) {
            const std::size_t cell = g.index(column[static_cast<std::size_t>(x)], row);
            // A cell no station reaches keeps the mark from the fill, which sets it apart from a
            // reached cell with 0 mm.
            if (cell >= reached.size() || !reached[cell]) continue;
            const double v = values.data[cell];
            // A reached cell without a value counts as 0, tested first because a not-a-number
            // would pass through the clamp into the rounding. With a unit of 0.5, 123.4 mm becomes
            // step 247; values beyond panel_top_step are held there.
            const double step = std::isnan(v) ? 0.0 : std::clamp(v / unit, 0.0, static_cast<double>(panel_top_step));
            line[x] = static_cast<std::uint16_t>(std::lround(step));
            largest = std::max(largest, line[x]);
        }
    }
}

// Draws three panels under one another on a shared date axis: x_of places a survey in all of them,
// and each lower panel takes its top from the one above. The dates must be in order. The other
// lists are matched to them by index and may be shorter, in which case the surveys past their end
// are left out.
void draw_season_chart(const season_chart& chart, const std::filesystem::path& path, const std::string& shown_name)
{
    const int width = 1100, height = 820;
    const double left = 80, right = 250, plot_w = width - left - right;
    chart_panel swe{100, 330};
    chart_panel median{swe.top + swe.height + 40, 140};
    chart_panel reach{median.top + median.height + 40, 90};
    canvas image(width, height, shown_name);
    cairo_t* const cr = image.context.get();
    painter p(cr);
    p.rect(0, 0, width, height, {1, 1, 1}, false);

    p.font_size(18, true);
    p.text(left, 30, chart.title);
    p.font_size(12);
    p.text(left, 50, chart.subtitle);
    p.text(left, 68,
           "mean over the basin's cells, those no station reaches at 0 mm; the basin line weighs the classes by "
           "land cover");

    const std::size_t n = chart.dates.size();
    // Surveys stand at their dates.
    std::vector<double> day(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) day[i] = static_cast<double>(season_date_of(compact(chart.dates[i])).days);
    // Distances along the axis follow the days, not the survey numbers. The plot is 770 wide from
    // 80, so with the inset the surveys run from 92 to 838, and one a third of the way through the
    // span stands near 341. Without a span, as with a single survey, the position falls back to
    // the middle and the division is avoided.
    const double span = n > 1 ? day[n - 1] - day[0] : 0.0;
    const double inset = n > 1 ? 12.0 : 0.0;  // the first and last surveys off the axes
    const auto x_of = [&](std::size_t i) {
        return left + inset + (span > 0 ? (plot_w - 2 * inset) * (day[i] - day[0]) / span : plot_w / 2);
    };

    // The basin's SWE, its band and the classes.
    const double swe_step = nice_step(std::max(largest_of(chart.series), 1.0) / 5.0);
    // The axis ends on a whole step, so its top gets a line and a label: a largest value of 430
    // with a step of 100 gives 500.
    swe.high = swe_step * std::max(1.0, std::ceil(std::max(largest_of(chart.series), 1.0) / swe_step));
    value_axis(p, swe, left, plot_w, swe_step);
    p.font_size(12, true);
    p.text(left, swe.top - 8, "Basin SWE, mm");
    std::size_t colour = 0;
    double key_y = swe.top + 10;
    bool band = false;  // a band is drawn: the key says what it is
    // Cuts a series into stretches that may be drawn as one line and hands each to `each_run` as
    // survey indexes. A missing value or a pair that joins_previous refuses ends a run; in the
    // second case the survey itself opens the next. Within one water year the values 10, missing,
    // 30, 40 give the runs {0} and {2, 3}.
    const auto runs = [&](const std::vector<double>& values, auto each_run) {
        // the surveys that join, with a value, one run at a time
        std::vector<std::size_t> run;
        for (std::size_t i = 0; i < n && i < values.size(); ++i) {
            if (!std::isfinite(values[i]) ||
                (!run.empty() && (!joins_previous(chart.dates, i) || run.back() + 1 != i))) {
                if (!run.empty()) each_run(run);
                run.clear();
            }
            if (std::isfinite(values[i])) run.push_back(i);
        }
        // The last run has no break after it, so it is handed over here.
        if (!run.empty()) each_run(run);
    };
    for (const season_series& s : chart.series) {
        // The colour index moves on for classes only, so the basin's place in the list does not
        // shift their colours. After eight classes the colours repeat.
        const rgb c = s.basin ? rgb{0, 0, 0} : class_colours[colour++ % std::size(class_colours)];
        const double w = s.basin ? 3.0 : 1.8;
        // The band of the basin's line (of the one line there is), not of
        // every class: they would hide each other.
        if (!s.se.empty() && (s.basin || chart.series.size() == 1)) {
            // two standard errors either side, over the surveys that have one
            std::vector<double> with_se(n, std::nan(""));
            for (std::size_t i = 0; i < n && i < s.values.size() && i < s.se.size(); ++i)
                if (std::isfinite(s.se[i])) with_se[i] = s.values[i];
            runs(with_se, [&](const std::vector<std::size_t>& run) {
                band = true;
                cairo_new_path(cr);
                // The outline follows the upper edge forwards and the lower edge back, then
                // closes. The lower edge stops at 0: a value of 30 with an error of 20 spans 0 to
                // 70, which keeps the band off the panel below.
                for (std::size_t i : run) cairo_line_to(cr, x_of(i), swe.y(with_se[i] + 2 * s.se[i]));
                for (auto it = run.rbegin(); it != run.rend(); ++it)
                    cairo_line_to(cr, x_of(*it) + (run.size() == 1 ? 3 : 0),
                                  swe.y(std::max(0.0, with_se[*it] - 2 * s.se[*it])));
                cairo_close_path(cr);
                cairo_set_source_rgba(cr, c.r, c.g, c.b, s.basin ? 0.18 : 0.12);
                cairo_fill(cr);
            });
        }
        // The band left a translucent colour on the context, so the solid one is set again for the
        // line and its dots.
        cairo_set_source_rgb(cr, c.r, c.g, c.b);
        cairo_set_line_width(cr, w);
        runs(s.values, [&](const std::vector<std::size_t>& run) {
            cairo_new_path(cr);
            for (std::size_t i : run) cairo_line_to(cr, x_of(i), swe.y(s.values[i]));
            cairo_stroke(cr);
        });
        // A run of one survey strokes no line, so the dots are what shows it. They shrink above 60
        // surveys.
        const double dot = n > 60 ? (s.basin ? 2.0 : 1.5) : (s.basin ? 4.0 : 3.0);
        for (std::size_t i = 0; i < n && i < s.values.size(); ++i)
            if (std::isfinite(s.values[i])) {
                cairo_new_path(cr);
                cairo_arc(cr, x_of(i), swe.y(s.values[i]), dot, 0, 2 * M_PI);
                cairo_fill(cr);
            }
        p.line(left + plot_w + 20, key_y, left + plot_w + 50, key_y, w, c);
        p.font_size(12, s.basin);
        p.text(left + plot_w + 58, key_y + 4, s.name);
        key_y += 20;
    }
    if (band) {
        p.rect(left + plot_w + 20, key_y - 6, 30, 12, {0.82, 0.82, 0.82}, false);
        p.font_size(12);
        p.text(left + plot_w + 58, key_y + 4, "\u00b1 2 standard errors");
    }

    // The basin's percent of median, about 100 %.
    double top_percent = 200;
    for (double v : chart.percent_of_median)
        if (std::isfinite(v)) top_percent = std::max(top_percent, v);
    const double percent_step = nice_step(top_percent / 4.0);
    median.high = percent_step * std::ceil(top_percent / percent_step);
    value_axis(p, median, left, plot_w, percent_step, " %");
    p.font_size(12, true);
    p.text(left, median.top - 8, "Basin percent of median (stations on the same day in other years)");
    p.line(left, median.y(100), left + plot_w, median.y(100), 1.2, {0.4, 0.4, 0.4});
    bool any_median = false;
    // A bar takes 0.6 of the average room per survey, between 1 and 18 pixels: 100 surveys give
    // about 4.5, 10 surveys are held at 18. The station bars of the last panel use the same width.
    const double bar = std::clamp(n > 1 ? 0.6 * (plot_w - 2 * inset) / static_cast<double>(n) : 20.0, 1.0, 18.0);
    for (std::size_t i = 0; i < n && i < chart.percent_of_median.size(); ++i) {
        const double v = chart.percent_of_median[i];
        if (!std::isfinite(v)) continue;
        any_median = true;
        const rgb c = v >= 100 ? rgb{0.000, 0.447, 0.698} : rgb{0.835, 0.369, 0.000};
        // Bars start from the 100 % line and go up or down. On an axis to 200 %, 152 % runs from
        // 540 up to 503.6. The least height of 1 pixel keeps a survey at exactly 100 % visible.
        const double y0 = median.y(100), y1 = median.y(v);
        p.rect(x_of(i) - bar / 2, std::min(y0, y1), bar, std::max(std::fabs(y1 - y0), 1.0), c, false);
    }
    if (!any_median) {
        p.font_size(12);
        p.text(left + 20, median.top + 24,
               "no station has " + std::to_string(history_years) + " other years on the same day in this folder");
    }

    // The share of the basin stations reach, and the stations.
    reach.high = 100;
    value_axis(p, reach, left, plot_w, 50, " %");
    p.font_size(12, true);
    p.text(left, reach.top - 8, "Share of the basin stations reach (line) and stations (grey, right)");
    // Starting at 1 keeps the station step and the axis top above 0 when no survey has stations.
    int most_stations = 1;
    for (int k : chart.station_counts) most_stations = std::max(most_stations, k);
    const double station_step = nice_step(most_stations / 2.0);
    const double station_top = station_step * std::ceil(most_stations / station_step);
    for (std::size_t i = 0; i < n && i < chart.station_counts.size(); ++i) {
        // Stations have a scale of their own inside the percent panel. With 14 stations at most
        // and a step of 10, the scale ends at 20 and that bar fills 70 % of the height.
        const double h = reach.height * chart.station_counts[i] / station_top;
        p.rect(x_of(i) - bar / 2, reach.top + reach.height - h, bar, h, {0.82, 0.82, 0.82}, false);
    }
    p.font_size(11);
    // The panel's axis is in percent, so a station count is converted before it is placed: 10 of
    // 20 is written at the height of 50 %.
    for (double v = 0; v <= station_top + 1e-9; v += station_step)
        p.text(left + plot_w + 6, reach.y(100.0 * v / station_top) + 4, number_text(v));
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1.8);
    runs(chart.reached_percent, [&](const std::vector<std::size_t>& run) {
        cairo_new_path(cr);
        for (std::size_t i : run) cairo_line_to(cr, x_of(i), reach.y(chart.reached_percent[i]));
        cairo_stroke(cr);
    });
    for (std::size_t i = 0; i < n && i < chart.reached_percent.size(); ++i)
        if (std::isfinite(chart.reached_percent[i])) {
            cairo_new_path(cr);
            cairo_arc(cr, x_of(i), reach.y(chart.reached_percent[i]), n > 60 ? 1.5 : 3.0, 0, 2 * M_PI);
            cairo_fill(cr);
        }

    // A tick at every survey on each panel's axis, and as many dates under
    // the last as fit without touching.
    for (const chart_panel* panel : {&swe, &median, &reach})
        for (std::size_t i = 0; i < n; ++i)
            p.line(x_of(i), panel->top + panel->height, x_of(i), panel->top + panel->height + 4, 1);
    // Surveys all on one month and day of their years are labelled by year.
    bool one_day = n > 1;
    // Compares the dates from their fifth character, "-04-01" in 1983-04-01. A single survey keeps
    // its full date, as one_day starts out false for it.
    for (std::size_t i = 1; i < n && one_day; ++i) one_day = chart.dates[i].substr(4) == chart.dates[0].substr(4);
    std::vector<std::string> label(n);
    for (std::size_t i = 0; i < n; ++i) label[i] = one_day ? chart.dates[i].substr(0, 4) : chart.dates[i];
    p.font_size(11);
    std::vector<double> centre(n), label_w(n);
    // Widths are measured after the font size is set to that of the drawing; otherwise the
    // thinning would work with the wrong extents.
    for (std::size_t i = 0; i < n; ++i) {
        centre[i] = x_of(i);
        label_w[i] = p.width(label[i]);
    }
    const double labels_y = reach.top + reach.height + 20;
    // The bounds are those of the picture, not of the plot, so a label at either end may reach
    // past the axis. Surveys whose date is written get a longer tick, 8 pixels against 4.
    for (std::size_t i : thinned_labels(centre, label_w, 10, 4, width - 4.0)) {
        p.line(x_of(i), reach.top + reach.height, x_of(i), reach.top + reach.height + 8, 1.2);
        p.text(centre[i] - label_w[i] / 2, labels_y, label[i]);
    }
    std::string day_text;
    if (one_day) {
        // Cutting at the last space takes the year off: "1 April 1983" leaves "1 April".
        const std::string d = long_date(compact(chart.dates[0]));
        day_text = ", each on " + d.substr(0, d.rfind(' ')) + " of its year";
    }
    p.text(left, height - 14,
           std::to_string(n) + " survey" + (n == 1 ? "" : "s") + day_text +
               "; lines join the surveys of one water year (1 October to 30 September), or a survey a year");
    // Cairo keeps the first error of a context and ignores later drawing, so one check after the
    // last stroke covers the whole picture before it is written.
    check(cairo_status(cr), shown_name);
    write_png(image.surface.get(), path, shown_name);
}

void draw_small_multiples(const small_multiples& m, const std::filesystem::path& path, const std::string& shown_name)
{
    const grid_geometry& g = *m.grid;
    const std::size_t panels = m.panels.size();
    if (panels == 0 || g.xcount < 1 || g.ycount < 1) return;
    const panel_layout& l = m.layout;
    const std::size_t per_row = std::max<std::size_t>(l.per_row, 1);
    // Rounds up so that a part-filled last row has room: 12 panels at 5 per row take 3 rows.
    const std::size_t rows = (panels + per_row - 1) / per_row;
    const int gap = 20, head = 78, label = 22, bar = 130;
    const int width = std::max(gap + static_cast<int>(per_row) * (l.width + gap) + bar, 760);
    const int height = head + static_cast<int>(rows) * (l.height + label + gap) + gap;
    canvas image(width, height, shown_name);
    cairo_t* const cr = image.context.get();
    painter p(cr);
    p.rect(0, 0, width, height, {1, 1, 1}, false);
    p.font_size(16, true);
    p.text(gap, 30, m.title);
    p.font_size(12);
    p.text(gap, 50, m.subtitle);
    p.text(gap, 66, "grey: no station within reach; white: no land of the class; dark line: the basin's edge");

    // The pixels: which cell each is, once for every panel.
    std::vector<std::size_t> cell(static_cast<std::size_t>(l.width) * static_cast<std::size_t>(l.height));
    for (int y = 0; y < l.height; ++y) {
        // The same rounding as in sample_panel, so the land and basin masks fall on the pixels
        // whose values they belong to. The two must change together.
        const int row = std::max(1, g.ycount - static_cast<int>((y + 0.5) * g.ycount / l.height));
        for (int x = 0; x < l.width; ++x)
            cell[static_cast<std::size_t>(y) * static_cast<std::size_t>(l.width) + static_cast<std::size_t>(x)] =
                g.index(std::min(g.xcount, 1 + static_cast<int>((x + 0.5) * g.xcount / l.width)), row);
    }
    const auto in_basin = [&](int x, int y) {
        if (!m.basin) return true;
        // Positions off the panel count as outside the basin, so a basin that touches the border
        // gets its edge drawn there too.
        if (x < 0 || y < 0 || x >= l.width || y >= l.height) return false;
        const std::size_t c =
            cell[static_cast<std::size_t>(y) * static_cast<std::size_t>(l.width) + static_cast<std::size_t>(x)];
        return c < m.basin->size() && (*m.basin)[c] != 0;
    };
    std::array<std::uint32_t, 256> lut{};
    for (std::size_t i = 0; i < lut.size(); ++i) lut[i] = pixel_of(ramp_colour(static_cast<double>(i) / 255.0));
    const std::uint32_t grey = pixel_of(unreached_grey);
    // At least 1, so panels that hold nothing but zeros do not divide by 0.
    const double top = std::max<double>(m.top_step, 1);
    const std::uint32_t blank = pixel_of(no_land_white), edge = pixel_of({0.15, 0.15, 0.15});

    const auto origin = [&](std::size_t k, int& x0, int& y0) {
        // Panels fill row by row: with 4 per row, panel 5 is the second of the second row. y0 is
        // the top of the map itself, below the strip for its date.
        x0 = gap + static_cast<int>(k % per_row) * (l.width + gap);
        y0 = head + static_cast<int>(k / per_row) * (l.height + label + gap) + label;
    };
    // Pixels are written straight into the surface's memory from here on. Cairo needs the flush
    // before that and the mark_dirty after it, or drawing on either side could be lost.
    cairo_surface_flush(image.surface.get());
    unsigned char* data = cairo_image_surface_get_data(image.surface.get());
    const int stride = cairo_image_surface_get_stride(image.surface.get());
    for (std::size_t k = 0; k < panels; ++k) {
        int x0 = 0, y0 = 0;
        origin(k, x0, y0);
        const std::vector<std::uint16_t>& panel = *m.panels[k];
        for (int y = 0; y < l.height; ++y) {
            // The stride is in bytes, so the line is found on the byte pointer before the cast,
            // and x0 is then added in whole pixels.
            auto* line = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y0 + y) * stride) + x0;
            for (int x = 0; x < l.width; ++x) {
                const std::size_t i =
                    static_cast<std::size_t>(y) * static_cast<std::size_t>(l.width) + static_cast<std::size_t>(x);
                // Later tests win: the value's colour or grey first, then white where the class
                // has no land, then the basin's edge over both. With a top of 400, step 100 takes
                // colour 64 of the table.
                std::uint32_t px = grey;
                if (i < panel.size() && panel[i] != panel_unreached)
                    px = lut[static_cast<std::size_t>(std::lround(std::min(panel[i] / top, 1.0) * 255.0))];
                if (m.land && (cell[i] >= m.land->size() || !(*m.land)[cell[i]])) px = blank;
                // An edge pixel lies in the basin and has at least one of its four neighbours
                // outside, which gives a line one pixel wide on the inner side.
                if (m.basin && in_basin(x, y) &&
                    (!in_basin(x - 1, y) || !in_basin(x + 1, y) || !in_basin(x, y - 1) || !in_basin(x, y + 1)))
                    px = edge;
                line[x] = px;
            }
        }
    }
    cairo_surface_mark_dirty(image.surface.get());

    const double cw = static_cast<double>(l.width) / g.xcount, ch = static_cast<double>(l.height) / g.ycount;
    for (std::size_t k = 0; k < panels; ++k) {
        int x0 = 0, y0 = 0;
        origin(k, x0, y0);
        p.font_size(12, true);
        p.text(x0, y0 - 6, m.dates[k]);
        // The stations with a value for the class, inside the grid.
        const station_table& st = *m.stations[k];
        for (int s = 1; s <= st.ng; ++s) {
            const auto i = static_cast<std::size_t>(s - 1);
            const double col = st.sta_col[i], row = st.sta_row[i];
            if (!g.contains(col, row)) continue;
            // The class is tested first, so `swe` is asked only for classes the table has. The
            // negated comparison drops values below 0 and those that are not a number.
            if (m.cls > st.classcount || !(st.swe(s, m.cls) >= 0)) continue;
            cairo_new_path(cr);
            // Column 1 is the left side of the map and rows count upwards from the bottom: of 10
            // rows, each 15 pixels high, row 10.5 lies 7.5 pixels below the top.
            cairo_arc(cr, x0 + (col - 1) * cw, y0 + (g.ycount + 1 - row) * ch, l.width < 200 ? 1.8 : 2.5, 0, 2 * M_PI);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_fill(cr);
        }
        // The half-pixel shift puts the one-pixel frame squarely on the pixels just outside the
        // map, so it stays sharp and covers no cell.
        cairo_rectangle(cr, x0 - 0.5, y0 - 0.5, l.width + 1, l.height + 1);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }

    // The colour bar, 0 at the bottom, its top labelled.
    const double bx = width - bar + 20, by = head + label;
    const double bh = std::min(300.0, std::max(120.0, static_cast<double>(rows) * (l.height + label + gap) - label));
    // Slice 0 is the lowest. The extra half pixel of height overlaps the slice below, so no seams
    // show between them.
    for (int k = 0; k < 100; ++k)
        p.rect(bx, by + bh * (99 - k) / 100.0, 18, bh / 100.0 + 0.5, ramp_colour((k + 0.5) / 100.0), false);
    p.font_size(11);
    // Turns the top step back into millimetres, to one decimal: step 247 with a unit of 0.5 reads
    // 123.5.
    p.text(bx + 24, by + 4, number_text(std::round(m.top_step * m.unit * 10) / 10) + " max");
    p.text(bx + 24, by + bh + 4, "0");
    p.text(bx - 4, by + bh + 22, "SWE (mm)");
    check(cairo_status(cr), shown_name);
    write_png(image.surface.get(), path, shown_name);
}

}  // namespace dpx
