// Work on the rows of a grid shared between this thread and a second one.
#pragma once

#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>

namespace dpx {

/// Work (cells x stations) from which a grid is shared with a second thread.
inline constexpr std::size_t shared_from = std::size_t{1} << 18;

/// Runs `rows_of(first, last)` over rows 1 … rows: a large grid (`work`
/// from shared_from on) is shared with a second thread, the northern rows
/// to it. Each row is worked on its own, so what a row gets does not depend
/// on who works it. What the second thread throws reaches the caller after
/// both have ended. Without a second thread to be had, all rows here.
template <class fn>
void on_two_threads(int rows, std::size_t work, fn& rows_of)
{
    const int half = rows / 2;
    std::thread second;
    std::exception_ptr second_failed;
    if (work >= shared_from && half >= 1) {
        try {
            second = std::thread([&rows_of, &second_failed, half, rows] {
                try {
                    rows_of(half + 1, rows);
                } catch (...) {
                    second_failed = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // no second thread to be had: all rows here
        }
    }
    if (!second.joinable()) {
        rows_of(1, rows);
        return;
    }
    try {
        rows_of(1, half);
    } catch (...) {
        second.join();
        throw;
    }
    second.join();
    if (second_failed) std::rethrow_exception(second_failed);
}

}  // namespace dpx
