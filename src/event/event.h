// Event configuration: the event record, its keyword table, the file-name
// table fln and the event file reader.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "recio/recio.h"

namespace dpx {

/// Length of one name of the event's file slots.
constexpr std::size_t slot_length = 60;
/// Highest slot of `file_names`.
constexpr int slot_count = 68;

/// One name of the event's file slots: slot_length characters held in the
/// record itself, every one a zero byte until the name is set.
class slot_name {
public:
    std::string_view text() const { return {chars_.data(), chars_.size()}; }
    /// Sets the name, cut or padded with blanks to slot_length characters.
    slot_name& operator=(std::string_view name)
    {
        const std::size_t n = std::min(name.size(), chars_.size());
        std::copy_n(name.data(), n, chars_.data());
        std::fill(chars_.begin() + static_cast<std::ptrdiff_t>(n), chars_.end(), ' ');
        cut_ = len_trim(name) > chars_.size();
        return *this;
    }
    /// Whether the name last set was longer than the slot and lost its end.
    bool cut() const { return cut_; }

private:
    std::array<char, slot_length> chars_{};
    bool cut_ = false;
};

/// The event record. Starts all-zero: numbers 0, every character a zero byte.
struct event_record {
    float intsoilmoisture = 0;
    float rainconvfactor = 0;
    float eventprecipscalefactor = 0;
    float precipscalefactor = 0;
    float eventsnowscalefactor = 0;
    float eventtempscalefactor = 0;
    float snowscalefactor = 0;
    float hoursraindata = 0;
    float hoursflowdata = 0;
    float tempscalefactor = 0;
    float disaggregate = 0;
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int deltat_report = 0;
    int noeventstofollow = 0;
    int spinupevents = 0;
    char snwflg = 0, sedflg = 0, vapflg = 0, smrflg = 0, resinflg = 0, tbcflg = 0, resumflg = 0, contflg = 0,
         routeflg = 0, crseflg = 0, ensimflg = 0, kenueflg = 0, picflg = 0, wetflg = 0, modelflg = 0, shdflg = 0,
         trcflg = 0, hdrflg = 0, frcflg = 0, initflg = 0, grdflg = 0, ntrlflg = 0, nudgeflg = 0, resetflg = 0,
         lakeflg = 0, iceflg = 0, icerivflg = 0, icelakeflg = 0, divertflg = 0, pafflg = 0, fliflg = 0,
         tb0flg = 0, xmlflg = 0, nbsflg = 0, fewsflg = 0, netcdfoutflg = 0;
    /// Slots 1 … 68 (index 0 unused), 60 characters each.
    std::array<slot_name, slot_count + 1> file_names{};
};

/// The file-name table: 601 entries of 256 characters, indexed from 1.
/// Copies of a table share its entries until one of them sets an entry: a
/// run's table holds some seventy names and is copied with the event state.
class file_name_table {
public:
    static constexpr int entry_count = 601;
    static constexpr std::size_t entry_length = 256;

    /// Creates the table, every entry blank. False when it cannot be made.
    bool create();
    bool created() const { return entries_ != nullptr; }
    /// Entry n. The reference is good until the next set() on this table.
    const std::string& operator()(int n) const
    {
        const std::string& e = entry(n);
        return e.empty() ? blank() : e;
    }
    /// Sets entry n to `name`, padded with blanks to 256 characters.
    void set(int n, std::string_view name);

private:
    /// Entry n as held: empty until it is first set. Throws
    /// std::out_of_range unless the table is made and n is one of its
    /// entries.
    const std::string& entry(int n) const;
    static const std::string& blank();

    std::shared_ptr<std::vector<std::string>> entries_;
};

/// The event configuration of a run.
struct event_state {
    event_record event;
    file_name_table fln;
    std::string filetype = std::string(3, ' ');  // type last found by get_filetype
    std::vector<std::string> event_fln;          // chained event names, from 1 (entry 0 unused)
};

/// Takes one keyword line into `event`. `keyword`: lower-case with its colon;
/// `rest`: the rest of the line. Returns 1 when the value was taken, -1 when
/// it is missing; an unknown keyword stops the program.
int parse_event_keyword(io_system& io, event_record& event, std::string_view keyword, int keyword_length,
                        std::string_view rest);

/// Resets the run date, deltat_report and spinupevents.
void init_event(event_record& event);

/// Keeps the last component of a path written with forward slashes. Returns
/// 0 when `text` holds nothing but blanks and separators, else 1.
int last_path_part(std::string_view text, std::string& part);

/// Sets `ev.filetype` to the three characters after the first dot of fln(n).
void get_filetype(event_state& ev, int n);

/// Reads the event file fln(event_slot) into `ev`. Its echoes (the chained
/// events' names and a title in the information file, messages on
/// message_unit and event_open_error_unit) go to `echo`: none by default.
void read_evt(io_system& io, event_state& ev, file_echo echo = {});

}  // namespace dpx
