// The choice of a distribution method by leave-one-out, and what that
// choice is worth when judged honestly.
//
// A choice by the least leave-one-out error is judged by the same errors it
// was chosen on, so the error of the method chosen leaves out the cost of
// choosing: with a few dozen stations some method is nearly always a little
// better by chance. The honest figure is nested leave-one-out: for each
// station, the choice is made again from the other stations' errors alone,
// and the error at the station is that of the method so chosen.
#pragma once

#include <span>
#include <vector>

#include "interp/registry.h"

namespace dpx {

/// The leave-one-out residuals (estimate - observed) of the candidate
/// methods, one row per station and class. The rows of one station (the
/// classes of a survey share their stations) count as one unit: leaving a
/// station out leaves out all its rows.
struct residual_table {
    std::vector<method> methods;  // the candidates, in the order of method_table
    std::vector<int> unit;        // per row: the station it belongs to, from 0
    std::vector<double> residual; // row-major, rows x methods

    std::size_t rows() const { return unit.size(); }
    /// Adds a row of one residual per candidate.
    void add(int station_unit, std::span<const double> residuals);
};

/// What a choice among the candidates of a residual table made.
struct loo_choice {
    bool given = false;           // false: no candidate, or no row
    method chosen = method::legacy;
    std::vector<double> method_rmse;  // per candidate, over every row
    /// The choice made again without each station (its rows), scored at its
    /// rows: the error of choosing by leave-one-out.
    double nested_rmse = 0;
    /// Per row: the method the choice made without the row's station.
    std::vector<method> nested_chosen;
    int rows = 0;
    int units = 0;
    /// The nested error against the legacy weighting's leave-one-out over
    /// the same rows, when legacy is a candidate: the difference of the mean
    /// squared errors (nested - legacy, mm²) and its standard error from the
    /// units' paired differences. Within the noise: the difference is less
    /// than two standard errors from 0.
    bool against_legacy = false;
    double legacy_rmse = 0;
    double msd_difference = 0;
    double msd_difference_se = 0;
    bool gain_within_noise = true;
};

/// Chooses among the candidates of `t`. The candidate of least mean
/// squared leave-one-out error is the best; a candidate earlier in
/// `preference` stands in its place when its error is within the noise of
/// the best's (one standard error of the units' paired differences: the
/// one-standard-error rule). Then the same again without each unit, for the
/// nested error. `preference`: the candidates in the order they are
/// preferred on a near tie; empty: the least error alone decides (the
/// table's order on an exact tie).
loo_choice choose_by_loo(const residual_table& t, std::span<const method> preference = {});

/// The order auto prefers the methods in when their errors are within the
/// noise of each other: the methods that model more of what is known of
/// snow (a drift on elevation, spatial correlation) before those that model
/// less, the legacy weighting last among the methods that weigh by distance.
std::vector<method> auto_preference();

}  // namespace dpx
