// The command line of dpx and dpx-report.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lines/lines.h"
#include "recio/stops.h"
#include "run/command_line.h"

namespace dpx {

namespace {

// Reads the command line and builds the usage text, both from the one options table.
// read_command_line first looks for help or version anywhere, then walks the arguments, finding
// each option's row with find_option and passing method names to method_of; an unknown option or
// method ends in stop_failure. usage_lines walks the same rows through the same taken filter, so a
// new row is accepted and listed together, but a new kind also needs its case in the parser's
// switch.
constexpr std::array<std::string_view, 3> help_spellings = {"--help", "-h", "/?"};

// usage_lines breaks these help texts only at their '\n' and never wraps them, so their width is
// kept by hand: within 79 columns, dpx has 62 for the text (after 2 + 15) and dpx-report 61.
constexpr option_spec options[] = {
    {option_kind::season, taken_by::dpx_report, {"--season"}, false, "--season",
     "every survey snow1\\yyyymmdd_crs.pt2 of the project (or the\n"
     "dates given), distributed with one method, into snow1/season/\n"
     "(its files are listed below); with --method auto, the method\n"
     "of least leave-one-out error pooled over the season"},
    {option_kind::common_scale, taken_by::dpx_report, {"--common-scale"}, false, "--common-scale",
     "one colour scale for the maps of every class"},
    // The methods themselves follow the help, from the method table.
    {option_kind::method, taken_by::dpx, {"--method"}, true, "--method NAME",
     "distribute with method NAME, or auto: one method for every\n"
     "class, chosen by leave-one-out over them; legacy without\n"
     "the option. The methods:"},
    {option_kind::method, taken_by::dpx_report, {"--method"}, true, "--method NAME",
     "what the maps and swe.tif show: method NAME, or auto: one\n"
     "method for every class, chosen by leave-one-out; legacy\n"
     "(dpx's weighting) without the option; a kriging method adds\n"
     "classN_sd.png and swe_sd.tif. The methods:"},
    // Both take /? (as Windows programs do); dpx-report's usage has never
    // shown it.
    {option_kind::help, taken_by::dpx, help_spellings, false, "-h, --help, /?", "show this text"},
    {option_kind::help, taken_by::dpx_report, help_spellings, false, "-h, --help", "show this text"},
    {option_kind::version, taken_by::both, {"--version"}, false, "--version", "show the version"},
};

/// What differs between the programs around the table.
struct program_texts {
    std::string_view name;         // as the user types it
    std::string_view stop_prefix;  // what the program's stops begin with
    std::size_t usage_width;       // the options' column of the usage text; their help follows it
};

program_texts texts_of(program_kind program)
{
    if (program == program_kind::dpx) return {"dpx", "Program aborted in dpx: ", 15};
    return {"dpx-report", "dpx-report: ", 16};
}

bool taken(const option_spec& o, program_kind program)
{
    switch (o.programs) {
    case taken_by::dpx: return program == program_kind::dpx;
    case taken_by::dpx_report: return program == program_kind::dpx_report;
    case taken_by::both: return true;
    }
    return false;
}

/// The row of the option spelt `spelling` that `program` takes; none.
const option_spec* find_option(program_kind program, std::string_view spelling)
{
    for (const option_spec& o : options) {
        // --method and the help spellings have a row for each program; filtering first makes the
        // match the program's own row.
        if (!taken(o, program)) continue;
        // Unused spellings are empty, so without the first test an empty argument would match an
        // option.
        for (std::string_view s : o.spellings)
            if (!s.empty() && s == spelling) return &o;
    }
    return nullptr;
}

/// The method `name` (given after --method) chooses; stops, alike in both
/// programs, when it is empty or names none.
method_choice method_of(program_kind program, std::string_view name)
{
    const std::string prefix(texts_of(program).stop_prefix);
    // An empty name comes from "--method=" as well as from --method with no usable argument after
    // it.
    if (name.empty()) stop_failure(prefix + "--method needs a method's name");
    // The legacy here only fills the field: kind counts when automatic is false.
    if (equal_nocase(name, automatic_method_name)) return {true, method::legacy};
    if (const std::optional<method> m = method_from_name(name)) return {false, *m};
    stop_failure(prefix + "\"" + std::string(name) + "\" is no method; the methods: " + method_names() + ", " +
                 std::string(automatic_method_name));
}

}  // namespace

const std::span<const option_spec> option_table(options);

command_line read_command_line(program_kind program, std::span<const std::string> args)
{
    command_line line;
    // Help and version answer whatever else the line holds.
    for (const std::string& a : args) {
        // Whole spellings only: "--method --help" shows the help, while "--help=x" passes this
        // loop and stops below as unknown.
        const option_spec* o = find_option(program, a);
        if (o && o->kind == option_kind::help) {
            line.help = true;
            return line;
        }
        if (o && o->kind == option_kind::version) {
            line.version = true;
            return line;
        }
    }
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        const option_spec* o = find_option(program, a);
        // Stays empty unless a value is found; otherwise it views a string in args, which outlives
        // the loop.
        std::string_view value;
        if (!o && a.starts_with('-')) {
            // A mistyped option is never taken for a date.
            const std::size_t equals = a.find('=');
            if (equals != std::string::npos) {
                o = find_option(program, std::string_view(a).substr(0, equals));
                // "--method=auto" splits into "--method" and "auto". "--season=1" is refused even
                // though --season exists, because that row takes no value.
                if (o && o->takes_value)
                    value = std::string_view(a).substr(equals + 1);
                else
                    o = nullptr;
            }
            if (!o) {
                const program_texts t = texts_of(program);
                stop_failure(std::string(t.stop_prefix) + "unknown option \"" + a + "\" (" + std::string(t.name) +
                             " --help lists them)");
            }
        } else if (!o) {
            line.arguments.push_back(a);
            continue;
        } else if (o->takes_value && k + 1 < args.size() && !args[k + 1].starts_with('-')) {
            // Advancing k keeps the value from being read again as a date. A next argument
            // starting with '-' is left alone, so "--method --season" stops for want of a name
            // instead of taking the option as one.
            value = args[++k];
        }
        switch (o->kind) {
        // The last --method wins, but each name is checked as it is met, so a bad earlier one
        // still stops.
        case option_kind::method: line.method_asked = method_of(program, value); break;
        case option_kind::season: line.season = true; break;
        case option_kind::common_scale: line.common_scale = true; break;
        case option_kind::help:
        case option_kind::version: break;  // answered above
        }
    }
    return line;
}

namespace {

// Fills lines greedily, word by word. Continuation lines start at the column where the text began,
// so the name stands alone on the left.
void add_listed(std::vector<std::string>& lines, std::size_t indent, std::size_t name_width, std::string_view name,
                std::string_view text, std::size_t line_width)
{
    std::string line(indent, ' ');
    line += name;
    // The inner min keeps the unsigned subtraction from wrapping round. With indent 19 and
    // name_width 19, a 6-letter name gets 13 blanks and the text starts at column 38; a 25-letter
    // name overruns that, gets one blank, and its text starts at 45.
    line.append(std::max<std::size_t>(indent + name_width - std::min(indent + name_width, line.size()), 1), ' ');
    const std::size_t text_column = line.size();
    bool first_word = true;
    while (!text.empty()) {
        const std::size_t blank = text.find(' ');
        const std::string_view word = text.substr(0, blank);
        text.remove_prefix(blank == std::string_view::npos ? text.size() : blank + 1);
        // The first word of a line is placed even when it is too wide; otherwise a line of blanks
        // would be pushed ahead of it.
        if (!first_word && line.size() + 1 + word.size() > line_width) {
            lines.push_back(std::move(line));
            line.assign(text_column, ' ');
            first_word = true;
        }
        if (!first_word) line += ' ';
        line += word;
        first_word = false;
    }
    // The last line is still pending here; with an empty text it is the name alone.
    lines.push_back(std::move(line));
}

}  // namespace

void add_listed_line(std::vector<std::string>& lines, std::size_t indent, std::size_t name_width,
                     std::string_view name, std::string_view text)
{
    add_listed(lines, indent, name_width, name, text, usage_line_width);
}

std::vector<std::string> usage_lines(program_kind program, std::span<const std::string_view> before,
                                     std::span<const std::string_view> after)
{
    const std::size_t width = texts_of(program).usage_width;
    std::vector<std::string> lines(before.begin(), before.end());
    for (const option_spec& o : options) {
        if (!taken(o, program)) continue;
        std::string line = "  " + std::string(o.usage);
        // Same padding as in add_listed: for dpx, "--method NAME" (13) gets 2 blanks and "-h,
        // --help, /?" (14) gets 1, so both help texts start at column 17.
        line.append(std::max<std::size_t>(width - std::min(width, o.usage.size()), 1), ' ');
        std::string_view help = o.help;
        for (;;) {
            const std::size_t end = help.find('\n');
            line += help.substr(0, end);
            lines.push_back(std::move(line));
            // Tested after the push, so the piece behind the last '\n', or a help without one, is
            // still listed.
            if (end == std::string_view::npos) break;
            help.remove_prefix(end + 1);
            line.assign(2 + width, ' ');
        }
        // The methods come straight after the option's help, which ends in "The methods:". Their
        // names sit 2 columns inside the help text; for dpx the descriptions start at 19 + 19 = 38
        // and wrap within the remaining 41.
        if (o.kind == option_kind::method)
            for (const method_entry& e : method_table)
                add_listed(lines, 2 + width + 2, 19, e.name,
                           std::string(e.description) + (e.needs_elevation ? " (needs the watershed's Elev)" : ""),
                           usage_line_width);
    }
    lines.insert(lines.end(), after.begin(), after.end());
    return lines;
}

}  // namespace dpx
