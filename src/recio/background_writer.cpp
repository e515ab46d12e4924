// The background writer, and the write-out of a connection's buffers.
#include <cstdio>
#include <system_error>
#include <memory>
#include <utility>

#include "background_writer.h"

namespace dpx {

io_system::background_writer::~background_writer()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool io_system::background_writer::hand_over(connection& c)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable()) {
        // The thread starts with the first buffer; when the system cannot
        // start it (no threads left), the caller writes the buffer itself.
        try {
            if (refuse_thread_) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    done_.wait(lock, [&] { return c.in_flight < most_in_flight; });
    queue_.push_back({&c, std::move(c.wbuf)});
    c.wbuf.clear();
    if (!c.spare.empty()) {
        c.wbuf.swap(c.spare.back());
        c.spare.pop_back();
    }
    ++c.in_flight;
    lock.unlock();
    work_.notify_all();
    return true;
}

void io_system::background_writer::wait_for(connection& c)
{
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return c.in_flight == 0; });
}

// Writes the buffers handed over, in order, until the writer stops.
void io_system::background_writer::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job j = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        const bool ok = std::fwrite(j.data.data(), 1, j.data.size(), j.c->file) == j.data.size();
        j.data.clear();
        lock.lock();
        if (!ok) j.c->write_failed = true;
        j.c->spare.push_back(std::move(j.data));
        --j.c->in_flight;
        done_.notify_all();
    }
}

// Writes out what is buffered and closes the file of `c`; false when any
// write of the connection failed.
bool io_system::write_out(connection& c)
{
    if (writer_) writer_->wait_for(c);
    bool ok = !c.write_failed;
    if (c.writing && c.memory) {
        std::string& held = c.memory->files[c.key];
        if (held.empty())
            held.swap(c.wbuf);
        else
            held.append(c.wbuf);
    }
    c.writing = false;
    if (c.file) {
        if (!c.wbuf.empty() && std::fwrite(c.wbuf.data(), 1, c.wbuf.size(), c.file) != c.wbuf.size()) ok = false;
        if (std::fclose(c.file) != 0) ok = false;
        c.file = nullptr;
    }
    c.wbuf.clear();
    c.write_failed = false;
    return ok;
}

void io_system::hand_over(connection& c)
{
    if (c.memory) {
        c.memory->files[c.key].append(c.wbuf);
        c.wbuf.clear();
        return;
    }
    if (!writer_) writer_ = std::make_unique<background_writer>(refuse_writer_thread_);
    if (writer_->hand_over(c)) return;
    // No thread to write it: the buffer is written here, as the thread would.
    if (std::fwrite(c.wbuf.data(), 1, c.wbuf.size(), c.file) != c.wbuf.size()) c.write_failed = true;
    c.wbuf.clear();
}

}  // namespace dpx
