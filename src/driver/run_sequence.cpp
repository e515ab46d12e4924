// The program's entry and the fixed order of a run.
#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "driver/driver.h"
#include "common/file_numbers.h"

namespace dpx {

namespace {

// Block letters, seven rows each, drawn with the letter itself.
constexpr std::array<std::string_view, 7> glyph_t = {"ttttttt", "   t   ", "   t   ", "   t   ",
                                                     "   t   ", "   t   ", "   t   "};
constexpr std::array<std::string_view, 7> glyph_a = {"  aaa  ", " a   a ", "a     a", "aaaaaaa",
                                                     "a     a", "a     a", "a     a"};
constexpr std::array<std::string_view, 7> glyph_l = {"l      ", "l      ", "l      ", "l      ",
                                                     "l      ", "l      ", "lllllll"};
constexpr std::array<std::string_view, 7> glyph_v = {"v     v", "v     v", "v     v", " v   v ",
                                                     " v   v ", "  v v  ", "   v   "};
constexpr std::array<std::string_view, 7> glyph_i = {"iiiiiii", "   i   ", "   i   ", "   i   ",
                                                     "   i   ", "   i   ", "iiiiiii"};
constexpr std::array<std::string_view, 7> glyph_r = {"rrrrrr ", "r     r", "r     r", "rrrrrr ",
                                                     "r   r  ", "r    r ", "r     r"};
constexpr std::array<std::string_view, 7> glyph_e = {"eeeeeee", "e      ", "e      ", "eeeeee ",
                                                     "e      ", "e      ", "eeeeeee"};
constexpr std::array<std::string_view, 7> glyph_n = {"n     n", "nn    n", "n n   n", "n  n  n",
                                                     "n   n n", "n    nn", "n     n"};

// Eight rows each, capitals.
constexpr std::array<std::string_view, 8> glyph_d = {"DDDDDDD   ", "DD    DD  ", "DD     DD ", "DD     DD ",
                                                     "DD     DD ", "DD     DD ", "DD    DD  ", "DDDDDDD   "};
constexpr std::array<std::string_view, 8> glyph_p = {"PPPPPPPP  ", "PP     PP ", "PP     PP ", "PPPPPPPP  ",
                                                     "PP        ", "PP        ", "PP        ", "PP        "};
constexpr std::array<std::string_view, 8> glyph_x = {"XX     XX ", " XX   XX  ", "  XX XX   ", "   XXX    ",
                                                     "   XXX    ", "  XX XX   ", " XX   XX  ", "XX     XX "};

// A boxed line: an asterisk, `inner` columns and an asterisk, the text
// centred.
std::string boxed(std::string_view text, std::size_t inner)
{
    std::string line(inner + 2, ' ');
    line.front() = '*';
    line.back() = '*';
    const std::size_t start = 1 + (inner > text.size() ? (inner - text.size()) / 2 : 0);
    text.substr(0, inner).copy(line.data() + start, std::min(inner, text.size()));
    return line;
}

// One row of block letters: the glyphs' rows side by side, `gap` blanks apart.
template <std::size_t rows, std::size_t count>
std::string letters_row(const std::array<const std::array<std::string_view, rows>*, count>& word, std::size_t row,
                        std::size_t gap)
{
    std::string letters;
    for (std::size_t k = 0; k < count; ++k) {
        if (k) letters.append(gap, ' ');
        letters += (*word[k])[row];
    }
    return letters;
}

void write_banners(io_system& io)
{
    static const layout banner_layout("(1x,a)");
    const std::string stars77(77, '*');
    io.write(console_records_unit, banner_layout, {stars77});
    io.write(console_records_unit, banner_layout, {boxed("", 75)});
    const std::array<const std::array<std::string_view, 7>*, 8> word = {&glyph_t, &glyph_a, &glyph_l, &glyph_v,
                                                                        &glyph_i, &glyph_r, &glyph_e, &glyph_n};
    for (std::size_t row = 0; row < 7; ++row) io.write(console_records_unit, banner_layout, {boxed(letters_row(word, row, 2), 75)});
    io.write(console_records_unit, banner_layout, {boxed("", 75)});
    io.write(console_records_unit, banner_layout, {stars77});

    const std::string stars56(56, '*');
    io.print({stars56});
    io.print({boxed("", 54)});
    const std::array<const std::array<std::string_view, 8>*, 3> name = {&glyph_d, &glyph_p, &glyph_x};
    for (std::size_t row = 0; row < 8; ++row) io.print({boxed(letters_row(name, row, 4), 54)});
    io.print({boxed("", 54)});
    io.print({"*           Version 3       Nov. 26, 2018              *"});
    io.print({boxed("Snow-course distribution to the watershed grid", 54)});
    io.print({boxed("", 54)});
    io.print({stars56});
    io.print({});
}

// dpx's usage text around its options (command_line.h lists them).
constexpr std::string_view usage_before_options[] = {
    "dpx: distributes the snow water equivalent of a snow survey over the watershed grid.",
    "",
    "Usage: dpx [yyyymmdd]",
    "       dpx [yyyymmdd] --method NAME",
    "",
    "Run it in the watershed project folder. It reads",
    "  event\\event.evt                  the event file: file names and run date",
    "  the :basinfilename file          the watershed grid (r2c)",
    "  the :snowcoursefile file         the snow-course stations (pt2),",
    "                                   or snow1\\yyyymmdd_crs.pt2 with a date",
    "and writes",
    "  the :griddedinitsnowweq file     the result grid (r2c), one block per class,",
    "                                   or snow1\\yyyymmdd_swe.r2c with a date",
    "  snow_course_locations.xyz        station coordinates, numbers and names",
    "  dpx_info.txt                     what was read, station cells and weights",
    "  weight.chk                       (empty)",
    "  fort.98                          diagnostic records",
    "  .dpx.lock                        (hidden) keeps a second dpx from running",
    "                                   in the folder at the same time",
    "",
    "Exit status: 0 after \"Normal ending\", 1 after any other stop.",
    "",
};

// Help (-h, --help, or /? as Windows programs take it) and --version, asked
// anywhere on the line, answer before anything else is written; an option
// dpx does not take, or a method that is none, stops before anything is
// written.
command_line take_command_line(io_system& io, std::span<const std::string> args)
{
    const command_line line = read_command_line(program_kind::dpx, args);
    static const layout plain("(a)");
    if (line.help) {
        for (const std::string& text : usage_lines(program_kind::dpx, usage_before_options, {}))
            io.write(console_records_unit, plain, {text});
        stop_silently();
    }
    if (line.version) {
        io.write(console_records_unit, plain, {"dpx " + std::string(program_version)});
        stop_silently();
    }
    return line;
}

// The date argument: the first argument that is no option, echoed as it
// always was (its first 8 characters and its length).
void read_date_argument(run_state& s, const std::vector<std::string>& arguments)
{
    const std::string given = arguments.empty() ? std::string() : arguments[0];
    const int length = static_cast<int>(given.size());
    s.date_argument = fixed_text(given, 8);
    s.io.print({s.date_argument, length});
    // An empty argument (a script's unset variable) is no date either.
    if (!arguments.empty() && length != 8) {
        // Anything but a date would silently distribute the event file's
        // survey instead of the one asked for.
        stop("Program aborted in dpx: the argument \"" + given + "\" is not a date yyyymmdd");
    }
    // A second argument is no part of any run: a survey asked for as two
    // dates, or a name with a blank, must not go unseen.
    if (arguments.size() > 1)
        stop("Program aborted in dpx: the argument \"" + arguments[1] + "\" is one too many; usage: dpx [yyyymmdd]");
    if (length != 8) {
        s.name_from_argument = false;
        return;
    }
    use_survey_date(s, s.date_argument);
    s.io.print({s.pt2_name, " ", s.r2c_name});
}

void write_closing_text(run_state& s)
{
    io_system& io = s.io;
    io.print({});
    io.print({"DISCLAIMER"});
    io.print({"This program is distributed in the hope that it will be useful,"});
    io.print({"but without any warranty, express or implied, including the"});
    io.print({"warranties of merchantability and fitness for a particular"});
    io.print({"purpose. The authors accept no liability for any damage or loss"});
    io.print({"that may follow from its use, and do not warrant that the"});
    io.print({"results are free of errors or suited to any decision taken on"});
    io.print({"them. Check every result before you rely on it."});
    io.print({});
    io.print({"This material is provided as is. The entire risk as to its"});
    io.print({"quality and performance lies with the user."});
    io.print({});
    io.print({});
    io.print({"NOTE:"});
    io.print({"Open ", std::string_view(s.ev.fln(result_slot)).substr(0, 60)});
    // "waterhsed": the system's own text, kept as written
    io.print({"in Green Kenue and check that all grids in the waterhsed"});
    io.print({"have values. If areas are not covered, increase the "});
    io.print({"radius of influence."});
    io.print({});
}

// dpx's records around the reading: the information file opened first, the
// readers' echoes in it, the result file's name checked, and the console
// lines between the steps.
class dpx_reading final : public reading_observer {
public:
    void reached(run_state& s, reading_point point) override
    {
        io_system& io = s.io;
        const file_name_table& fln = s.ev.fln;
        switch (point) {
        case reading_point::started:
            open_information_file(s);
            break;
        case reading_point::event_file_read:
            check_result_name(s);
            io.remove_stale_temporaries(fln(result_slot));
            io.print({});
            io.print({"An ENSIM compatible r2c file will be created"});
            io.print({});
            // "read he grid": the system's own text, kept as written
            io.print({"DPX.EXE requires a bsnm.shd file to read he grid"});
            io.print({"dimensions. The snow1\\yyyymmdd_swe.r2c file"});
            io.print({"will have the same dimensions as the watershed"});
            io.print({"file."});
            io.print({});
            break;
        case reading_point::watershed_file_next:
            io.print({});
            io.print({"Gone to read ", std::string_view(fln(watershed_slot)).substr(0, 60)});
            io.print({"with read_shd_ef"});
            io.print({});
            break;
        case reading_point::watershed_file_read:
            io.print({"Finished reading ", std::string_view(fln(watershed_slot)).substr(0, 50)});
            io.print({"# classes =", s.grid.classcount});
            io.print({});
            break;
        case reading_point::snow_course_file_next:
            create_result_array(s);
            // "diagmostic": the system's own text, kept as written
            io.print({"Please look in dpx_info.txt for diagmostic information"});
            io.print({});
            break;
        }
    }
    file_echo echo(run_state& s) override { return file_echo(s.io); }
};

// Two runs in one project folder would write the same files at once, the
// information file two runs interleaved: a second one stops before it
// writes anything. The lock file stays in the folder, holding the id of the
// process that last took it; the system lets the lock go when the run ends,
// however it ends.
void lock_project_folder(io_system& io)
{
    long long holder = 0;
    if (io.lock_work_folder(project_lock_file, holder)) return;
    const std::string which = holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string();
    stop("Program aborted in dpx: another dpx is running in this folder" + which + "; wait for it to finish");
}

}  // namespace

void read_project_as_dpx(run_state& s, project_file first)
{
    dpx_reading reading;
    read_project(s, &reading, first);
}

void run_sequence(run_state& s, std::span<const std::string> args)
{
    io_system& io = s.io;

    const command_line line = take_command_line(io, args);
    s.method_asked = line.method_asked;
    lock_project_folder(io);
    write_banners(io);
    read_date_argument(s, line.arguments);

    read_project_as_dpx(s);
    distribute_classes(s);

    write_closing_text(s);
    stop("Normal ending");
}

namespace {

int run_to_stop(run_state& state, std::ostream& console, std::span<const std::string> args)
{
    std::string text;
    int status = 1;
    try {
        run_sequence(state, args);
    } catch (const program_stop& s) {
        text = s.text;
        status = s.exit_status;
    } catch (const std::exception& e) {
        // Nothing below the entry should end this way; say what happened
        // rather than abort.
        text = std::string("dpx: unexpected failure: ") + e.what();
        status = 1;
    }
    // Files are written out before the stop text is shown; records that
    // could not be written make the run a failure, said last.
    std::string lost;
    try {
        state.io.close_all(status == 0 ? run_end::completed : run_end::stopped);
    } catch (const program_stop& s) {
        lost = s.text;
        status = 1;
    }
    if (!text.empty()) console << text << '\n';
    if (!lost.empty()) console << lost << '\n';
    console.flush();
    return status;
}

/// A run over the files of `where` (a folder, or a memory folder).
template <class files>
int run_in(files& where, std::ostream& console, const std::vector<std::string>& args)
{
    run_state state(where, console);
    return run_to_stop(state, console, args);
}

}  // namespace

int run_program(const std::filesystem::path& work_dir, std::ostream& console, std::vector<std::string> args)
{
    return run_in(work_dir, console, args);
}

int run_program(memory_folder& folder, std::ostream& console, std::vector<std::string> args)
{
    return run_in(folder, console, args);
}

}  // namespace dpx
