// The command line of dpx and dpx-report: one table of the options both
// programs take, read by one parser and shown by one usage text, so the two
// programs spell every option alike and their help never drifts from what
// they accept.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interp/methods.h"

namespace dpx {

/// The program whose command line is read.
enum class program_kind { dpx, dpx_report };

/// What an option asks for.
enum class option_kind { help, version, method, season, common_scale };

/// The programs that take an option.
enum class taken_by { dpx, dpx_report, both };

/// One option as a program takes it and as its usage text shows it.
struct option_spec {
    option_kind kind;
    taken_by programs;
    /// Its spellings, the name first; the unused ones are empty.
    std::array<std::string_view, 3> spellings;
    /// Takes a value, as "--name VALUE" or "--name=VALUE".
    bool takes_value;
    /// The option as the usage text shows it ("--method NAME").
    std::string_view usage;
    /// What it does, as the usage text shows it beside `usage`: one or more
    /// lines, '\n' between them.
    std::string_view help;
};

/// Every option of both programs, in the order the usage texts list them.
/// An option both programs take but describe differently has a row for each.
extern const std::span<const option_spec> option_table;

/// The name --method takes for the method chosen by leave-one-out: one
/// method for every class (choose_methods).
inline constexpr std::string_view automatic_method_name = "auto";

/// The method a run distributes with.
struct method_choice {
    /// auto: one method for every class, chosen by leave-one-out.
    bool automatic = false;
    /// The method of every class, when not automatic.
    method kind = method::legacy;

    bool operator==(const method_choice&) const = default;
};

/// A command line, read.
struct command_line {
    /// Help or version asked for, anywhere on the line: nothing else is read
    /// and the other fields keep their defaults.
    bool help = false;
    bool version = false;
    /// --method (legacy without it).
    method_choice method_asked;
    /// dpx-report's --season and --common-scale.
    bool season = false;
    bool common_scale = false;
    /// The arguments that are no option (the dates), in their order.
    std::vector<std::string> arguments;
};

/// Reads `args` (those after the program's name) as `program` takes them.
/// The first help or version spelling, wherever it stands, answers the line:
/// only its flag is set. Otherwise every argument that starts with '-' is an
/// option, never a date; options may stand anywhere, and a later one
/// overrides an earlier one. Stops, naming the program, on an option the
/// program does not take, a method name that is none (case does not matter),
/// or --method without a name (or with an empty one).
command_line read_command_line(program_kind program, std::span<const std::string> args);

/// The usage texts' lines are at most this wide where they list things.
inline constexpr std::size_t usage_line_width = 79;

/// Adds to `lines` an entry of a usage text's list: `name` after `indent`
/// blanks, and `text` from the column `name_width` further on, wrapped at
/// usage_line_width.
void add_listed_line(std::vector<std::string>& lines, std::size_t indent, std::size_t name_width,
                     std::string_view name, std::string_view text);

/// The program's usage text, a line each: `before`, the program's options
/// from option_table, then `after`.
std::vector<std::string> usage_lines(program_kind program, std::span<const std::string_view> before,
                                     std::span<const std::string_view> after);

}  // namespace dpx
