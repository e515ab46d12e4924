// The state of one distribution method prepared for the stations of one
// class: the stations and what every method reads of them, then what the
// methods that need it make of them. Read and written by the methods' steps.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "interp/kriging.h"
#include "interp/method_steps.h"
#include "interp/neighbours.h"

namespace dpx {

/// What weighing a point changes as it goes: the latest neighbourhood's
/// kriging system and the buffers. One per thread.
struct weigh_scratch {
    std::unique_ptr<kriging_system> local;  // the latest neighbourhood's system
    std::vector<std::uint32_t> knn_idx;
    std::vector<double> knn_d2;
    std::vector<int> knn_sorted;
    std::vector<double> group_w;   // weights per kriging point
    std::vector<double> member_w;  // weights per station of the system
};

/// One method prepared for the stations of one class. The stations and
/// what every method reads of them come first; then what the methods that
/// need it make of them.
struct class_method::impl {
    method kind = method::mean;
    method_options options;
    std::string problem;
    std::vector<std::string> warnings;
    std::vector<station_point> st;
    std::vector<int> valued;  // stations with a value
    // The elevation methods: the least and the greatest elevation of the
    // stations with a value; a cell's elevation is held between them.
    double lowest = 0;
    double highest = 0;
    /// `z` held between the stations' elevations (the elevation methods).
    double held(double z) const;
    /// The same for every cell of `elevation`: itself when none lies
    /// beyond, else `copy` made of it.
    std::span<const float> held(std::span<const float> elevation, std::vector<float>& copy) const;

    // detrended_idw (trend.cpp)
    elevation_trend trend;
    double trend_z_mean = 0;
    double trend_sxx = 0;

    // the drift methods (drift.cpp): the trend chosen, when has_drift
    bool has_drift = false;
    drift_trend drift;

    // kriging (kriging_method.cpp)
    variogram_fit vfit;
    variogram_model used_model;  // the fit, with a sill to krige with
    bool zero_sd = false;        // every value the same: the estimate is exact
    kriging_points kp;
    std::vector<int> group_start;  // members of kriging point g: group_member[group_start[g] .. group_start[g+1])
    std::vector<int> group_member;
    std::unique_ptr<kriging_system> global;
    std::unique_ptr<nearest_points> neighbourhoods;

    /// What a method whose state has no place above makes of the stations:
    /// a type of its own, in the method's own file.
    struct method_state {
        virtual ~method_state() = default;
    };
    std::unique_ptr<method_state> own_state;

    weigh_scratch scratch;  // weigh_point's, and the grids weighed on one thread
    /// A scratch for one more thread: the buffers of the kriging system the
    /// method keeps, empty for a method that keeps none (kriging_method.cpp).
    weigh_scratch make_scratch() const;

    /// Sets the problem, "label, method: why"; returns false.
    bool fail(const std::string& why);

    /// The estimate of the weights `w` already made: sum of weight x value.
    point_estimate estimate(std::span<const double> w, point_estimate e = {}) const;
};

}  // namespace dpx
