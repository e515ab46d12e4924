// One dpx at a time in a project folder, and what a killed run leaves.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "driver/driver.h"
#include "test_folder.h"

namespace dpx {
namespace {

namespace fs = std::filesystem;

const fs::path small_project = fs::path(DPX_SOURCE_DIR) / "tests/driver/fixtures/small";

/// Every file under `top` with its content.
std::map<std::string, std::string> files_of(const fs::path& top)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(top)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        files[fs::relative(e.path(), top).generic_string()] = text.str();
    }
    return files;
}

struct run_result {
    int status;
    std::string console;
};

run_result run_dpx(const fs::path& folder)
{
    std::ostringstream console;
    const int status = run_program(folder, console, {});
    return {status, console.str()};
}

/// A child process that takes the lock of `folder` and waits to be killed;
/// returns once it holds the lock.
pid_t child_holding_lock(const fs::path& folder)
{
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        file_lock lock;
        long long holder = 0;
        const bool taken = lock.try_take(folder / project_lock_file, holder) == file_lock::outcome::taken;
        const char c = taken ? 'y' : 'n';
        if (::write(ready[1], &c, 1) != 1 || !taken) std::_Exit(1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 'n';
    const bool taken = ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
    return taken ? pid : -1;
}

TEST(OneRunAtATime, ASecondRunStopsAndWritesNothing)
{
    test_folder dir;
    fs::copy(small_project, dir.path(), fs::copy_options::recursive);
    const pid_t child = child_holding_lock(dir.path());
    ASSERT_GT(child, 0);
    const auto before = files_of(dir.path());

    const run_result second = run_dpx(dir.path());
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.console, "Program aborted in dpx: another dpx is running in this folder (process " +
                                  std::to_string(child) + "); wait for it to finish\n");
    EXPECT_EQ(files_of(dir.path()), before);

    // A lock in this process is refused as well: the lock belongs to the
    // open file, not to the process.
    {
        file_lock mine;
        long long holder = 0;
        EXPECT_EQ(mine.try_take(dir.path() / project_lock_file, holder), file_lock::outcome::held);
        EXPECT_EQ(holder, child);
    }

    // The system lets the lock go when its holder dies.
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const run_result after = run_dpx(dir.path());
    EXPECT_EQ(after.status, 0) << after.console;
    EXPECT_TRUE(after.console.ends_with("Normal ending\n")) << after.console;
    EXPECT_TRUE(fs::exists(dir.path() / "snow1/20180301_swe.r2c"));
}

TEST(OneRunAtATime, TemporariesOfEndedProcessesAreRemoved)
{
    test_folder dir;
    fs::copy(small_project, dir.path(), fs::copy_options::recursive);
    // A process that has ended, and one that runs (this test's parent).
    const pid_t ended = ::fork();
    if (ended == 0) std::_Exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const std::string dead = ".20180301_swe.r2c.tmp-" + std::to_string(ended);
    const std::string dead_other = ".20180215_swe.r2c.tmp-" + std::to_string(ended);
    const std::string live = ".20180215_swe.r2c.tmp-" + std::to_string(::getppid());
    const std::string not_ours = ".notes.tmp-draft";
    for (const std::string& name : {dead, dead_other, live, not_ours}) dir.write("snow1/" + name, "part of a grid");

    const run_result r = run_dpx(dir.path());
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_FALSE(fs::exists(dir.path() / "snow1" / dead));
    EXPECT_FALSE(fs::exists(dir.path() / "snow1" / dead_other));
    EXPECT_TRUE(fs::exists(dir.path() / "snow1" / live));
    EXPECT_TRUE(fs::exists(dir.path() / "snow1" / not_ours));
}

}  // namespace
}  // namespace dpx
