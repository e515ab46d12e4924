// The background writer, and the write-out of a connection's buffers.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

#include "background_writer.h"

namespace dpx {

namespace {

/// Writes `data` to `file`: 0 when it went through, else the errno of the
/// failure (read here, in the thread that wrote).
int written_or_error(const std::string& data, std::FILE* file)
{
    errno = 0;
    if (std::fwrite(data.data(), 1, data.size(), file) == data.size()) return 0;
    return errno ? errno : EIO;
}

}  // namespace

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
        const int error = written_or_error(j.data, j.c->file);
        j.data.clear();
        lock.lock();
        if (error && !j.c->write_error) j.c->write_error = error;
        j.c->spare.push_back(std::move(j.data));
        --j.c->in_flight;
        done_.notify_all();
    }
}

// Writes out what is buffered and closes the file of `c`; returns the errno
// of the first write of the connection that failed, 0 when none did.
int io_system::write_out(connection& c)
{
    if (writer_) writer_->wait_for(c);
    int error = c.write_error;
    if (c.writing && c.memory) {
        std::string& held = c.memory->files[c.key];
        if (held.empty())
            held.swap(c.wbuf);
        else
            held.append(c.wbuf);
    }
    c.writing = false;
    if (c.file) {
        if (!c.wbuf.empty() && !error) error = written_or_error(c.wbuf, c.file);
        // What the C library still held goes to the system here.
        if (std::fclose(c.file) != 0 && !error) error = errno ? errno : EIO;
        c.file = nullptr;
    }
    c.wbuf.clear();
    c.write_error = 0;
    return error;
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
    const int error = written_or_error(c.wbuf, c.file);
    if (error && !c.write_error) c.write_error = error;
    c.wbuf.clear();
}

}  // namespace dpx
