// Processes and file locks on Linux and on Windows.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#endif

#include <string>
#include <string_view>

#include "recio/host_process.h"

namespace dpx {

namespace {

/// The process id at the start of `text`, 0 when there is none.
long long leading_number(std::string_view text)
{
    long long n = 0;
    std::size_t k = 0;
    for (; k < text.size() && k < 18 && text[k] >= '0' && text[k] <= '9'; ++k) n = n * 10 + (text[k] - '0');
    return n;
}

}  // namespace

long long process_id_after(std::string_view name, std::string_view stem)
{
    if (!name.starts_with(stem) || name.size() < stem.size() + 2 || name[stem.size()] != '-') return 0;
    const std::string_view digits = name.substr(stem.size() + 1);
    if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    return leading_number(digits);
}

#ifdef _WIN32

long long process_id()
{
    return static_cast<long long>(::GetCurrentProcessId());
}

bool process_running(long long pid)
{
    if (pid <= 0 || pid > 0xFFFFFFFFLL) return false;
    const HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // No such process is an invalid parameter; any other refusal (access
    // denied) is one of a process that runs.
    if (!h) return ::GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool running = !::GetExitCodeProcess(h, &code) || code == STILL_ACTIVE;
    ::CloseHandle(h);
    return running;
}

namespace {

// Windows locks keep others from reading the bytes they cover: the lock is
// on a byte far past the process id, which others read.
constexpr DWORD lock_offset_high = 1;

long long read_holder(HANDLE h)
{
    char buf[32] = {};
    OVERLAPPED at{};
    DWORD got = 0;
    if (!::ReadFile(h, buf, sizeof buf - 1, &got, &at)) return 0;
    return leading_number(std::string_view(buf, got));
}

}  // namespace

file_lock::outcome file_lock::lock(const std::filesystem::path& p, bool wait, long long& holder)
{
    release();
    holder = 0;
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = ::CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_HIDDEN, nullptr);
    // A lock file another user made may be read-only to this one: a lock
    // does not need writing.
    if (h == INVALID_HANDLE_VALUE)
        h = ::CreateFileW(p.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return outcome::unavailable;
    OVERLAPPED at{};
    at.OffsetHigh = lock_offset_high;
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (!::LockFileEx(h, flags, 0, 1, 0, &at)) {
        const DWORD error = ::GetLastError();
        const bool busy = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
        if (busy) holder = read_holder(h);
        ::CloseHandle(h);
        return busy ? outcome::held : outcome::unavailable;
    }
    const std::string text = std::to_string(process_id()) + "\r\n";
    DWORD put = 0;
    if (::SetFilePointer(h, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && ::SetEndOfFile(h))
        ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    handle_ = h;
    return outcome::taken;
}

// Windows locks no folder: a mutex named after the folder's full path
// stands for it. The system lets it go, as a lock, when its process ends.
file_lock::outcome file_lock::take_folder(const std::filesystem::path& folder)
{
    release();
    std::error_code ec;
    std::wstring path = std::filesystem::absolute(folder, ec).lexically_normal().wstring();
    if (ec) return outcome::unavailable;
    // The name holds no back-slash, and the file system ignores case.
    unsigned long long hash = 14695981039346656037ULL;  // FNV-1a
    for (wchar_t c : path) {
        if (c == L'/') c = L'\\';
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        hash = (hash ^ static_cast<unsigned long long>(c)) * 1099511628211ULL;
    }
    const std::wstring name = L"Local\\dpx-folder-" + std::to_wstring(hash);
    const HANDLE h = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (!h) return outcome::unavailable;
    const DWORD waited = ::WaitForSingleObject(h, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        ::CloseHandle(h);
        return outcome::unavailable;
    }
    handle_ = h;
    mutex_ = true;
    return outcome::taken;
}

void file_lock::release()
{
    if (!handle_) return;
    if (mutex_) {
        ::ReleaseMutex(static_cast<HANDLE>(handle_));
        ::CloseHandle(static_cast<HANDLE>(handle_));
        handle_ = nullptr;
        mutex_ = false;
        return;
    }
    OVERLAPPED at{};
    at.OffsetHigh = lock_offset_high;
    ::UnlockFileEx(static_cast<HANDLE>(handle_), 0, 1, 0, &at);
    ::CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

bool file_lock::held() const
{
    return handle_ != nullptr;
}

#else

long long process_id()
{
    return static_cast<long long>(::getpid());
}

bool process_running(long long pid)
{
    if (pid <= 0 || pid > INT_MAX) return false;
    // A process that may not be signalled (EPERM) runs all the same.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

namespace {

long long read_holder(int fd)
{
    char buf[32];
    const ssize_t got = ::pread(fd, buf, sizeof buf, 0);
    return got > 0 ? leading_number(std::string_view(buf, static_cast<std::size_t>(got))) : 0;
}

}  // namespace

// flock() rather than fcntl() locks: a flock() lock belongs to the open
// file, so closing some other descriptor of the file in this process keeps
// it, and a second lock of the file in this process is refused as any
// other's.
file_lock::outcome file_lock::lock(const std::filesystem::path& p, bool wait, long long& holder)
{
    release();
    holder = 0;
    bool writable = true;
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EACCES) {
        // A lock file another user made may be read-only to this one: a
        // lock does not need writing.
        fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        writable = false;
    }
    if (fd < 0) return outcome::unavailable;
    int locked;
    do locked = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const bool busy = errno == EWOULDBLOCK;
        if (busy) holder = read_holder(fd);
        ::close(fd);
        return busy ? outcome::held : outcome::unavailable;
    }
    if (writable) {
        const std::string text = std::to_string(process_id()) + "\n";
        // Without the id the lock holds all the same: others then do not
        // name its holder.
        const bool named = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) > 0;
        (void)named;
    }
    fd_ = fd;
    return outcome::taken;
}

file_lock::outcome file_lock::take_folder(const std::filesystem::path& folder)
{
    release();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return outcome::unavailable;
    int locked;
    do locked = ::flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(fd);
        return outcome::unavailable;
    }
    fd_ = fd;
    return outcome::taken;
}

void file_lock::release()
{
    if (fd_ < 0) return;
    ::close(fd_);  // lets the lock go
    fd_ = -1;
}

bool file_lock::held() const
{
    return fd_ >= 0;
}

#endif

file_lock::outcome file_lock::try_take(const std::filesystem::path& p, long long& holder)
{
    return lock(p, false, holder);
}

file_lock::outcome file_lock::take(const std::filesystem::path& p)
{
    long long holder = 0;
    return lock(p, true, holder);
}

}  // namespace dpx
