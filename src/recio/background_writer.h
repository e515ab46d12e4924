// The thread that writes full buffers of connections to their files.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "connection.h"

namespace dpx {

// Writes the full buffers of connections to their files on a second thread,
// in the order they are handed over, so that the system's copy of some
// buffers overlaps the formatting of the next. A connection has at most a
// few buffers in flight, so that a moment's wait on either side (the system
// holding back a writer while it writes back, a slow block to format) does
// not hold up the other; the thread starts with the first buffer handed over.
class io_system::background_writer {
public:
    /// `refuse_thread`: act as when the system cannot start a thread.
    explicit background_writer(bool refuse_thread = false) : refuse_thread_(refuse_thread) {}
    background_writer(const background_writer&) = delete;
    background_writer& operator=(const background_writer&) = delete;
    ~background_writer();

    /// Hands the filled buffer of `c` over and leaves `c` an empty one (one
    /// written before, when there is one, so buffers are reused). False,
    /// with the buffer left in `c`, when the writing thread cannot be
    /// started.
    bool hand_over(connection& c);

    /// Waits until every buffer `c` handed over is written.
    void wait_for(connection& c);

private:
    static constexpr int most_in_flight = 3;

    struct job {
        connection* c;
        std::string data;
    };

    void run();

    std::mutex mutex_;
    std::condition_variable work_;  // a buffer was handed over, or the writer stops
    std::condition_variable done_;  // a buffer was written
    std::deque<job> queue_;
    bool stopping_ = false;
    bool refuse_thread_ = false;
    std::thread thread_;
};

}  // namespace dpx
