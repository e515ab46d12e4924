// The event file reader: keyword lines into the event record, the list of
// chained events, the file slots into fln, and the checks that follow.
#include <algorithm>
#include <string>

#include "event/event.h"
#include "lines/lines.h"
#include "common/file_numbers.h"

namespace dpx {

namespace {

constexpr std::size_t chained_name_length = 256;

/// Keywords whose line must carry a value.
bool is_strict(std::string_view keyword)
{
    static constexpr std::string_view strict[] = {
        ":intsoilmoisture",   ":kenueflg",           ":netcdfoutflg",          ":griddedmodelfile",
        ":climatenormalsdiff", ":griddeddailydifference", ":pointhourlyprecip", ":pointdailyprecip",
        ":griddedhourlyprecip", ":griddeddailyprecip",
    };
    return std::find(std::begin(strict), std::end(strict), keyword) != std::end(strict);
}

[[noreturn]] void missing_file(io_system& io, const std::string& name)
{
    io.print({"Attempting to open the file ", std::string_view(name).substr(0, 40)});
    io.print({"but it is not found (in this location)"});
    io.print({"in read_evt @ 188  unit=", event_unit});
    // "Possibel": the system's own text, kept as written
    io.print({"Possibel cause: Not in proper working directory"});
    io.print({});
    stop(" program terminated in rdevt");
}

[[noreturn]] void open_failed(io_system& io, const file_echo& echo, const std::string& name, int status)
{
    static const layout error_opening("(' error opening unit 99, file name= ',a30)");
    echo.write(event_open_error_unit, error_opening, {name});
    echo.write(info_unit, error_opening, {name});
    io.print({"iostat= ", status});
    io.print({});
    stop(" program terminated in rdevt");
}

[[noreturn]] void missing_value(io_system& io, const file_echo& echo, std::string_view file_name,
                                std::string_view line_text)
{
    static const layout two_texts("(2a)");
    const std::string_view name = trim_right(file_name);
    const std::string_view line = trim_right(line_text);
    echo.write(message_unit, two_texts, {"ERROR parsing ", name});
    echo.write(message_unit, two_texts, {"   in line: ", line});
    echo.write_free(message_unit, {"Error: Stopped in read_evt @ 577"});
    io.write(console_records_unit, two_texts, {"ERROR parsing ", name});
    io.write(console_records_unit, two_texts, {"   in line: ", line});
    stop(" Stopped in read_evt @ 577");
}

[[noreturn]] void chained_list_short(io_system& io, int n)
{
    io.print({"Error reading file no ", n, " in rdevt"});
    io.print({"possible cause: number of files listed "});
    io.print({"in the event file is shorter"});
    io.print({"than the specified ", n});
    io.print({});
    // "abortedin": the system's own text, kept as written
    stop("Program abortedin rdevt @ 460");
}

constexpr std::string_view chained_allocation_failure = "Warning: error with allocation of event_fln in read_evt";

/// A table of entries 1 … count + 1 must fit in the memory the machine can
/// give; it is made no larger than the names read need.
void check_room(int count)
{
    const std::size_t needed = static_cast<std::size_t>(count) + 2;  // entry 0 unused
    // each entry takes its characters too once a name is read into it
    if (!array_fits(needed, sizeof(std::string) + chained_name_length)) stop(chained_allocation_failure);
}

/// Stores `name` as entry `j` of `names`, growing the table when it is
/// shorter; it grows by doubling, up to entry `last`.
void store_name(std::vector<std::string>& names, std::size_t j, std::size_t last, const std::string& name)
{
    if (names.size() <= j) {
        const std::size_t size = std::min(std::max(j + 1, 2 * names.size()), last + 1);
        if (!try_resize(names, size)) stop(chained_allocation_failure);
    }
    names[j] = name;
}

/// The chained-event list that follows a ":noeventstofollow" line. The
/// table grows as names are read, so a count far beyond the names the file
/// holds costs nothing.
void read_chained_events(io_system& io, const file_echo& echo, event_state& ev)
{
    static const layout name_layout("(a30)");

    // The record after the count line is passed over, whatever it holds.
    std::string separator(1, ' ');
    io.read_free(event_unit, {separator});

    const int n = ev.event.noeventstofollow;
    if (n < 1) return;
    check_room(n);
    const std::size_t last = static_cast<std::size_t>(n) + 1;
    std::string name(chained_name_length, ' ');
    for (std::size_t j = 2; j <= last; ++j) {
        if (io.read(event_unit, name_layout, {name}, on_fail::report) != io_ok) chained_list_short(io, n);
        store_name(ev.event_fln, j, last, name);
        echo.write(info_unit, name_layout, {name});
    }
}

}  // namespace

void read_evt(io_system& io, event_state& ev, file_echo echo)
{
    event_record& event = ev.event;
    for (char* flag : {&event.lakeflg, &event.iceflg, &event.icerivflg, &event.icelakeflg, &event.fliflg,
                       &event.tb0flg, &event.xmlflg, &event.nbsflg, &event.fewsflg, &event.netcdfoutflg})
        *flag = 'n';
    init_event(event);

    const std::string& file_name = ev.fln(event_slot);
    if (!io.exists(trim_right(file_name))) missing_file(io, file_name);
    const int open_status = io.open(event_unit, file_name, "old", on_fail::report);
    if (open_status != io_ok) open_failed(io, echo, file_name, open_status);

    for (int n = 1; n <= 60; ++n) event.file_names[static_cast<std::size_t>(n)] = "dummy";

    std::string line(header_line_length, ' ');
    std::string keyword(header_word_length, ' ');
    std::size_t used = 0;  // of the line, past which it holds only blanks
    for (;;) {
        const int status = io.read_line(event_unit, line, used, on_fail::report);
        if (status < 0) break;
        if (status > 0)
            stop_failure("Error reading the event file " + std::string(trim_right(file_name)) + " (status " +
                         std::to_string(status) + ")");
        std::string_view value;
        const int length = take_keyword_line(line, used, keyword, value);
        if (length == 0) continue;  // comments, blank lines and any other text
        const std::string_view key = trim_right(keyword);
        if (key == ":filetype" || key == ":fileversionno") continue;
        if (key == ":noeventstofollow") {
            parse_event_keyword(io, event, keyword, length, value);
            read_chained_events(io, echo, ev);
            continue;
        }
        if (parse_event_keyword(io, event, keyword, length, value) == -1 && is_strict(key))
            missing_value(io, echo, file_name, line);
    }

    for (int n = 1; n <= slot_count; ++n) {
        if (n == 61 || n == 66 || n == 67) continue;
        ev.fln.set(n, event.file_names[static_cast<std::size_t>(n)].text());
    }

    static const layout input_files("(' Input files from event.evt')");
    echo.write(info_unit, input_files, {});
    io.close(event_unit, "keep");

    const bool model_counts_as_n = event.modelflg == 'n' || event.modelflg == 'N' || event.modelflg == ' ';
    if (event.initflg == 'y' && !model_counts_as_n) {
        io.print({"In the event file: initflg can not be `y`"});
        io.print({"if the modelflg = not `n`"});
        io.print({"i.e. if the modelflg = `i`, `r` or `l`"});
        io.print({});
        stop("Program aborted in rdevt @ 257");
    }

    if (event.eventtempscalefactor < -0.01f || event.eventtempscalefactor > 0.01f)
        echo.write_free(message_unit, {"Info: temps for event #", 0, "changed by ", event.eventtempscalefactor});
}

}  // namespace dpx
