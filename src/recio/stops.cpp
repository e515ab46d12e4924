// Stops of the program.
#include <string>
#include <utility>

#include "recio/stops.h"

namespace dpx {

// Stops are thrown, so the stack unwinds to the handler; stop() matches exactly, and "Normal
// ending " gives status 1.
void stop(std::string_view text)
{
    throw program_stop{std::string(text), text == "Normal ending" ? 0 : 1};
}

void stop_silently() { throw program_stop{std::string(), 0}; }

void stop_failure(std::string text)
{
    throw program_stop{std::move(text), 1};
}

}  // namespace dpx
