// Run driver: dpx's entry, its fixed order of a run with the console texts
// between the steps, and the class-by-class distribution with its outputs.
#pragma once

#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/version.h"
#include "recio/recio.h"
#include "run/run.h"

namespace dpx {

/// The file in the project folder whose lock a run holds: one dpx at a time
/// in a folder.
inline constexpr std::string_view project_lock_file = ".dpx.lock";

/// The steps of a run, from the command line `args` (those after the
/// program's name) to the stop. Always ends by throwing program_stop.
[[noreturn]] void run_sequence(run_state& state, std::span<const std::string> args);

/// Reads the project as dpx does: read_project with the information file
/// opened first and the readers' echoes in it, the result file's name
/// checked, the result array made, and dpx's console lines between the
/// steps; from `first` on as read_project takes it.
void read_project_as_dpx(run_state& state, project_file first = project_file::event);

/// Class-by-class distribution and outputs: from the station-location file
/// to the last class block of the result file.
void distribute_classes(run_state& state);

/// Runs the whole program in `work_dir`, writing console records to
/// `console`; returns the exit status (0 after "Normal ending").
int run_program(const std::filesystem::path& work_dir, std::ostream& console, std::vector<std::string> args);

/// The same over files held in `folder`: what the run writes lands there.
int run_program(memory_folder& folder, std::ostream& console, std::vector<std::string> args);

}  // namespace dpx
