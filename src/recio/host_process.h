// Processes and the locks they hold: what a run needs to know about other
// runs in the same folders. What differs between Linux and Windows here is
// kept in host_process.cpp.
#pragma once

#include <filesystem>
#include <string_view>

namespace dpx {

/// The id of this process.
long long process_id();

/// Whether a process with the id `pid` is running. A process the system
/// will not say anything about counts as running: only one that surely
/// ended gives false.
bool process_running(long long pid);

/// The process id that ends `name` after `stem` and a hyphen ("NAME-1234"
/// with the stem "NAME" gives 1234); 0 when `name` is not of that form.
long long process_id_after(std::string_view name, std::string_view stem);

/// An advisory lock on a file, held by this object until it is released or
/// destroyed; the system releases it too when the process ends, however it
/// ends. The file is made when missing and left in place; while the lock is
/// held it holds the holder's process id as text.
class file_lock {
public:
    enum class outcome {
        taken,        // the lock is held
        held,         // another holds it
        unavailable,  // the file cannot be made, or its file system has no locks
    };

    file_lock() = default;
    ~file_lock() { release(); }
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;

    /// Takes the lock on the file `p` without waiting. When another holds
    /// it, `holder` receives the process id the holder wrote (0 when it is
    /// not known yet).
    outcome try_take(const std::filesystem::path& p, long long& holder);
    /// Takes the lock on `p`, waiting while another holds it.
    outcome take(const std::filesystem::path& p);
    /// Takes a lock on the folder `folder` itself, waiting while another
    /// holds it: no file is made. Another process can take it the same way
    /// only; a lock of a file in the folder is another lock.
    outcome take_folder(const std::filesystem::path& folder);
    /// Lets the lock go; the file stays.
    void release();
    bool held() const;

private:
    outcome lock(const std::filesystem::path& p, bool wait, long long& holder);
#ifdef _WIN32
    void* handle_ = nullptr;
    bool mutex_ = false;  // handle_ is a named mutex (take_folder)
#else
    int fd_ = -1;
#endif
};

}  // namespace dpx
