// Where a reader echoes what it read: records for the run's own files.
#pragma once

#include <initializer_list>

#include "recio/items.h"
#include "recio/layout.h"
#include "recio/units.h"

namespace dpx {

/// The records a reader makes for the run's own files (dpx's information
/// file, fort.98 and the like) as it reads: the reader writes them through
/// this, never to a unit itself. An echo over an io_system writes each record
/// to its unit there at once, between the reader's own reads and console
/// records, as dpx wants them; the default echo drops them unformatted, so a
/// program that only reads a project writes no file.
class file_echo {
public:
    file_echo() = default;
    explicit file_echo(io_system& io) : io_(&io) {}

    void write(int unit, const layout& fmt, std::initializer_list<out_item> items) const
    {
        if (io_) io_->write(unit, fmt, items);
    }
    void write_free(int unit, std::initializer_list<out_item> items) const
    {
        if (io_) io_->write_free(unit, items);
    }

private:
    io_system* io_ = nullptr;
};

}  // namespace dpx
