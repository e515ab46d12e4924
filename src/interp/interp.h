// Station interpolation: inverse-distance weights from the snow-course
// stations to every cell of the grid.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "ensim/ensim.h"
#include "recio/recio.h"

namespace dpx {

/// Station weights, ycount x xcount x ng, indexed from 1.
struct weight_grid {
    int rows = 0;
    int cols = 0;
    int stations = 0;
    zeroed_array<float> data;  // station-major, then row, then column

    /// Creates the array with every weight 0. False when it cannot be made.
    bool create(int rows_, int cols_, int stations_);
    float& operator()(int row, int col, int station) { return data[index(row, col, station)]; }
    float operator()(int row, int col, int station) const { return data[index(row, col, station)]; }
    /// The weights of one grid row for one station, columns 1 … cols.
    std::span<const float> row(int r, int station) const
    {
        return {data.data() + index(r, 1, station), static_cast<std::size_t>(cols)};
    }

private:
    std::size_t index(int row, int col, int station) const
    {
        return (static_cast<std::size_t>(station - 1) * static_cast<std::size_t>(rows) +
                static_cast<std::size_t>(row - 1)) *
                   static_cast<std::size_t>(cols) +
               static_cast<std::size_t>(col - 1);
    }
};

/// What the latest pass over the cells weighed: a call that would weigh the
/// same stations, with the same ones taking part, on the same grid with the
/// same settings finds its weights already made and does not weigh again.
struct weighed_cells {
    bool valid = false;
    int xcount = 0;
    int ycount = 0;
    int weight_power = 0;
    float cutoff = 0;
    float smoothing = 0;
    std::vector<float> sta_col;
    std::vector<float> sta_row;
    std::vector<unsigned char> takes_part;
};

/// State of the weighting kept from call to call. Between two calls only
/// weight() writes station_weights and sta_relv.
struct weight_state {
    // The weighting's own settings; every program leaves them 0 (only
    // tests set them).
    float base_radius = 0;         // radius of influence to start from, cell units
    float smoothing_distance = 0;  // added to every cell-to-station distance
    float rad_influence = 0;       // effective radius of the latest call
    weight_grid station_weights;   // created by the run driver
    // work arrays, created by create_work_arrays or the first call
    bool work_arrays = false;
    std::vector<float> dst;                 // per station and cell being weighed: the distance
    std::vector<float> nearest_distance;
    zeroed_array<unsigned char> sta_relv;
    std::vector<unsigned char> takes_part;  // per station: its value counts in this call
    std::vector<float> inverse_power;       // per station and cell being weighed: 1 / d^p
    weighed_cells last_pass;                // what station_weights and sta_relv now hold
};

/// What one call of weight() weighs: the stations of one class and the grid.
struct weight_request {
    /// Per station: its position in cell units, the column and the row of
    /// the grid (from 1, rows from the south). Both of the same size, the
    /// number of stations.
    std::span<const float> col;
    std::span<const float> row;
    /// The class's values: station k's (from 0) at values[k * value_stride].
    /// A value below the threshold, or no number, takes no part.
    std::span<const float> values;
    std::size_t value_stride = 1;
    float threshold = 0;
    int weight_power = 2;  // the integer power of the distance
    int xcount = 0;
    int ycount = 0;
    /// Each station's distance to its nearest other station, when the
    /// caller has them (as the weighting itself works them out, to the
    /// bit); empty: the weighting works them out.
    std::span<const float> nearest = {};
};

/// What one call of weight() did.
struct weight_result {
    bool allocated = false;    // this call made the work arrays
    bool new_radius = false;   // the radius's integer part is not the base radius's: worth a report
    float radius = 0;          // the effective radius of influence, cell units (rad_influence)
    float smoothing = 0;       // the smoothing distance, cell units
    bool reused = false;       // the latest pass's weights stand: nothing was weighed
};

/// Makes the work arrays of the weighting for `ng` stations on a grid of
/// xcount x ycount; stops when they cannot be made.
void create_work_arrays(weight_state& w, int ng, int xcount, int ycount);

/// Fills `w.station_weights` for the stations and the class of `in`. The
/// classes of a survey mostly share their stations: a call whose stations,
/// taking part, grid and settings are those of the latest pass keeps the
/// weights that pass made, which are the same to the bit. Writes nothing:
/// what the caller reports is in the result.
weight_result weight(weight_state& w, const weight_request& in);

/// Leave-one-out cross-validation of one class.
struct cross_validation {
    bool done = false;       // false: fewer than 2 stations have a value
    int n = 0;               // stations with a value that other stations reach
    int not_reached = 0;     // stations with a value that no other station reaches
    double rmse = 0, mae = 0, bias = 0;                 // estimate - observed
    double base_rmse = 0, base_mae = 0, base_bias = 0;  // mean of the other stations
    /// Per station (index k-1): the estimate from the other stations; NaN
    /// where the station has no value or is not reached.
    std::vector<float> estimate;
};

/// Leaves each station with a value for class `cls` out in turn and
/// estimates its value at its own position from the others, with `weight`
/// and `add_weighted` as dpx uses them (the effective radius recomputed from
/// the remaining stations). `stations` must have its cells found
/// (find_station_cells, done by read_project).
cross_validation leave_one_out(const station_table& stations, int cls, int weight_power);

/// The figures of a leave-one-out of class `cls` from `estimates` (per
/// station, index k-1; NaN where a station with a value has none): the
/// errors of the estimates, and of the mean of the other stations with a
/// value over the same stations.
cross_validation summarise_cross_validation(const station_table& stations, int cls, std::span<const double> estimates);

/// Adds `value` times each of the `n` weights to the sums: sums[c] +=
/// weights[c] * value, in 32-bit reals, for every cell whose weight is not
/// 0; the sum of a cell whose weight is 0 stays as it is, also when the
/// value is no number.
void add_weighted(float* sums, const float* weights, float value, std::size_t n);

/// Adds the weighted station values of class `cls` into `grid`: each cell
/// sums its stations in the order 1 … ng, value times weight. `weights` as
/// `weight` made them for `stations` on a grid of `grid`'s size.
void apply_weights(const weight_grid& weights, const station_table& stations, int cls, real_grid& grid);

}  // namespace dpx

// The distribution methods beside this weighting: mean, inverse distance,
// detrended inverse distance, kriging; variograms; leave-one-out.
#include "interp/methods.h"
#include "interp/choice.h"
