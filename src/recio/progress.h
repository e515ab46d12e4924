// A progress line on the console for work that may take a while.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "recio/units.h"

namespace dpx {

/// Tells on the console how far a long piece of work has come: one record
/// "<what>: NN %" once the work has gone on for a few seconds, then at
/// most one a second, and only when the percent has moved. Work that ends
/// sooner writes nothing, so a short run's console is as it always was.
class progress_line {
public:
    using clock = std::function<double()>;  // seconds, from any start

    /// `quiet`: the seconds before the first record. `now` stands in for
    /// the system's steady clock (for tests).
    progress_line(io_system& io, std::string what, double quiet = 3.0, clock now = {});

    /// The share of the work done, 0 … 1.
    void reached(double done);

private:
    io_system& io_;
    std::string what_;
    clock now_;
    double start_;
    double quiet_;
    double last_ = -1.0;  // when the latest record was written; < 0: none yet
    int percent_ = -1;    // the latest record's
};

}  // namespace dpx
