// One method prepared for the stations of one class: what every method
// checks of the stations, then the method's own steps (registry.h) for
// points and grids; a grid is weighed a row at a time when the method has a
// way for it, else cell by cell on two threads.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "interp/class_method_impl.h"
#include "interp/threads.h"

namespace dpx {

namespace {

// Stands for the elevation of a cell when the caller gives no elevation array.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

/// Lists the stations with a value and checks what every method reads of
/// them; then the method's own preparation.
void prepare(class_method::impl& p)
{
    // The checks run from the cheapest to the method's own preparation, and the first that fails
    // ends it. Later checks lean on earlier ones: the elevation range starts from the first
    // station with a value, so there must be one.
    const method_entry& entry = method_info(p.kind);
    if (!entry.steps) {
        p.fail("weighed only by the legacy weighting, in cell units (weight), not as a class_method");
        return;
    }
    // The list holds indices into st, in ascending order. Weights stay indexed by station, not by
    // place in this list, so every loop over it indexes st and the weights alike.
    for (std::size_t k = 0; k < p.st.size(); ++k)
        if (has_value(p.st[k].value)) p.valued.push_back(static_cast<int>(k));
    if (p.valued.empty()) {
        p.fail("no station has a value");
        return;
    }
    // The count is of stations with a value: with a least of 4, ten stations of which three have a
    // value are refused.
    if (static_cast<int>(p.valued.size()) < entry.least_stations) {
        p.fail("fewer than " + std::to_string(entry.least_stations) + " stations have a value");
        return;
    }
    if (entry.needs_elevation) {
        // Only stations with a value need an elevation; one without a value may lack it. The
        // message counts stations from 1, hence k + 1.
        for (int k : p.valued)
            if (!std::isfinite(p.st[static_cast<std::size_t>(k)].elevation)) {
                p.fail("station " + std::to_string(k + 1) + " has no elevation");
                return;
            }
        // A trend on elevation holds only between the stations it was fitted
        // on: beyond them it is carried on from the lowest or the highest.
        p.lowest = p.highest = p.st[static_cast<std::size_t>(p.valued.front())].elevation;
        for (int k : p.valued) {
            p.lowest = std::min(p.lowest, p.st[static_cast<std::size_t>(k)].elevation);
            p.highest = std::max(p.highest, p.st[static_cast<std::size_t>(k)].elevation);
        }
    }
    for (int k : p.valued)
        if (!std::isfinite(p.st[static_cast<std::size_t>(k)].x) || !std::isfinite(p.st[static_cast<std::size_t>(k)].y)) {
            p.fail("station " + std::to_string(k + 1) + " has a position that is no number");
            return;
        }
    // Reached only with enough stations, finite positions and, where needed, finite elevations. A
    // problem recorded by these steps makes ok() false just as one from the checks above.
    entry.steps->prepare(p);
}

}  // namespace

// A non-empty problem is what makes ok() false, so this is how a preparation is refused. A second
// call replaces the first reason.
bool class_method::impl::fail(const std::string& why)
{
    problem = options.label.empty() ? std::string(method_name(kind)) + ": " + why
                                    : options.label + ", " + std::string(method_name(kind)) + ": " + why;
    return false;
}

point_estimate class_method::impl::estimate(std::span<const double> w, point_estimate e) const
{
    double v = 0;
    for (int k : valued) v += w[static_cast<std::size_t>(k)] * st[static_cast<std::size_t>(k)].value;
    e.value = v;
    e.ok = true;
    return e;
}

// Copies the stations, so the caller's array need not outlive the object. A failed check does not
// stop here; it is recorded, and the caller must look at ok() or call require_ok.
class_method::class_method(method m, std::span<const station_point> stations, const method_options& options)
    : p_(std::make_unique<impl>())
{
    p_->kind = m;
    p_->options = options;
    p_->st.assign(stations.begin(), stations.end());
    prepare(*p_);
}

// Defined here, where impl is a complete type, as the unique_ptr needs to delete it.
class_method::~class_method() = default;
// A moved-from object holds no impl: it can only be destroyed or assigned to, as every other
// member reads through p_.
class_method::class_method(class_method&&) noexcept = default;
class_method& class_method::operator=(class_method&&) noexcept = default;

method class_method::kind() const { return p_->kind; }
bool class_method::ok() const { return p_->problem.empty(); }
const std::string& class_method::problem() const { return p_->problem; }
const std::vector<std::string>& class_method::warnings() const { return p_->warnings; }
int class_method::stations_used() const { return static_cast<int>(p_->valued.size()); }
// The pointer is into the object's own state and lasts no longer than that state.
const variogram_fit* class_method::variogram() const { return is_kriging(p_->kind) ? &p_->vfit : nullptr; }
const elevation_trend* class_method::trend() const
{
    // an elevation trend: the methods that need elevations and are not kriging
    return needs_elevation(p_->kind) && !is_kriging(p_->kind) ? &p_->trend : nullptr;
}

const drift_trend* class_method::drift() const { return p_->has_drift ? &p_->drift : nullptr; }

weights_key class_method::key() const
{
    const impl& p = *p_;
    weights_key k;
    k.kind = p.kind;
    k.stations.reserve(p.st.size() * 4);
    for (const station_point& s : p.st) {
        k.stations.push_back(std::bit_cast<std::uint64_t>(s.x));
        k.stations.push_back(std::bit_cast<std::uint64_t>(s.y));
        // A method that reads no elevation gets 0 here, so a change of elevation alone leaves its
        // key the same.
        k.stations.push_back(std::bit_cast<std::uint64_t>(needs_elevation(p.kind) ? s.elevation : 0.0));
        k.stations.push_back(has_value(s.value) ? 1 : 0);
    }
    if (has_steps(p.kind))
        if (const auto made_of = steps_of(p.kind).made_of) made_of(p, k.made);
    return k;
}

point_estimate class_method::weigh_point(double x, double y, double z, std::span<double> weights) const
{
    // A method not ok, or weights not one per station, gives a default estimate instead of
    // stopping.
    if (!ok() || weights.size() != p_->st.size()) return {};
    // No place for a reason is passed, so the caller learns of a failure only from the estimate.
    // The object's own scratch is changed by the call although the method is const.
    return steps_of(p_->kind).weigh_point(*p_, x, y, p_->held(z), weights, nullptr, p_->scratch);
}

std::optional<std::pair<double, double>> class_method::elevation_range() const
{
    if (!ok() || !needs_elevation(p_->kind)) return std::nullopt;
    return std::pair{p_->lowest, p_->highest};
}

// With stations from 500 to 1800, a cell at 2300 is weighed as if at 1800. NaN is passed on as it
// is.
double class_method::impl::held(double z) const
{
    if (!needs_elevation(kind) || std::isnan(z)) return z;
    return z < lowest ? lowest : z > highest ? highest : z;
}

std::span<const float> class_method::impl::held(std::span<const float> elevation, std::vector<float>& copy) const
{
    if (!needs_elevation(kind)) return elevation;
    // The bounds are rounded to float first, so cells are compared in their own precision.
    const auto lo = static_cast<float>(lowest), hi = static_cast<float>(highest);
    // NaN fails both comparisons, so it counts as not beyond and is left as it is.
    if (std::none_of(elevation.begin(), elevation.end(), [&](float z) { return z < lo || z > hi; })) return elevation;
    copy.assign(elevation.begin(), elevation.end());
    for (float& z : copy) z = z < lo ? lo : z > hi ? hi : z;
    // The span returned views `copy`, so the caller must keep `copy` alive as long as it reads the
    // span.
    return copy;
}

void require_ok(const class_method& m)
{
    if (!m.ok()) stop(m.problem());
}

namespace {

/// Stops when the grid arguments do not fit the method's stations.
void check_grid(const class_method::impl& p, const grid_points& g, std::span<const float> elevation)
{
    if (!p.problem.empty()) stop(p.problem);
    // Negative sizes are refused before the casts below, which would wrap them to huge counts.
    if (g.rows < 0 || g.cols < 0) stop("a grid of " + std::to_string(g.rows) + " rows and " + std::to_string(g.cols) + " columns");
    const std::size_t cells = static_cast<std::size_t>(g.rows) * static_cast<std::size_t>(g.cols);
    if (needs_elevation(p.kind) && elevation.size() != cells)
        stop(std::string(method_name(p.kind)) + " needs the elevation of every cell of the grid");
}

// `row` and `col` count from 1, and the label is put before the method's name as in fail.
[[noreturn]] void stop_singular(const class_method::impl& p, int row, int col, const std::string& why)
{
    std::string s = p.options.label.empty() ? std::string() : p.options.label + ", ";
    stop(s + std::string(method_name(p.kind)) + ": at the cell of row " + std::to_string(row) + ", column " +
         std::to_string(col) + ", " + why);
}

}  // namespace

void class_method::weigh_grid(const grid_points& g, std::span<const float> elevation, weight_grid& w,
                              std::span<float> sd) const
{
    impl& p = *p_;
    check_grid(p, g, elevation);
    // Declared out here because `elevation` may view it until the end of the method.
    std::vector<float> held_copy;
    elevation = p.held(elevation, held_copy);
    const auto ng = static_cast<int>(p.st.size());
    if (w.rows != g.rows || w.cols != g.cols || w.stations != ng)
        stop("the weight array is not of the grid and the stations");
    const auto cols = static_cast<std::size_t>(g.cols);
    const auto plane = static_cast<std::size_t>(g.rows) * cols;
    // Only kriging fills `sd`; for another method the array is left untouched.
    const bool with_sd = !sd.empty() && is_kriging(p.kind);
    if (with_sd && sd.size() != plane) stop("the standard deviation array is not of the grid");
    // A station without a value weighs 0 everywhere; every other one is
    // written at every cell below.
    for (std::size_t k = 0; k < p.st.size(); ++k)
        if (!has_value(p.st[k].value))
            std::fill_n(w.data.begin() + static_cast<std::ptrdiff_t>(k * plane), plane, 0.0f);
    const method_steps& steps = steps_of(p.kind);
    // When the method's row way returns false, the cells below are weighed one by one, writing
    // anew the weights of every station with a value.
    if (steps.weigh_rows && steps.weigh_rows(p, g, elevation, w, with_sd ? sd : std::span<float>())) return;
    // One plane per station, rows from 1 and columns from 0. On a grid of 3 rows and 4 columns,
    // station 2, row 3, column 1 is at 2 * 12 + 2 * 4 + 1 = 33.
    auto at = [&](int station, int row, std::size_t col) -> float& {
        return w.data[static_cast<std::size_t>(station) * plane + static_cast<std::size_t>(row - 1) * cols + col];
    };
    // Cell by cell, a row into a stage of station rows and then into the
    // stations' planes; each thread with a scratch of its own (the latest
    // kriging neighbourhood's system).
    auto weigh_cells = [&](int first, int last) {
        weigh_scratch scratch = p.make_scratch();
        std::vector<double> cell(p.st.size());
        // Holds one grid row for each station, so the planes are written in runs of a row rather
        // than one element per plane at every cell.
        std::vector<float> stage(p.st.size() * cols);
        std::string why;
        // `last` is included. A call writes only to its own rows of `w` and `sd`, so calls on
        // separate rows do not meet.
        for (int r = first; r <= last; ++r) {
            for (std::size_t c = 0; c < cols; ++c) {
                const double z = elevation.empty() ? nan : elevation[static_cast<std::size_t>(r - 1) * cols + c];
                const point_estimate e = steps.weigh_point(p, g.x0 + static_cast<double>(c) * g.dx, g.y0 + (r - 1) * g.dy,
                                                           z, cell, &why, scratch);
                if (!e.ok) stop_singular(p, r, static_cast<int>(c) + 1, why);
                if (with_sd) sd[static_cast<std::size_t>(r - 1) * cols + c] = static_cast<float>(e.sd);
                for (int k : p.valued)
                    stage[static_cast<std::size_t>(k) * cols + c] = static_cast<float>(cell[static_cast<std::size_t>(k)]);
            }
            for (int k : p.valued)
                std::copy_n(stage.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(k) * cols), cols, &at(k, r, 0));
        }
    };
    on_two_threads(g.rows, plane * p.valued.size(), weigh_cells);
}

void class_method::estimate_grid(const grid_points& g, std::span<const float> elevation, std::span<float> values,
                                 std::span<float> sd) const
{
    impl& p = *p_;
    check_grid(p, g, elevation);
    std::vector<float> held_copy;
    elevation = p.held(elevation, held_copy);
    const auto cols = static_cast<std::size_t>(g.cols);
    const std::size_t cells = static_cast<std::size_t>(g.rows) * cols;
    // Unlike in weigh_grid, a non-empty `sd` must fit the grid even for a method that will not
    // fill it.
    if (values.size() != cells || (!sd.empty() && sd.size() != cells))
        stop("the value array is not of the grid");
    const bool with_sd = !sd.empty() && is_kriging(p.kind);
    const method_steps& steps = steps_of(p.kind);
    if (steps.estimate_rows && steps.estimate_rows(p, g, elevation, values, with_sd ? sd : std::span<float>())) return;
    // Every cell overwrites these weights; only the value and the standard deviation are kept.
    std::vector<double> cell(p.st.size());
    std::string why;
    for (int r = 1; r <= g.rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) {
            const std::size_t i = static_cast<std::size_t>(r - 1) * cols + c;
            const double x = g.x0 + static_cast<double>(c) * g.dx, y = g.y0 + (r - 1) * g.dy;
            const double z = elevation.empty() ? nan : elevation[i];
            // Runs on the calling thread alone, so the object's own scratch serves and carries
            // over from cell to cell.
            const point_estimate e = steps.weigh_point(p, x, y, z, cell, &why, p.scratch);
            if (!e.ok) stop_singular(p, r, static_cast<int>(c) + 1, why);
            values[i] = static_cast<float>(e.value);
            if (with_sd) sd[i] = static_cast<float>(e.sd);
        }
}

}  // namespace dpx
