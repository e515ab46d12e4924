// Station interpolation: inverse-distance weights from the snow-course
// stations to every cell of the grid.
#pragma once

#include <cstddef>
#include <vector>

#include "ensim.h"
#include "recio.h"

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

/// State of the weighting kept from call to call.
struct weight_state {
    float base_radius = 0;         // radius of influence to start from, cell units
    float smoothing_distance = 0;  // added to every cell-to-station distance
    float rad_influence = 0;       // effective radius of the latest call
    weight_grid station_weights;   // created by the run driver
    // work arrays, created by the first call
    std::vector<float> dst;                 // per station and cell being weighed: the distance
    std::vector<float> nearest_distance;
    zeroed_array<unsigned char> sta_relv;
    std::vector<unsigned char> takes_part;  // per station: its value counts in this call
    std::vector<float> inverse_power;       // per station and cell being weighed: 1 / d^p
    char first_call = 'y';
};

/// Fills `w.station_weights` for column `hr` of the station values.
/// `nominalgridsize_al` only scales the radius report; `weight_power` is the
/// integer power of the distance.
void weight(io_system& io, weight_state& w, const station_table& stations, float nominalgridsize_al,
            int weight_power, int hr, int ng, int xcount, int ycount, float threshold);

}  // namespace dpx
