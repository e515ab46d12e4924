// What every fuzz target shares: a run of dpx over a small project held in
// memory, with one of its files replaced by the input.
//
// A run may end only by a stop, and every stop carries a text; anything else
// that escapes (another exception, a crash, a sanitizer report, a leak) is a
// finding. Files the run writes must stay inside the project folder, and
// nothing at all may appear on disk: each run works in a fresh empty folder
// that must stay empty.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "driver/driver.h"
#include "run/run.h"

#ifndef DPX_FUZZ_PROJECT
#error "DPX_FUZZ_PROJECT names the folder of the project the targets run in"
#endif

namespace dpx::fuzz {

/// Largest array a header may make the run create, in MiB: the machine's
/// guard, not the reader's rule. The address sanitizer writes a shadow of an
/// eighth of every block made and freed, untouched or not: a header claiming
/// a large grid made the watershed target spend its time on the shadows of
/// dozens of 64 MiB attributes, and at 4 MiB still an eighth of its time on
/// page faults. The least limit the variable can set: grids of up to 262 144
/// cells still fit, and past that a header takes the same stop.
constexpr const char* array_limit_mb = "1";

[[noreturn]] inline void finding(const std::string& what)
{
    std::fprintf(stderr, "dpx fuzz finding: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline std::string read_bytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// The project's files, read once before the first input.
inline const memory_folder& project()
{
    static const memory_folder folder = [] {
        memory_folder m;
        const std::filesystem::path top(DPX_FUZZ_PROJECT);
        for (const auto& e : std::filesystem::recursive_directory_iterator(top))
            if (e.is_regular_file()) m.files[std::filesystem::relative(e.path(), top).generic_string()] = read_bytes(e.path());
        if (m.files.empty()) finding("no project files in " + top.string());
        return m;
    }();
    return folder;
}

/// A fresh empty folder, made once, that every run works in and must leave
/// empty, and the folder the process was in, returned to between runs (so
/// that libFuzzer's own relative paths keep their meaning).
struct work_folders {
    std::filesystem::path empty;
    int home = -1;
    struct stat made {};

    work_folders()
    {
        empty = std::filesystem::temp_directory_path() / ("dpx_fuzz_" + std::to_string(::getpid()));
        std::filesystem::remove_all(empty);
        std::filesystem::create_directories(empty);
        home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (home < 0) finding("cannot open the current folder");
        made = state();
    }

    /// The empty folder as the system keeps it: whatever is made in it,
    /// even when removed again, changes its modification time (one system
    /// call, where listing the folder took four).
    struct stat state() const
    {
        struct stat st {};
        if (::stat(empty.c_str(), &st) != 0) finding("cannot look at " + empty.string());
        return st;
    }

    /// Whether the empty folder is as it was made: nothing in it and
    /// nothing made and removed.
    bool untouched() const
    {
        const struct stat now = state();
        return now.st_nlink == made.st_nlink && now.st_mtim.tv_sec == made.st_mtim.tv_sec &&
               now.st_mtim.tv_nsec == made.st_mtim.tv_nsec;
    }
    // Removed when the process ends normally (libFuzzer's runs, the corpus
    // replays); an interrupted run leaves the empty folder behind.
    ~work_folders()
    {
        std::error_code ec;
        std::filesystem::remove(empty, ec);
        if (home >= 0) ::close(home);
    }
    work_folders(const work_folders&) = delete;
    work_folders& operator=(const work_folders&) = delete;
};

inline const work_folders& folders()
{
    static const work_folders f;
    return f;
}

inline void check_stop(const program_stop& s)
{
    if (trim_right(s.text).empty()) finding("a stop without a text");
    if (s.exit_status != (s.text == "Normal ending" ? 0 : 1))
        finding("stop '" + s.text + "' with exit status " + std::to_string(s.exit_status));
}

/// Whether `name` lies inside the folder: relative, no "." or ".." parts.
inline bool inside_folder(std::string_view name)
{
    if (name.empty() || name.front() == '/') return false;
    std::size_t p = 0;
    while (p <= name.size()) {
        std::size_t e = name.find('/', p);
        if (e == std::string_view::npos) e = name.size();
        const std::string_view part = name.substr(p, e - p);
        if (part.empty() || part == "." || part == "..") return false;
        p = e + 1;
    }
    return true;
}

/// Runs `steps` on a fresh run over the project, with `file` holding the
/// input, and checks how the run ended and what it left.
template <class Steps>
int run_with(const char* file, const std::uint8_t* data, std::size_t size, Steps&& steps)
{
    const work_folders& work = folders();
    if (::chdir(work.empty.c_str()) != 0) finding("cannot enter " + work.empty.string());
    // The project's files, with the input in place of the one it stands for.
    memory_folder folder;
    for (const auto& [name, bytes] : project().files)
        if (name != file) folder.files.emplace_hint(folder.files.end(), name, bytes);
    folder.files.emplace(file, std::string(reinterpret_cast<const char*>(data), size));
    std::ostream console(nullptr);  // a stream without a buffer: the console is silent
    {
        run_state state(folder, console);
        run_end end = run_end::completed;  // steps that end without a stop end as a run does
        try {
            steps(state);
        } catch (const program_stop& s) {
            check_stop(s);
            if (s.exit_status != 0) end = run_end::stopped;
        }
        try {
            state.io.close_all(end);
        } catch (const program_stop& s) {
            check_stop(s);
        }
    }
    for (const auto& entry : folder.files)
        if (!inside_folder(entry.first)) finding("a file written outside the project folder: " + entry.first);
    if (!work.untouched()) finding("a file written on disk");
    if (::fchdir(work.home) != 0) finding("cannot return to the folder the target started in");
    return 0;
}

/// The project's event and watershed files as read_project reads them,
/// made once: the target of the snow-course file starts from here instead
/// of reading them anew for every input. Stops the targets when the project
/// itself does not read: every input would stop before the file it stands
/// for.
struct project_read {
    event_state ev;
    shd_header shd;
    watershed_grid grid;
};

inline const project_read& read_once()
{
    static const project_read p = [] {
        memory_folder folder = project();
        std::ostream console(nullptr);
        run_state s(folder, console);
        try {
            read_project(s);
        } catch (const program_stop& e) {
            finding("the project does not read: " + e.text);
        }
        return project_read{s.ev, s.shd, s.grid};
    }();
    return p;
}

/// Set-up before the first input: the array guard, the project, the folder.
inline void initialize()
{
    ::setenv("DPX_ARRAY_LIMIT_MB", array_limit_mb, 0);
    read_once();
    folders();
}

}  // namespace dpx::fuzz
