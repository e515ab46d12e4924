// The command line: help asked for the Windows way, and arguments beyond
// the date, in runs over a copy of the small project held in memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace dpx {
namespace {

const std::filesystem::path small_project = std::filesystem::path(DPX_SOURCE_DIR) / "tests/driver/fixtures/small";

// Reads the project afresh at each call, so no run sees what another wrote. The files are read as
// binary to keep their line ends, and the keys are relative paths with forward slashes, as in
// "snow1/20180301_swe.r2c".
memory_folder small_folder()
{
    memory_folder folder;
    for (const auto& e : std::filesystem::recursive_directory_iterator(small_project)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        folder.files[std::filesystem::relative(e.path(), small_project).generic_string()] = text.str();
    }
    return folder;
}

// The folder is the one the program ran in, so after a run it holds the inputs together with what
// was written.
struct run_result {
    int status;
    std::string console;
    memory_folder folder;
};

run_result run(std::vector<std::string> args)
{
    run_result r{0, {}, small_folder()};
    std::ostringstream console;
    r.status = run_program(r.folder, console, std::move(args));
    r.console = console.str();
    return r;
}

// Leaves out one line end at the close of the text, then takes what follows the line end before
// it: "a\nb\n" gives "b". Text without an earlier line end is returned whole. The test for end ==
// 0 keeps end - 1 from wrapping round on an empty text.
std::string last_line(const std::string& text)
{
    const std::size_t end = text.ends_with('\n') ? text.size() - 1 : text.size();
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

TEST(Arguments, SlashQuestionMarkIsHelp)
{
    const run_result help = run({"--help"});
    const run_result slash = run({"/?"});
    EXPECT_EQ(slash.status, 0);
    EXPECT_EQ(slash.console, help.console);
    EXPECT_NE(slash.console.find("Usage: dpx [yyyymmdd]\n"), std::string::npos) << slash.console;
    EXPECT_NE(slash.console.find("  -h, --help, /? show this text\n"), std::string::npos) << slash.console;
    // The files are compared with a fresh copy of the project, so help must neither add nor change
    // one.
    EXPECT_EQ(slash.folder.files, small_folder().files);
}

// The cases fix which complaint wins. Help is honoured before or after other arguments; then the
// first argument must be a date, so "2018-03-01" is named even with "x" behind it; then the second
// is one too many, so of three arguments "a" is named and not "b".
TEST(Arguments, OneArgumentAtMost)
{
    const std::string aborted = "Program aborted in dpx: the argument \"";
    struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string last_line;
    } cases[] = {
        {"two dates", {"20180301", "20180302"}, 1, aborted + "20180302\" is one too many; usage: dpx [yyyymmdd]"},
        {"a name split at a blank", {"20180301", "my survey"}, 1,
         aborted + "my survey\" is one too many; usage: dpx [yyyymmdd]"},
        {"an empty argument", {""}, 1, aborted + "\" is not a date yyyymmdd"},
        {"an empty argument before a word", {"", "x"}, 1, aborted + "\" is not a date yyyymmdd"},
        {"an empty argument after the date", {"20180301", ""}, 1,
         aborted + "\" is one too many; usage: dpx [yyyymmdd]"},
        {"three", {"20180301", "a", "b"}, 1, aborted + "a\" is one too many; usage: dpx [yyyymmdd]"},
        {"no date comes first", {"2018-03-01", "x"}, 1, aborted + "2018-03-01\" is not a date yyyymmdd"},
        {"help whatever follows", {"/?", "x"}, 0, "  --version      show the version"},
        {"help after the date", {"20180301", "-h"}, 0, "  --version      show the version"},
        {"the date alone", {"20180301"}, 0, "Normal ending"},
    };
    for (const auto& c : cases) {
        const run_result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(last_line(r.console), c.last_line) << c.name << "\n" << r.console;
        // a stop comes before any file is made
        const bool runs = c.last_line == "Normal ending";
        // The exit status cannot tell whether files are due, since help also ends with 0 and must
        // write none; the last line "Normal ending" can.
        EXPECT_EQ(r.folder.files.count("dpx_info.txt"), runs ? 1u : 0u) << c.name;
        EXPECT_EQ(r.folder.files.count("snow1/20180301_swe.r2c"), runs ? 1u : 0u) << c.name;
    }
}

TEST(Arguments, MethodOption)
{
    const std::string unknown = "Program aborted in dpx: \"krigin\" is no method; the methods: legacy, mean, idw, "
                                "detrended_idw, kriging, kriging_elevation, kriging_drift, auto";
    // The run without the option is the measure for the checks after the loop: it must not mention
    // methods, and legacy must give the same console and information file.
    const run_result plain = run({"20180301"});
    struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string last_line;
        std::string method_line;  // of class 2 on the console; none when empty
    } cases[] = {
        {"unknown name", {"--method", "krigin"}, 1, unknown, ""},
        {"unknown name after a date", {"20180301", "--method", "krigin"}, 1, unknown, ""},
        {"no name", {"--method"}, 1, "Program aborted in dpx: --method needs a method's name", ""},
        {"an elevation method without Elev", {"--method", "detrended_idw"}, 1,
         "Program aborted in dpx: the method detrended_idw needs the cells' elevations, and the watershed file "
         "basin\\small_shd.r2c has no Elev attribute",
         ""},
        {"before the date", {"--method", "idw", "20180301"}, 0, "Normal ending", " method for class  2: idw"},
        {"after the date, in other case", {"20180301", "--method=KRIGING"}, 0, "Normal ending",
         " method for class  2: kriging"},
        {"auto", {"20180301", "--method", "auto"}, 0, "Normal ending", " method for class  2: "},
    };
    // The option is taken before or after the date, with a blank or "=", and in upper or lower
    // case. For auto the expected line stops before the method's name, so the test does not depend
    // on which one is chosen.
    for (const auto& c : cases) {
        const run_result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(last_line(r.console), c.last_line) << c.name << "\n" << r.console;
        // a name that is no method, or none, stops before any file is made
        if (r.console.find("is no method") != std::string::npos ||
            r.console.find("needs a method's name") != std::string::npos) {
            // The case without Elev is not compared here: its message names an attribute lacking
            // in the watershed file, so that stop can come only after the file has been read.
            EXPECT_EQ(r.folder.files, small_folder().files) << c.name;
        }
        // The cases that stop have no method line and no result to look at. For the others, at()
        // throws and so fails the test if the result was not written.
        if (c.method_line.empty()) continue;
        EXPECT_NE(r.console.find(c.method_line), std::string::npos) << c.name << "\n" << r.console;
        const std::string result = r.folder.files.at("snow1/20180301_swe.r2c");
        EXPECT_NE(result.find("# methods by class: 1 "), std::string::npos) << c.name << "\n" << result;
    }
    EXPECT_EQ(plain.console.find("method"), std::string::npos);
    EXPECT_EQ(plain.folder.files.at("snow1/20180301_swe.r2c").find("# methods"), std::string::npos);
    // legacy asked for is the run without the option, byte for byte (but
    // for the time in the result's header)
    const run_result legacy = run({"--method", "Legacy", "20180301"});
    EXPECT_EQ(legacy.console, plain.console);
    EXPECT_EQ(legacy.folder.files.at("dpx_info.txt"), plain.folder.files.at("dpx_info.txt"));
}

}  // namespace
}  // namespace dpx
