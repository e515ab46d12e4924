// The checks the run's steps make for every program: whole runs of dpx over
// the small fixture project held in memory, with one file edited.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "small_project.h"

namespace dpx {
namespace {

// Runs the whole program against an in-memory copy of the small project and checks its exit
// status, its last console line and the files it leaves. A test takes a fresh folder, edits it
// through replace_line or directly, and only then passes it to run, which gives back a run_result.
// The folder goes by reference, so the same map that supplied the input shows afterwards what was
// written. The test of listed weights stands apart: it formats rows directly and reads them back,
// with no run.
struct run_result {
    int status;
    std::string last_line;
};

// Trailing newlines are dropped first, since otherwise the last line would come out empty. The
// caller's folder is changed by whatever the run writes.
run_result run(memory_folder& m, std::vector<std::string> args = {})
{
    std::ostringstream console;
    const int status = run_program(m, console, std::move(args));
    std::string text = console.str();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // With a single line rfind gives npos, and adding 1 wraps it to 0, so the whole text is
    // returned.
    return {status, text.substr(text.rfind('\n') + 1)};
}

// Replaces from the first match of `starting`, wherever it stands in the text, up to but not
// including the newline. An empty `with` therefore leaves a blank line rather than removing one.
// The ASSERT returns only from this helper, so the calling test goes on with the text unedited.
void replace_line(std::string& text, const std::string& starting, const std::string& with)
{
    const std::size_t at = text.find(starting);
    ASSERT_NE(at, std::string::npos) << starting;
    text.replace(at, text.find('\n', at) - at, with);
}

TEST(RunSteps, NamesLongerThanTheirSlotStop)
{
    const std::string long_name = "snow1\\tamarack_creek_snow_survey_15_march_2019_final_check_swe.r2c";  // 66
    // 6 characters of folder, 50 of name and 4 of extension: the longest name that must still be
    // accepted.
    const std::string sixty = "snow1\\" + std::string(50, 'a') + ".r2c";  // exactly 60
    ASSERT_EQ(sixty.size(), 60u);
    struct {
        const char* name;
        std::string line_start, line;
        std::vector<std::string> args;
        int status;
        std::string last_line;
    } cases[] = {
        {"long result name", ":griddedinitsnowweq", ":griddedinitsnowweq " + long_name, {}, 1,
         "Program aborted in dpx: the file name after :griddedinitsnowweq is longer than 60 characters"},
        {"long snow-course name", ":snowcoursefile", ":snowcoursefile snow1\\" + std::string(60, 'c') + ".pt2", {},
         1, "Program aborted in dpx: the file name after :snowcoursefile is longer than 60 characters"},
        {"long watershed name kept after the last slash", ":basinfilename",
         ":basinfilename \"basin/" + std::string(61, 'b') + "_shd.r2c\"", {}, 1,
         "Program aborted in dpx: the file name after :basinfilename is longer than 60 characters"},
        {"a date replaces the long names", ":griddedinitsnowweq", ":griddedinitsnowweq " + long_name,
         {"20180301"}, 0, "Normal ending"},
        {"sixty characters fit", ":griddedinitsnowweq", ":griddedinitsnowweq " + sixty, {}, 0, "Normal ending"},
    };
    for (const auto& c : cases) {
        // A new copy for each case, so that neither an edit nor a written result reaches the next
        // one.
        memory_folder m = small_project();
        replace_line(m.files["event/event.evt"], c.line_start, c.line);
        const run_result r = run(m, c.args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.last_line, c.last_line) << c.name;
        // A run that stops must not have left a result under the dated name either.
        if (c.status != 0) {
            EXPECT_EQ(m.files.count("snow1/20180301_swe.r2c"), 0u) << c.name;
            EXPECT_EQ(m.files.count("snow1/" + std::string(54, 'a')), 0u) << c.name;
        }
    }
}

TEST(RunSteps, WatershedThatGivesNoGridStops)
{
    struct {
        const char* name;
        std::string line_start, line;
        std::string last_line;
    } cases[] = {
        {"no columns", ":xCount", ":xCount 0",
         "Program aborted in dpx: the watershed file basin\\small_shd.r2c has no cells (xCount 0, yCount 4)"},
        {"rows missing", ":yCount", "#",
         "Program aborted in dpx: the watershed file basin\\small_shd.r2c has no cells (xCount 5, yCount 0)"},
        {"a header that ends before any keyword", ":FileType", ":EndHeader",
         "Program aborted in dpx: the watershed file basin\\small_shd.r2c has no cells (xCount 0, yCount 0)"},
        {"cells of no width", ":xDelta", ":xDelta 0",
         "Program aborted in dpx: the watershed file basin\\small_shd.r2c has cells of no size (xDelta or yDelta not "
         "above 0)"},
        {"cells of negative height", ":yDelta", ":yDelta -1000.0",
         "Program aborted in dpx: the watershed file basin\\small_shd.r2c has cells of no size (xDelta or yDelta not "
         "above 0)"},
        {"a grid cut short", " 0 12 0 0 0", "",
         "Program aborted in dpx: the watershed file basin\\small_shd.r2c cannot be read in attribute 1 (Rank), row 4"},
    };
    // The edits reach the header as well as the data: "#" takes the yCount line away, which reads
    // as 0 rows, and the blanked data line makes the read fail at row 4.
    for (const auto& c : cases) {
        memory_folder m = small_project();
        replace_line(m.files["basin/small_shd.r2c"], c.line_start, c.line);
        const run_result r = run(m);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.last_line, c.last_line) << c.name;
        EXPECT_EQ(m.files.count("snow1/20180301_swe.r2c"), 0u) << c.name;
    }
}

TEST(RunSteps, AMethodsWeightsAreListedApartAndWhole)
{
    // Each weight stands after a blank, and none is too wide for its field:
    // the row reads back as the weights it lists, in hundredths.
    const std::vector<std::vector<float>> rows = {
        {0.0f, 0.5f, 1.0f},          {0.07f, -0.08f, 1.01f}, {-9.99f, 99.99f}, {12.5f, -3.0f},
        {-12.5f, 0.25f},             {9.996f, -1.0f},        {-0.004f, 0.0f},  {1234.5f, -0.5f},
    };
    for (const auto& weights : rows) {
        // The layout is made from the very row it will list, so the field width may differ from
        // row to row.
        const real_rows listed{method_weight_layout(weights)};
        std::string text;
        listed.append(text, weights);
        std::istringstream back(text);
        std::string field;
        for (const float w : weights) {
            ASSERT_TRUE(back >> field) << text;
            // Half a hundredth is the most that rounding to two decimals can move a weight: 9.996
            // reads back as 10.00, off by 0.004 and one digit wider than 9.99.
            EXPECT_NEAR(std::stof(field), w, 0.005f) << text;
        }
        // Nothing may follow the last weight; two weights run together or one split in two would
        // upset the count.
        EXPECT_FALSE(back >> field) << text;
        EXPECT_EQ(text.find('*'), std::string::npos) << text;
        EXPECT_EQ(text.front(), ' ') << text;
        // a blank and five characters at least, the same for every field
        const std::size_t length = text.size() - record_end.size();
        // Equal fields make the length, without the record end, a multiple of the count: three
        // weights in fields of six take 18 characters.
        EXPECT_EQ(length % weights.size(), 0u) << text;
        EXPECT_GE(length / weights.size(), 6u) << text;
    }
}

TEST(RunSteps, AUsersJunk1IsKept)
{
    memory_folder m = small_project();
    // Planted before the run, so a run that used this name for a file of its own would overwrite
    // or remove the notes.
    m.files["junk1"] = "my notes\n";
    const run_result r = run(m);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(m.files["junk1"], "my notes\n");
    // the survey time is still formed as before
    EXPECT_NE(m.files["snow1/20180301_swe.r2c"].find(":SampleTime         2018/03/01    06:00:00"), std::string::npos);
}

}  // namespace
}  // namespace dpx
