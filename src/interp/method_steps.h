// What a distribution method does, step by step. Each method gives its
// steps in a file of its own (mean.cpp, idw.cpp, kriging_method.cpp) and
// its line in the method list (method_list.inc); class_method and
// leave_one_out call them through the table. Legacy has none: it is weighed
// apart by weight. The state of one class the steps work on is in
// class_method_impl.h.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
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

/// The same for the stations `which` (indices into `stations`) only.
void estimate_left_out(loo_result& r, std::span<const station_point> stations, const method_options& options,
                       std::span<const int> which);

/// The start of a leave-one-out whose folds are worked out from all the
/// stations at once: the method prepared on all of them (the problem, and
/// detrended_idw's trend, of r), r.estimate all no number. False when the
/// method cannot be prepared.
bool start_leave_one_out(loo_result& r, method m, std::span<const station_point> stations,
                         const method_options& options);

/// The stations with a value, in their order, gathered for leave-one-out
/// folds worked out side by side: fold i leaves out the i-th of them. A
/// fold's sums run over the others in this order, as the method prepared
/// on the others sums them, so that each fold gives what that preparation
/// gives, to the bit.
struct fold_points {
    explicit fold_points(std::span<const station_point> stations);
    std::size_t size() const { return station.size(); }
    std::vector<int> station;  // the index into the stations given
    std::vector<double> x, y, z, v;
};

/// Folds worked out together, one in each lane of a block: lane f of the
/// block from `first` leaves out station first + f (none past the end).
inline constexpr std::size_t fold_lanes = 16;

/// One real, or one flag (all bits set for true), per lane of a block,
/// worked on as one: GCC's vector types, whose every lane rounds as the
/// same operation on one real does.
typedef double fold_reals __attribute__((vector_size(fold_lanes * sizeof(double))));
typedef std::int64_t fold_flags __attribute__((vector_size(fold_lanes * sizeof(std::int64_t))));

/// Runs add(j) for every station j = 0 … n - 1, in their order, for the
/// block from `first`: add(j) adds station j's terms to every lane of the
/// sums `s`, and the lane that leaves station j out (if any) gets its sums
/// back as they were. add must change nothing else where a lane leaves j
/// out.
template <class add_function, class... sums>
void over_others(std::size_t n, std::size_t first, add_function add, sums&... s)
{
    const std::size_t block_end = std::min(n, first + fold_lanes);
    for (std::size_t j = 0; j < first; ++j) add(j);
    for (std::size_t j = first; j < block_end; ++j) {
        const std::size_t lane = j - first;
        const std::tuple kept{+s[lane]...};  // the lanes' values, not references to them
        add(j);
        std::apply([&](auto... k) { ((s[lane] = k), ...); }, kept);
    }
    for (std::size_t j = block_end; j < n; ++j) add(j);
}

/// What detrended_idw's elevation trend, fitted and tested on the others,
/// gives a fold (trend.cpp): whether it is used, and what the weights read
/// of it.
struct fold_trend {
    bool used = false;
    double z_mean = 0;
    double sxx = 0;
};

/// detrended_idw's trend of each fold, as prepare_trend makes it on the
/// stations the fold keeps (trend.cpp).
class fold_trends {
public:
    fold_trends(const fold_points& s, trend_rule rule);
    /// The trends of the folds of the block from `first`.
    void block(std::size_t first, std::array<fold_trend, fold_lanes>& out) const;

private:
    /// Whether the trend of the fold leaving out station k is better than
    /// none by its leave-one-out error, when that is certain without
    /// working the error out: 1 yes, 0 no, -1 not certain.
    int press_certain(std::size_t k, double press_mean) const;

    const fold_points& s_;
    trend_rule rule_;
    // The line of all the stations, for press_certain: each station's
    // residual, elevation less the mean and leverage, and sums over them.
    bool bounds_ = false;
    std::vector<double> e_, u_, h_;
    double sxx_ = 0, most_ = 0, m_ee_ = 0, m_e_ = 0, m_eu_ = 0, m_1_ = 0, m_u_ = 0, m_uu_ = 0, m_parts_ = 0;
};

/// Inverse-distance-squared weights of the stations with a value at (x, y)
/// into `w` (every station; those without a value 0). idw.cpp.
void idw_weights(const class_method::impl& p, double x, double y, std::span<double> w);

/// Fits detrended_idw's elevation trend and decides whether it is used.
/// trend.cpp.
bool prepare_trend(class_method::impl& p);

}  // namespace dpx
