// The report folder: what runs killed on the way leave, and a folder being
// built by a run that still goes on.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "report/report_folder.h"
#include "test_folder.h"

namespace dpx {
namespace {

namespace fs = std::filesystem;

/// The id of a process that has ended.
long long ended_process()
{
    const pid_t pid = ::fork();
    if (pid == 0) std::_Exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST(ReportFolder, WhatKilledRunsLeftIsPutRight)
{
    const std::string own = "snow1/R.partial-" + std::to_string(::getpid());
    const std::string ended = "snow1/R.partial-" + std::to_string(ended_process());
    const std::string running = "snow1/R.partial-" + std::to_string(::getppid());
    const struct {
        const char* left;  // what the killed run left
        bool report;       // a report in place
        bool earlier;      // one set aside, FOLDER.earlier
        const char* kept;  // the report that stays in place
    } cases[] = {
        {"killed between the two renames", false, true, "earlier"},
        {"killed after both renames", true, true, "new"},
        {"killed while building", true, false, "new"},
    };
    for (const auto& c : cases) {
        test_folder dir;
        if (c.report) dir.write("snow1/R/report.txt", "new");
        if (c.earlier) dir.write("snow1/R.earlier/report.txt", "earlier");
        dir.write(ended + "/report.txt", "part");
        dir.write(running + "/report.txt", "part");
        std::ostringstream con;
        io_system io(dir.path(), con);
        {
            report_folder folder(io, "snow1\\R");
            EXPECT_EQ(dir.read("snow1/R/report.txt"), c.kept) << c.left;
            EXPECT_FALSE(fs::exists(dir.path() / "snow1/R.earlier")) << c.left;
            EXPECT_FALSE(fs::exists(dir.path() / ended)) << c.left;
            // Another run builds its report there: not this one's to touch.
            EXPECT_EQ(dir.read(running + "/report.txt"), "part") << c.left;
            EXPECT_TRUE(fs::is_directory(dir.path() / own)) << c.left;
        }
        // A run that does not finish leaves the report in place as it was.
        EXPECT_EQ(dir.read("snow1/R/report.txt"), c.kept) << c.left;
        EXPECT_FALSE(fs::exists(dir.path() / own)) << c.left;

        // One that finishes puts its whole folder in place.
        report_folder folder(io, "snow1\\R");
        std::ofstream(folder.host_path("summary.csv")) << "mine";
        folder.commit();
        EXPECT_EQ(dir.read("snow1/R/summary.csv"), "mine") << c.left;
        EXPECT_FALSE(fs::exists(dir.path() / "snow1/R/report.txt")) << c.left;
        for (const std::string& gone : {std::string("snow1/R.earlier"), own})
            EXPECT_FALSE(fs::exists(dir.path() / gone)) << c.left << ": " << gone;
        EXPECT_TRUE(fs::exists(dir.path() / running)) << c.left;
    }
}

}  // namespace
}  // namespace dpx
