// The trend of the drift methods (kriging_drift): least-squares trends on
// elevation and on the stations' position, one chosen per class by its
// leave-one-out error; the weights that add the trend to an interpolation
// of the residuals from it; and the leave-one-out of such a method, with
// the trend chosen and fitted anew without each station in closed form.
#pragma once

#include <array>
#include <span>
#include <vector>

#include <Eigen/Core>

#include "interp/class_method_impl.h"

namespace dpx {

/// The design row of trend `t` at covariates `x` (elevation, easting and
/// northing, centred and scaled as drift_fit's): 1, then the trend's
/// covariates, then 0 up to 4.
Eigen::Vector4d drift_row(drift_terms t, const std::array<double, 3>& x);

/// The columns of that row that are not 0 by construction: the intercept
/// and the trend's covariates.
int drift_columns(drift_terms t);

/// The trend chosen on the stations with a value of one class. Its
/// covariates are elevation, easting and northing (0, 1, 2), each centred
/// on the stations' mean and scaled by their standard deviation; the design
/// F has a row per station (drift_row).
struct drift_fit {
    drift_trend trend;
    int terms = 1;                    // columns of F: the intercept and the trend's covariates
    std::array<double, 3> centre{};   // each covariate's mean over the stations
    std::array<double, 3> scale{1.0, 1.0, 1.0};  // and its standard deviation (1 when there is none)
    std::array<double, 3> low{}, high{};          // the stations' range of each covariate
    Eigen::Vector4d beta = Eigen::Vector4d::Zero();  // the coefficients, 0 beyond terms
    /// Per station given, its covariates centred and scaled, its row of F
    /// and how the coefficients rest on its value: beta = sum of
    /// coefficient_of[k] x value k (the least-squares A F_k, A = (F'F)^-1,
    /// unless the method fits the coefficients otherwise); 0 for a station
    /// without a value.
    std::vector<std::array<double, 3>> scaled;
    std::vector<Eigen::Vector4d> design;
    std::vector<Eigen::Vector4d> coefficient_of;

    /// The design row of a point, each covariate held within [lo, hi]; not
    /// a number when a covariate of the trend is none.
    Eigen::Vector4d row(double x, double y, double z, const std::array<double, 3>& lo,
                        const std::array<double, 3>& hi) const;
    /// The same within the stations' range.
    Eigen::Vector4d row(double x, double y, double z) const { return row(x, y, z, low, high); }
    /// Adds to `w`, weights of the residuals summing to 1 over the stations
    /// with a value, B'd with d = f - F'w and B the coefficients' weights
    /// (coefficient_of): the estimate becomes the trend at the point of
    /// design row `f` plus the residuals so weighed. Returns d, by which the
    /// trend's coefficients add to the estimate's error.
    Eigen::Vector4d add_trend(const class_method::impl& p, const Eigen::Vector4d& f, std::span<double> w) const;
    /// Sets the trend's gradients from beta.
    void set_gradients();
};

/// Fits every trend the stations with a value of `p` allow by least
/// squares and keeps the one of least PRESS (the simpler on a tie).
drift_fit fit_drift(const class_method::impl& p);

/// The trend without one station: chosen among those the others allow and
/// fitted by least squares on them.
struct fold_trend {
    bool ok = false;
    drift_terms terms = drift_terms::none;
    /// The station's design row, its covariates held within the others' range.
    Eigen::Vector4d held = Eigen::Vector4d::Zero();
    Eigen::Vector4d beta = Eigen::Vector4d::Zero();  // the others' least-squares coefficients
};

/// What a drift method makes of the stations: its trend, and how it
/// estimates a station from the others.
struct drift_state : class_method::impl::method_state {
    drift_fit fit;

    /// Per station given, its estimate by the method prepared on the others
    /// (with the variogram kept), whose trend is `folds`' (fold_trend per
    /// station given); not a number where there is no closed form for it.
    virtual std::vector<double> left_out(const class_method::impl& p, std::span<const fold_trend> folds) const = 0;
};

/// Leave-one-out of a drift method: the trend and the variogram (a kriging
/// method's, kept) prepared on all stations, each station estimated by
/// class_method::drift_leave_one_out, the others that gives none by the
/// method prepared anew on the others.
loo_result drift_method_leave_one_out(method m, std::span<const station_point> stations, const method_options& options);

}  // namespace dpx
