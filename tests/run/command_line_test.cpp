// The command line both programs read: the spellings each takes, where help
// may stand, what is a date and what stops, and the usage text the option
// table gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "recio/stops.h"
#include "run/command_line.h"

namespace dpx {
namespace {

constexpr program_kind dpx_program = program_kind::dpx;
// Short names for the tables below, where each case names the program that reads it.
constexpr program_kind report = program_kind::dpx_report;

/// The line as read, or the text of the stop it makes.
struct read_result {
    command_line line;
    std::string stop;
};

// Turns a stop into text so that one table can hold lines that run and lines that do not. An empty
// stop means the line was read; after a stop, line keeps its default values and says nothing about
// the arguments. Another kind of exception is not caught and fails the test.
read_result read(program_kind program, const std::vector<std::string>& args)
{
    read_result r;
    try {
        r.line = read_command_line(program, args);
    } catch (const program_stop& s) {
        // Checked here for every case that stops, so the tables need not list the exit status.
        EXPECT_EQ(s.exit_status, 1) << s.text;
        r.stop = s.text;
    }
    return r;
}

TEST(CommandLine, LinesThatRun)
{
    // The default choice stands both for a line without --method and for one that asks for legacy;
    // the result does not tell them apart.
    const method_choice legacy{};
    // An automatic choice still carries a method, and the comparison expects legacy in that place.
    const method_choice automatic{true, method::legacy};
    struct {
        const char* name;
        program_kind program;
        std::vector<std::string> args;
        method_choice method;
        std::vector<std::string> arguments;
        bool season = false;
        bool common_scale = false;
    } cases[] = {
        {"nothing", dpx_program, {}, legacy, {}},
        {"a date", dpx_program, {"20180301"}, legacy, {"20180301"}},
        {"a date with hyphens is no option", dpx_program, {"2018-03-01"}, legacy, {"2018-03-01"}},
        {"an empty argument keeps its place", dpx_program, {"", "x"}, legacy, {"", "x"}},
        {"method before the date", dpx_program, {"--method", "idw", "20180301"}, {false, method::idw}, {"20180301"}},
        {"method after an equals sign", dpx_program, {"20180301", "--method=KRIGING"}, {false, method::kriging},
         {"20180301"}},
        {"auto in any case", dpx_program, {"--method", "AUTO"}, automatic, {}},
        {"legacy asked for", dpx_program, {"--method", "Legacy"}, legacy, {}},
        {"the later method", dpx_program, {"--method", "mean", "--method=idw"}, {false, method::idw}, {}},
        {"report: auto after an equals sign", report, {"--method=Auto"}, automatic, {}},
        {"report: method in any case", report, {"--method", "KRIGING_elevation"},
         {false, method::kriging_elevation}, {}},
        {"report: season after its dates", report, {"20190315", "20190401", "--season"}, legacy,
         {"20190315", "20190401"}, true},
        {"report: every option", report, {"--common-scale", "--season", "--method", "mean", "20190315"},
         {false, method::mean}, {"20190315"}, true, true},
    };
    for (const auto& c : cases) {
        const read_result r = read(c.program, c.args);
        // Must come first: after a stop the line holds defaults, which would satisfy several of
        // the checks below.
        ASSERT_EQ(r.stop, "") << c.name;
        EXPECT_FALSE(r.line.help) << c.name;
        EXPECT_FALSE(r.line.version) << c.name;
        EXPECT_EQ(r.line.method_asked, c.method) << c.name << ": " << r.line.method_asked.automatic << " "
                                                      << method_name(r.line.method_asked.kind);
        // What remains once options and their values are taken out, in the order given, with empty
        // arguments kept.
        EXPECT_EQ(r.line.arguments, c.arguments) << c.name;
        EXPECT_EQ(r.line.season, c.season) << c.name;
        EXPECT_EQ(r.line.common_scale, c.common_scale) << c.name;
    }
}

TEST(CommandLine, HelpAndVersionAnywhere)
{
    // A request for help or the version outranks errors elsewhere on the line, even an unknown
    // option before it, and --method does not swallow --version as its name. Of two such requests
    // the first counts.
    struct {
        const char* name;
        program_kind program;
        std::vector<std::string> args;
        bool help;  // else version
    } cases[] = {
        {"help after a date", report, {"20190315", "--help"}, true},
        {"-h after a date", dpx_program, {"20180301", "-h"}, true},
        {"/? in dpx-report too", report, {"/?"}, true},
        {"help after an unknown option", dpx_program, {"--mehtod", "--help"}, true},
        {"help after a method that is none", report, {"--method", "krigin", "-h"}, true},
        {"version where --method wants a name", dpx_program, {"--method", "--version"}, false},
        {"the first of the two", report, {"--version", "--help"}, false},
        {"the first of the two, the other way", dpx_program, {"/?", "--version"}, true},
    };
    for (const auto& c : cases) {
        const read_result r = read(c.program, c.args);
        ASSERT_EQ(r.stop, "") << c.name;
        EXPECT_EQ(r.line.help, c.help) << c.name;
        // Exactly one of the two flags may be set, also when the line asks for both.
        EXPECT_EQ(r.line.version, !c.help) << c.name;
    }
}

TEST(CommandLine, Stops)
{
    const std::string dpx_stop = "Program aborted in dpx: ";
    // Both programs word a method's name that is none, and one that is
    // missing, alike.
    const std::string methods =
        "\" is no method; the methods: legacy, mean, idw, detrended_idw, kriging, kriging_elevation, kriging_drift, auto";
    // The cases fix which error is reported as well as its wording. With "x" before "--bogus" the
    // option is named, not the bad date, and "auto " with its blank is not trimmed into auto. In
    // the method cases the text supplies the opening quote and the wrong name, and the shared
    // ending closes the quote.
    struct {
        const char* name;
        program_kind program;
        std::vector<std::string> args;
        std::string stop;
    } cases[] = {
        {"a mistyped option the length of a date", dpx_program, {"--mehtod"},
         dpx_stop + "unknown option \"--mehtod\" (dpx --help lists them)"},
        {"report: a mistyped option", report, {"20190315", "--mehtod"},
         "dpx-report: unknown option \"--mehtod\" (dpx-report --help lists them)"},
        {"a hyphen and a date", dpx_program, {"-20180301"},
         dpx_stop + "unknown option \"-20180301\" (dpx --help lists them)"},
        {"an option of the other program", dpx_program, {"--season"},
         dpx_stop + "unknown option \"--season\" (dpx --help lists them)"},
        {"a value for an option without one", report, {"--season=yes"},
         "dpx-report: unknown option \"--season=yes\" (dpx-report --help lists them)"},
        {"an unknown option before a bad date", dpx_program, {"x", "--bogus"},
         dpx_stop + "unknown option \"--bogus\" (dpx --help lists them)"},
        {"a method that is none", dpx_program, {"20180301", "--method", "krigin"}, dpx_stop + "\"krigin" + methods},
        {"report: a method that is none", report, {"--method=krigin"}, "dpx-report: \"krigin" + methods},
        {"auto with a blank", dpx_program, {"--method", "auto "}, dpx_stop + "\"auto " + methods},
        {"no method's name", dpx_program, {"--method"}, dpx_stop + "--method needs a method's name"},
        {"an option where the name should be", dpx_program, {"--method", "--method", "idw"},
         dpx_stop + "--method needs a method's name"},
        {"an empty name", dpx_program, {"--method="}, dpx_stop + "--method needs a method's name"},
        {"report: no method's name", report, {"20190315", "--method"}, "dpx-report: --method needs a method's name"},
        {"report: an empty name", report, {"--method="}, "dpx-report: --method needs a method's name"},
        {"report: an option where the name should be", report, {"--method", "--season"},
         "dpx-report: --method needs a method's name"},
    };
    // Compares the full text, so a line that runs by mistake gives an empty string and fails.
    for (const auto& c : cases) EXPECT_EQ(read(c.program, c.args).stop, c.stop) << c.name;
}

TEST(CommandLine, UsageShowsTheTable)
{
    // Every spelling a usage text shows is one the program takes, with a
    // value where the usage shows one ("--method NAME").
    for (const option_spec& o : option_table) {
        // A row not marked as belonging to dpx is tried with dpx-report.
        const program_kind program = o.programs == taken_by::dpx ? dpx_program : report;
        std::string_view rest = o.usage;
        // Cuts the usage at each comma and blank: "-h, --help, /?" gives three spellings, each
        // read on its own. The last one has no comma after it, which empties rest and ends the
        // loop.
        while (!rest.empty()) {
            const std::size_t comma = rest.find(", ");
            const std::string_view shown = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? "" : rest.substr(comma + 2);
            const std::size_t blank = shown.find(' ');
            std::vector<std::string> args = {std::string(shown.substr(0, blank))};
            // Any value shown in a usage is filled in with idw, a name that --method accepts.
            if (blank != std::string_view::npos) args.push_back("idw");
            EXPECT_EQ(read(program, args).stop, "") << o.usage;
            // Tested for each spelling, so a row cannot show a value beside one spelling and leave
            // it off another.
            EXPECT_EQ(o.takes_value, blank != std::string_view::npos) << o.usage;
        }
        // The --method rows offer the word the parser takes for auto.
        if (o.kind == option_kind::method) {
            EXPECT_NE(o.help.find("or " + std::string(automatic_method_name) + ":"), std::string_view::npos) << o.help;
        }
    }

    // The help of an option lines up beside it, line under line; the fixed
    // paragraphs stand before and after the options.
    const std::string_view before[] = {"dpx-report: title", ""};
    const std::string_view after[] = {"", "Exit status"};
    const std::vector<std::string> report_usage = usage_lines(report, before, after);
    // Guards the fixed positions read below. The two lines of before take 0 and 1, so the first
    // option starts at 2.
    ASSERT_GT(report_usage.size(), 4u);
    EXPECT_EQ(report_usage[0], "dpx-report: title");
    EXPECT_EQ(report_usage[2], "  --season        every survey snow1\\yyyymmdd_crs.pt2 of the project (or the");
    // The continuation is indented by 18 blanks, the column where the help text of the line above
    // begins.
    EXPECT_EQ(report_usage[3], "                  dates given), distributed with one method, into snow1/season/");
    EXPECT_EQ(report_usage.back(), "Exit status");
    const std::vector<std::string> dpx_usage = usage_lines(dpx_program, {}, {});
    EXPECT_NE(std::find(dpx_usage.begin(), dpx_usage.end(), "  -h, --help, /? show this text"), dpx_usage.end());
    // The text of dpx-report leaves out /?, although HelpAndVersionAnywhere shows that it takes
    // it; dpx lists all three spellings.
    EXPECT_NE(std::find(report_usage.begin(), report_usage.end(), "  -h, --help      show this text"),
              report_usage.end());
    // The option belongs to dpx-report, and dpx stops on it as unknown, so its usage must not
    // offer it.
    for (const std::string& line : dpx_usage) EXPECT_FALSE(line.starts_with("  --season")) << line;

    // Both list every method of the method table under --method, each with
    // its description, within the width of a console.
    for (const std::vector<std::string>* usage : {&dpx_usage, &report_usage}) {
        for (const method_entry& e : method_table) {
            // Looks for a line whose first word is the method's name. The blank added to the name
            // keeps "kriging" from matching "kriging_elevation", and lines that begin with an
            // option are ruled out. Blank lines are dropped before compare, which would throw for
            // a position past the end.
            const auto listed = std::find_if(usage->begin(), usage->end(), [&](const std::string& line) {
                const std::size_t at = line.find_first_not_of(' ');
                return at != std::string::npos && line.compare(at, e.name.size() + 1, std::string(e.name) + " ") == 0 &&
                       !line.starts_with("  --");
            });
            ASSERT_NE(listed, usage->end()) << e.name;
            // Twelve characters are enough to tie the description to its name, and leave the rest
            // free to run on to another line.
            EXPECT_NE(listed->find(e.description.substr(0, 12)), std::string::npos) << *listed;
        }
        for (const std::string& line : *usage) EXPECT_LE(line.size(), usage_line_width) << line;
    }
}

}  // namespace
}  // namespace dpx
