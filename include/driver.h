// Run driver: the program's entry, the fixed order of a run and the
// class-by-class distribution of the snow-course values.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "basin.h"
#include "ensim.h"
#include "event.h"
#include "interp.h"
#include "recio.h"

namespace dpx {

/// The version `dpx --version` shows.
inline constexpr std::string_view program_version = "3.1";

/// The program-wide state of one run.
struct run_state {
    explicit run_state(std::filesystem::path work_dir, std::ostream& console, std::vector<std::string> args = {})
        : io(std::move(work_dir), console, std::move(args))
    {
    }
    /// A run over files held in memory (see memory_folder).
    run_state(memory_folder& folder, std::ostream& console, std::vector<std::string> args = {})
        : io(folder, console, std::move(args))
    {
    }

    io_system io;
    event_state ev;
    shd_header shd;
    watershed_grid grid;
    station_table stations;
    pt2_values pt2;
    weight_state weights;
    r2c_output out;  // result header, outarray and weight_power
    real_grid swe_grid;

    // run-driver working values
    std::string date_argument = std::string(8, ' ');
    bool name_from_argument = false;
    std::string pt2_name = std::string(22, ' ');
    std::string r2c_name = std::string(22, ' ');
};

/// The steps of a run, from the banners to the stop. Always ends by
/// throwing program_stop.
[[noreturn]] void run_sequence(run_state& state);

/// Class-by-class distribution and outputs: from the station-location file
/// to the last class block of the result file.
void distribute_classes(run_state& state);

/// Adds the weighted station values of class `hr` into `state.swe_grid`.
void apply_weights(run_state& state, int hr, int xcount, int ycount, int ng);

/// Runs the whole program in `work_dir`, writing console records to
/// `console`; returns the exit status (0 after "Normal ending").
int run_program(const std::filesystem::path& work_dir, std::ostream& console, std::vector<std::string> args);

/// The same over files held in `folder`: what the run writes lands there.
int run_program(memory_folder& folder, std::ostream& console, std::vector<std::string> args);

}  // namespace dpx
