// What a distribution method does, step by step. Each method gives its
// steps in a file of its own (mean.cpp, idw.cpp, kriging_method.cpp) and
// its line in the method list (method_list.inc); class_method and
// leave_one_out call them through the table. Legacy has none: it is weighed
// apart by weight. The state of one class the steps work on is in
// class_method_impl.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "interp/interp.h"

namespace dpx {

struct weigh_scratch;

/// The steps of one method. A step it does not have is null.
struct method_steps {
    /// Makes what the method rests on once the stations with a value are
    /// listed and checked (positions, and elevations when it needs them).
    /// False, after p.fail(why), when the stations do not allow it.
    bool (*prepare)(class_method::impl& p);

    /// The weight of every station (0 for those without a value) at (x, y)
    /// of elevation z into `w`, and the estimate; not ok, with `why` when not
    /// null, when the point's system is singular. Changes only `scratch`.
    point_estimate (*weigh_point)(const class_method::impl& p, double x, double y, double z, std::span<double> w,
                                  std::string* why, weigh_scratch& scratch);

    /// A grid's weights a row of cells at a time (the arguments checked,
    /// the stations without a value already 0). False when the method has
    /// no such way for these stations: then cell by cell by weigh_point.
    bool (*weigh_rows)(const class_method::impl& p, const grid_points& g, std::span<const float> elevation,
                       weight_grid& w, std::span<float> sd);

    /// A grid's estimates (and standard deviations when `sd` is not empty)
    /// a row at a time; false as weigh_rows.
    bool (*estimate_rows)(const class_method::impl& p, const grid_points& g, std::span<const float> elevation,
                          std::span<float> values, std::span<float> sd);

    /// What the weights depend on besides the stations (weights_key::made).
    void (*made_of)(const class_method::impl& p, std::vector<std::uint64_t>& made);

    /// Each station with a value estimated from the others.
    loo_result (*leave_one_out)(method m, std::span<const station_point> stations, const method_options& options);
};

/// Leave-one-out that prepares the method anew on the stations left after
/// each one is taken out: the step of the methods that keep nothing of all
/// the stations for the folds.
loo_result refit_leave_one_out(method m, std::span<const station_point> stations, const method_options& options);

/// Estimates each station with a value that r.estimate leaves not a number
/// from the others, method r.kind prepared anew with `options` on them (and
/// its kriging standard deviation into r.sd, when r.sd has a place for it);
/// then the figures of r (summarise_loo).
void estimate_left_out(loo_result& r, std::span<const station_point> stations, const method_options& options);

/// Inverse-distance-squared weights of the stations with a value at (x, y)
/// into `w` (every station; those without a value 0). idw.cpp.
void idw_weights(const class_method::impl& p, double x, double y, std::span<double> w);

/// Fits detrended_idw's elevation trend and decides whether it is used.
/// trend.cpp.
bool prepare_trend(class_method::impl& p);

}  // namespace dpx
