// Distribution methods beside the legacy weighting: the mean of the
// stations, inverse distance, inverse distance of the residuals from an
// elevation trend, ordinary kriging and kriging with elevation as external
// drift; the variogram fit the kriging methods rest on; leave-one-out
// cross-validation of each method on one class.
//
// Every method estimates a point as a linear combination of the station
// values, so each gives the weight of every station at the point (kriging
// weights may be negative). Positions are planar coordinates in one unit
// that is the same in x and y (metres or kilometres of a projection, or the
// cells of a square grid); a variogram's range is in that unit. The legacy
// weighting works in cell units of its own and is computed by `weight`.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interp/registry.h"

namespace dpx {

struct weight_grid;

/// One station of a class.
struct station_point {
    double x = 0;
    double y = 0;
    /// Surveyed elevation, or that of the cell the station lies in; only the
    /// elevation methods read it (a station that takes part needs a number).
    double elevation = std::numeric_limits<double>::quiet_NaN();
    /// Below 0 or not a number: the station has no value for the class and
    /// takes no part (weight 0), as with the legacy weighting's threshold 0.
    double value = 0;
};

/// Whether a station value takes part.
inline bool has_value(double v) { return v >= 0.0; }

// ---------------------------------------------------------------------------
// Variograms

enum class variogram_shape { nugget, exponential, spherical };

/// gamma(h) = nugget + partial_sill * f(h / range) for h > 0, 0 at h = 0:
/// exponential f(u) = 1 - exp(-u) (practical range 3 x range), spherical
/// f(u) = 1.5 u - 0.5 u^3 up to u = 1, then 1; a pure nugget has f = 1.
struct variogram_model {
    variogram_shape shape = variogram_shape::nugget;
    double nugget = 0;
    double partial_sill = 0;
    double range = 0;

    double sill() const { return nugget + partial_sill; }
    double gamma(double h) const
    {
        if (!(h > 0)) return 0;
        switch (shape) {
        case variogram_shape::nugget:
            return sill();
        case variogram_shape::exponential:
            return nugget + partial_sill * (1.0 - std::exp(-h / range));
        case variogram_shape::spherical: {
            const double u = h / range;
            return u >= 1.0 ? sill() : nugget + partial_sill * (1.5 * u - 0.5 * u * u * u);
        }
        }
        return sill();
    }
    /// sill - gamma(h): the covariance of two values h apart.
    double covariance(double h) const { return sill() - gamma(h); }
};

std::string_view shape_name(variogram_shape s);  // "nugget", "exponential", "spherical"

/// One distance class of an empirical variogram.
struct variogram_bin {
    double distance = 0;  // mean distance of its pairs
    double gamma = 0;     // half the mean squared difference of its pairs
    int pairs = 0;
};

/// Half the mean squared difference of every pair of points, in 15 distance
/// classes of equal width up to a third of the diagonal of the points'
/// bounding box (pairs farther apart are left out); empty classes dropped.
std::vector<variogram_bin> empirical_variogram(std::span<const double> x, std::span<const double> y,
                                               std::span<const double> value);

/// How a variogram fit ended.
enum class fit_outcome {
    converged,      // a least-squares minimum within the ranges tried
    grid_fallback,  // no such minimum: the best range of the grid, at its edge
    pure_nugget,    // no spatial structure: the nugget alone
    given,          // the model was given, not fitted
};
std::string_view outcome_name(fit_outcome o);  // "converged", "grid fallback", "pure nugget", "given"

struct variogram_fit {
    variogram_model model;
    fit_outcome outcome = fit_outcome::pure_nugget;
    double wsse = 0;  // weighted sum of squared errors over the bins
    std::vector<variogram_bin> empirical;
};

/// Fits the exponential and the spherical model with a nugget to `bins` by
/// weighted least squares, the weights pairs / distance^2, and keeps the
/// better. Both sills are non-negative. For each range the sills are the
/// linear least-squares ones, so the fit is a search over the range: on a
/// grid of ranges from half the first class's distance to five times the
/// last's, then refined to a minimum between the grid's neighbours. When
/// the best range is at an end of the grid there is no minimum (the range
/// runs to 0 or without bound) and the grid's best is kept. With fewer than
/// three classes, or when the best sills give the structure nothing, it is a
/// pure nugget at the weighted mean of the bins.
variogram_fit fit_variogram(std::span<const variogram_bin> bins);

// ---------------------------------------------------------------------------
// One class, one method

/// A regular lattice of target points: row r and column c (from 1) are at
/// x0 + (c - 1) dx, y0 + (r - 1) dy.
struct grid_points {
    int rows = 0;
    int cols = 0;
    double x0 = 0;
    double y0 = 0;
    double dx = 1;
    double dy = 1;
};

/// How detrended_idw decides that an elevation trend is better than none
/// (with at least 4 stations and elevations that differ).
enum class trend_rule {
    /// Its leave-one-out error is below that of the mean: the sum of the
    /// squared prediction residuals (PRESS) of the line under that of the
    /// mean. A criterion of prediction, which is what the trend is for.
    press,
    adjusted_r2,  // adjusted R^2 above 0 (F above 1)
    f_test,       // the slope significant at the 5 % level
};

struct method_options {
    /// Kriging over all stations up to this many; beyond, each point
    /// takes its `neighbours` nearest ones.
    int global_limit = 100;
    int neighbours = 32;
    /// When set, the kriging methods use this model instead of fitting one.
    std::optional<variogram_model> variogram;
    trend_rule trend = trend_rule::press;
    /// Names the data in messages, as "class 3 (forest)".
    std::string label;
};

/// Why detrended_idw uses its elevation trend, or why not.
enum class trend_reason {
    used,            // the trend rule holds
    no_better,       // fitted, but the trend rule does not hold
    few_stations,    // fewer than 4 stations with a value: not fitted
    same_elevation,  // the stations' elevations are all the same: not fitted
    same_value,      // every station has the same value: not fitted
};

/// The elevation trend of detrended_idw: value = intercept + slope x elevation.
struct elevation_trend {
    bool used = false;  // false: the method is plain idw
    trend_reason reason = trend_reason::few_stations;
    double intercept = 0;
    double slope = 0;
    double r2 = 0;
    double p_value = 1;  // of the slope (F test); 1 when not fitted
    double press = 0;       // sum of squared leave-one-out residuals of the line
    double press_mean = 0;  // the same of the mean
    int n = 0;              // stations the line is fitted to; 0 when not fitted
};

/// The trends the drift methods (kriging_drift) choose among, the simpler
/// first: none (the mean), and least-squares trends on elevation, on
/// elevation with easting and/or northing, and on position alone.
enum class drift_terms { none, elevation, elevation_easting, elevation_northing, elevation_position, position };
inline constexpr std::size_t drift_terms_count = 6;
/// "none", "elevation", "elevation and easting", "elevation and northing",
/// "elevation, easting and northing", "easting and northing".
std::string_view drift_terms_name(drift_terms t);

/// The trend of a drift method on one class: value = mean + gradient x
/// (covariate - the stations' mean of it) over the covariates of `terms`,
/// each covariate of a point held within the stations' range. Chosen among
/// drift_terms by the least leave-one-out error of the least-squares fit;
/// its gradients are those the method estimates with.
struct drift_trend {
    drift_terms terms = drift_terms::none;
    double per_elevation = 0;  // the value's gradient per m of elevation; 0 when not a term
    double per_easting = 0;    // per unit of the plane eastwards
    double per_northing = 0;   // per unit of the plane northwards
    /// Per trend of drift_terms, the sum of its squared leave-one-out
    /// residuals (PRESS); infinite for one the stations do not allow.
    std::array<double, drift_terms_count> press{};
    int n = 0;  // stations fitted
};

/// What a method gives at one point.
struct point_estimate {
    bool ok = false;  // false: the point's kriging system is singular
    double value = std::numeric_limits<double>::quiet_NaN();
    double sd = std::numeric_limits<double>::quiet_NaN();  // kriging standard deviation; NaN for the others
};

/// What the weights of a prepared method depend on besides the point: the
/// stations' positions and elevations, which of them take part, and what
/// the method made of them (whether detrended_idw uses its trend; the
/// kriging variogram's shape, range and the nugget's share of the sill, or
/// nothing of it for a pure nugget, whose weights do not depend on its
/// sill). Two preparations with equal keys weigh every point alike, so a
/// class whose key is that of the class before takes its weights as made.
struct weights_key {
    method kind = method::mean;
    std::vector<std::uint64_t> stations;  // per station the bits of x, y, elevation and whether it takes part
    std::vector<std::uint64_t> made;      // the bits of what the method made of them
    bool operator==(const weights_key&) const = default;
};

/// One method prepared for the stations of one class: the trend, the
/// variogram and the kriging system are made once, then any number of
/// points or grids are weighed. `legacy`, which has no steps (registry.h), is
/// refused (not ok()): it is weighed by `weight`.
/// Weighing reuses buffers of the object: one object serves one thread.
class class_method {
public:
    /// Prepares `m` for `stations` (which are copied). Data that do not
    /// allow the method leave it not ok(), with problem() saying why; it
    /// never stops.
    class_method(method m, std::span<const station_point> stations, const method_options& options = {});
    ~class_method();
    class_method(class_method&&) noexcept;
    class_method& operator=(class_method&&) noexcept;

    method kind() const;
    bool ok() const;
    /// Why the method cannot be used on these stations ("" when ok): the
    /// options' label, then the reason.
    const std::string& problem() const;
    /// Stations that stand at the same position as another, merged into
    /// their mean for kriging: one line each, for the caller to show.
    const std::vector<std::string>& warnings() const;
    /// The number of stations with a value.
    int stations_used() const;
    /// The kriging methods' variogram (of the residuals from the elevation
    /// trend for kriging_elevation); null for the others.
    const variogram_fit* variogram() const;
    /// detrended_idw's trend; null for the others.
    const elevation_trend* trend() const;
    /// The trend a drift method chose (kriging_drift); null for the others.
    const drift_trend* drift() const;
    /// What its weights depend on. REQUIRES: ok().
    weights_key key() const;
    /// Kriging's leave-one-out estimate of each station (per station given;
    /// NaN for those without a value or where it cannot be had this way),
    /// the variogram kept: from the system of all stations at once, or by
    /// neighbourhoods from each station's nearest others; empty when that
    /// does not apply: another method, or one system of all stations with
    /// stations merged at one position.
    std::vector<double> kriging_leave_one_out() const;
    /// A drift method's leave-one-out estimate of each station (per station
    /// given; NaN for those without a value or where it cannot be had this
    /// way): the trend chosen and fitted anew without the station, in
    /// closed form, and the residuals interpolated from the others as their
    /// own interpolation would (the variogram kept); empty for another method.
    std::vector<double> drift_leave_one_out() const;
    /// The elevation methods: the least and the greatest elevation of the
    /// stations with a value. A cell's elevation beyond them counts as the
    /// nearest of the two: a trend holds only where it was fitted.
    std::optional<std::pair<double, double>> elevation_range() const;

    /// The weight of each station (one per station given, 0 for those
    /// without a value) at (x, y) of elevation `z` into `weights`, and the
    /// estimate. REQUIRES: ok(), weights.size() == the number of stations.
    point_estimate weigh_point(double x, double y, double z, std::span<double> weights) const;

    /// The weights of every station at every point of `g` into `w` (made
    /// with g.rows, g.cols and the number of stations given); `elevation`,
    /// row-major from row 1, is read by the elevation methods (a cell whose
    /// elevation is no number gets no number). For a kriging method, when
    /// `sd` is not empty, the kriging standard deviation of every point
    /// into it (row-major from row 1) in the same pass. Stops with a message
    /// naming the label and the cell when a point's kriging system is
    /// singular.
    void weigh_grid(const grid_points& g, std::span<const float> elevation, weight_grid& w,
                    std::span<float> sd = {}) const;

    /// The estimate at every point of `g` into `values` and, for the
    /// kriging methods when `sd` is not empty, the kriging standard
    /// deviation (both row-major from row 1). Kriging over all stations
    /// costs one dot product per point without `sd`. Stops as weigh_grid.
    void estimate_grid(const grid_points& g, std::span<const float> elevation, std::span<float> values,
                       std::span<float> sd = {}) const;

    struct impl;

private:
    std::unique_ptr<impl> p_;
};

/// Stops with the method's problem when it is not ok.
void require_ok(const class_method& m);

// ---------------------------------------------------------------------------
// Leave-one-out

/// Each station with a value estimated from the others.
struct loo_result {
    method kind = method::mean;
    bool ok = false;      // false: the method could not be prepared (problem)
    std::string problem;
    int n = 0;            // stations estimated
    int failed = 0;       // stations whose estimate was singular
    double rmse = std::numeric_limits<double>::quiet_NaN();
    double mae = std::numeric_limits<double>::quiet_NaN();
    double bias = std::numeric_limits<double>::quiet_NaN();  // mean of estimate - value
    /// 1 - rmse / (rmse of the mean of the others, over the same stations);
    /// not a number when the latter is 0.
    double skill = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> estimate;  // per station given; NaN where not estimated
    /// What the method prepared on all stations rests on, when ok: the
    /// variogram of a kriging method (the fit every station left out
    /// keeps), the elevation trend of detrended_idw.
    std::optional<variogram_fit> variogram;
    std::optional<elevation_trend> trend;
    /// The trend a drift method chose on all stations (each station left
    /// out chooses anew).
    std::optional<drift_trend> drift;
};

/// Leave-one-out of method `m` on one class; not ok, with the problem said,
/// for legacy (its own leave_one_out takes the station table). The kriging
/// methods fit the variogram once on all stations and keep it for every
/// station left out; the trend of detrended_idw is fitted and tested anew
/// without each station.
loo_result leave_one_out(method m, std::span<const station_point> stations, const method_options& options = {});

/// Fills rmse, mae, bias and skill of `r` from its estimates.
void summarise_loo(loo_result& r, std::span<const station_point> stations);

}  // namespace dpx
