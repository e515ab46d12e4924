// Stops of the program: one exception type, thrown where the program stops
// and caught only by the entry.
#pragma once

#include <string>
#include <string_view>

namespace dpx {

/// A stop of the program. Thrown where the program stops, caught only by the
/// entry, which prints `text` and returns `exit_status`.
struct program_stop {
    std::string text;
    int exit_status = 1;
};

/// Stops the program with `text`: exit status 0 for "Normal ending", else 1.
[[noreturn]] void stop(std::string_view text);

/// Ends the program with exit status 0 and no stop text, after an answer
/// (help, version) that is not a run.
[[noreturn]] void stop_silently();

/// Stops the program with a failure of the record layer itself (status 1).
[[noreturn]] void stop_failure(std::string text);

}  // namespace dpx
