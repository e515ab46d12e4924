// Reading a project: every program reads it with read_project, which writes
// no file (dpx writes its echoes through its observer; the end-to-end cases
// hold what dpx writes).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "run/run.h"
#include "small_project.h"

namespace dpx {
namespace {

// Notes the points the reading passes; asks for no echo.
class point_log final : public reading_observer {
public:
    void reached(run_state&, reading_point point) override { points.push_back(point); }
    file_echo echo(run_state&) override { return {}; }
    std::vector<reading_point> points;
};

TEST(ReadProject, WritesNoFileWhereverItStops)
{
    using enum reading_point;
    const std::vector<reading_point> every = {started, event_file_read, watershed_file_next, watershed_file_read,
                                              snow_course_file_next};
    // Each case stops after dpx would have echoed something: the event
    // file's title and fort.98's parsing error, the snow-course file's name.
    struct {
        const char* name;
        std::string event_line;  // added to the event file
        std::string date;        // a survey date given, when not empty
        std::optional<std::string> stop;
        std::vector<reading_point> points;
    } cases[] = {
        {"the whole project", "", "", std::nullopt, every},
        {"an event keyword without its value", ":intsoilmoisture\n", "", " Stopped in read_evt @ 577", {started}},
        {"a watershed file that is not r2c", ":basinfilename basin\\small_shd.shd\n", "",
         "Program aborted in dpx @ 664", {started, event_file_read}},
        {"a survey date without its snow-course file", "", "20190101", "Program aborted in dpx @ 94", every},
    };
    for (const auto& c : cases) {
        memory_folder m = small_project();
        m.files["event/event.evt"] += c.event_line;
        const memory_folder before = m;
        std::ostringstream console;
        point_log log;
        std::optional<std::string> stopped;
        {
            run_state s(m, console);
            if (!c.date.empty()) use_survey_date(s, c.date);
            try {
                read_project(s, &log);
            } catch (const program_stop& e) {
                stopped = e.text;
            }
            s.io.close_all(stopped ? run_end::stopped : run_end::completed);
            if (!stopped) {
                // the project as read, each station in its cell
                EXPECT_EQ(s.grid.xcount, 5) << c.name;
                EXPECT_EQ(s.grid.ycount, 4) << c.name;
                ASSERT_EQ(s.stations.ng, 3) << c.name;
                EXPECT_EQ(s.stations.sta_col, (std::vector<float>{1.0f, 5.0f, 3.5f})) << c.name;
                EXPECT_EQ(s.stations.sta_row, (std::vector<float>{1.0f, 4.0f, 2.0f})) << c.name;
            }
        }
        EXPECT_EQ(stopped, c.stop) << c.name;
        EXPECT_EQ(log.points, c.points) << c.name;
        EXPECT_EQ(m.files, before.files) << c.name;
    }
}

}  // namespace
}  // namespace dpx
