// The event file's keyword table and the small routines around the event
// record: file-name table, date reset, path stripping and file types.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/file_numbers.h"
#include "event/event.h"
#include "lines/lines.h"

namespace dpx {

namespace {

/// What a keyword's value goes into: a number or flag of the record, a file
/// slot, or nowhere.
struct keyword_entry {
    // Tells parse_event_keyword which of the members below to use; the others stay null or 0 and
    // must not be followed.
    enum class kind { real, integer, flag, slot, ignored };
    std::string_view keyword;
    kind k;
    // Pointers to members, not to data: they name a field of event_record, and parse_event_keyword
    // applies them to the record it was given. The constant table can thus serve several records.
    float event_record::*real = nullptr;
    int event_record::*integer = nullptr;
    char event_record::*flag = nullptr;
    // Index into event_record::file_names, from 1 to slot_count; 0 means that the entry has no
    // slot.
    int slot = 0;
};

// This helper and the four after it each set the kind together with its matching target, so a
// table entry cannot name one kind and point to another.
constexpr keyword_entry real_key(std::string_view k, float event_record::*f)
{
    return {k, keyword_entry::kind::real, f, nullptr, nullptr, 0};
}
constexpr keyword_entry int_key(std::string_view k, int event_record::*f)
{
    return {k, keyword_entry::kind::integer, nullptr, f, nullptr, 0};
}
constexpr keyword_entry flag_key(std::string_view k, char event_record::*f)
{
    return {k, keyword_entry::kind::flag, nullptr, nullptr, f, 0};
}
// The slot number is not checked here or when it is used as an index, so a table entry must stay
// within 1 to slot_count.
constexpr keyword_entry slot_key(std::string_view k, int slot)
{
    return {k, keyword_entry::kind::slot, nullptr, nullptr, nullptr, slot};
}
constexpr keyword_entry ignored_key(std::string_view k)
{
    return {k, keyword_entry::kind::ignored, nullptr, nullptr, nullptr, 0};
}

using er = event_record;

// Keywords are held in lower case with their colon and compared exactly. Two keywords may lead to
// one slot, as :clutterfile and :griddedmodelfile do with 12; the later line in the event file
// then replaces the earlier name. A new setting needs a field in event_record and an entry here.
constexpr keyword_entry keyword_table[] = {
    // numbers
    int_key(":year", &er::year),
    int_key(":month", &er::month),
    int_key(":day", &er::day),
    int_key(":hour", &er::hour),
    real_key(":intsoilmoisture", &er::intsoilmoisture),
    real_key(":rainconvfactor", &er::rainconvfactor),
    real_key(":eventprecipscalefactor", &er::eventprecipscalefactor),
    real_key(":precipscalefactor", &er::precipscalefactor),
    real_key(":eventsnowscalefactor", &er::eventsnowscalefactor),
    real_key(":snowscalefactor", &er::snowscalefactor),
    real_key(":eventtempscalefactor", &er::eventtempscalefactor),
    real_key(":tempscalefactor", &er::tempscalefactor),
    real_key(":disaggregate", &er::disaggregate),
    real_key(":hoursraindata", &er::hoursraindata),
    real_key(":hoursflowdata", &er::hoursflowdata),
    int_key(":deltat_report", &er::deltat_report),
    int_key(":spinupevents", &er::spinupevents),
    int_key(":noeventstofollow", &er::noeventstofollow),
    // flags
    flag_key(":snwflg", &er::snwflg),
    flag_key(":sedflg", &er::sedflg),
    flag_key(":vapflg", &er::vapflg),
    flag_key(":smrflg", &er::smrflg),
    flag_key(":resinflg", &er::resinflg),
    flag_key(":tbcflg", &er::tbcflg),
    flag_key(":resumflg", &er::resumflg),
    flag_key(":contflg", &er::contflg),
    flag_key(":routeflg", &er::routeflg),
    flag_key(":crseflg", &er::crseflg),
    flag_key(":ensimflg", &er::ensimflg),
    flag_key(":kenueflg", &er::kenueflg),
    flag_key(":picflg", &er::picflg),
    flag_key(":wetflg", &er::wetflg),
    flag_key(":modelflg", &er::modelflg),
    flag_key(":shdflg", &er::shdflg),
    flag_key(":trcflg", &er::trcflg),
    flag_key(":hdrflg", &er::hdrflg),
    flag_key(":frcflg", &er::frcflg),
    flag_key(":initflg", &er::initflg),
    flag_key(":grdflg", &er::grdflg),
    flag_key(":ntrlflg", &er::ntrlflg),
    flag_key(":nudgeflg", &er::nudgeflg),
    flag_key(":resetflg", &er::resetflg),
    flag_key(":lakeflg", &er::lakeflg),
    flag_key(":iceflg", &er::iceflg),
    flag_key(":icerivflg", &er::icerivflg),
    flag_key(":icelakeflg", &er::icelakeflg),
    flag_key(":divertflg", &er::divertflg),
    flag_key(":pafflg", &er::pafflg),
    flag_key(":fliflg", &er::fliflg),
    flag_key(":tb0flg", &er::tb0flg),
    flag_key(":xmlflg", &er::xmlflg),
    flag_key(":nbsflg", &er::nbsflg),
    flag_key(":fewsflg", &er::fewsflg),
    flag_key(":netcdfoutflg", &er::netcdfoutflg),
    // file names
    slot_key(":basinfilename", watershed_slot),
    slot_key(":parfilename", 2),
    slot_key(":pointdatalocations", 3),
    slot_key(":pointprecip", 5),
    slot_key(":streamflowdatafile", 6),
    slot_key(":reservoirreleasefile", 7),
    slot_key(":reservoirinflowfile", 8),
    slot_key(":radarfile", 9),
    slot_key(":griddedrainfile", 10),
    slot_key(":rawradarfile", 11),
    slot_key(":clutterfile", 12),
    slot_key(":griddedmodelfile", 12),
    slot_key(":snowcoverdepletioncurve", 13),
    slot_key(":pointtemps", 14),
    slot_key(":griddedtemperaturefile", 15),
    slot_key(":griddednetradiation", 19),
    slot_key(":pointnetradiation", 20),
    slot_key(":griddedhumidity", 21),
    slot_key(":griddedlongwave", 23),
    slot_key(":griddedshortwave", 24),
    slot_key(":griddedatmpressure", 25),
    slot_key(":pointhumidity", 26),
    slot_key(":pointlongwave", 28),
    slot_key(":pointshortwave", 29),
    slot_key(":pointatmpressure", 30),
    slot_key(":griddedrunoff", 31),
    slot_key(":griddedrecharge", 32),
    slot_key(":griddedleakage", 33),
    slot_key(":griddedsnowfile", 34),
    slot_key(":snowcoursefile", snow_course_slot),
    slot_key(":griddedinitsnowweq", result_slot),
    slot_key(":griddedinitsoilmoisture", 37),
    slot_key(":griddedinitlzs", 38),
    slot_key(":pointsoilmoisture", 39),
    slot_key(":waterqualitydatafile", 40),
    slot_key(":channelparfile", 41),
    slot_key(":pointsnow", 44),
    slot_key(":pointdrain", 45),
    slot_key(":pointdsnow", 46),
    slot_key(":griddedsnow", 47),
    slot_key(":griddeddrain", 48),
    slot_key(":griddeddsnow", 49),
    slot_key(":initlakelevel", 50),
    slot_key(":griddedevaporation", 51),
    slot_key(":diversionflowfile", 52),
    slot_key(":observedlakelevel", 53),
    slot_key(":observedswe", 54),
    slot_key(":flowinit", 55),
    slot_key(":pointwindspd", 56),
    slot_key(":pointwinddir", 57),
    slot_key(":griddedwindspd", 58),
    slot_key(":griddedwinddir", 59),
    slot_key(":climatenormalsdiff", 60),
    slot_key(":griddeddailydifference", 62),
    slot_key(":pointhourlyprecip", 63),
    slot_key(":pointdailyprecip", 64),
    slot_key(":griddedhourlyprecip", 65),
    slot_key(":griddeddailyprecip", 68),
    // accepted, value not kept
    ignored_key(":griddedwind"),
    ignored_key(":pointwind"),
};

// Searches from the top, so the first of two equal keywords would win. The result points into the
// constant table and stays good; null means an unknown keyword.
const keyword_entry* find_keyword(std::string_view keyword)
{
    for (const keyword_entry& e : keyword_table)
        if (e.keyword == keyword) return &e;
    return nullptr;
}

// Shows the keyword as it was read, then stops. parse_event_keyword uses its table entry without a
// further null test because this does not return.
[[noreturn]] void unknown_keyword(io_system& io, std::string_view keyword)
{
    io.print({});
    io.print({keyword});
    io.print({"This key word is not recognized"});
    io.print({"Please update this program"});
    io.print({"to the latest version"});
    io.print({});
    io.print({"If this exec is an older version & you would"});
    io.print({"like to use it on a newer event file that has"});
    io.print({"keywords that have been added since this exec"});
    io.print({"was built, please edit the event files to"});
    io.print({"delete these unrecognized lines"});
    io.print({"!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!"});
    io.print({});
    stop("Program aborted in EF_module @ 2763");
}

}  // namespace

// The entries are made in a local vector first, so a failed try_create leaves the table as it was.
// Success gives this table a new vector; copies that shared the former one keep their names.
// Entries start as empty strings, which operator() shows as 256 blanks, so unset names take little
// memory.
bool file_name_table::create()
{
    std::vector<std::string> entries;
    if (!try_create(entries, static_cast<std::size_t>(entry_count), std::string())) return false;
    entries_ = std::make_shared<std::vector<std::string>>(std::move(entries));
    return true;
}

const std::string& file_name_table::entry(int n) const
{
    if (!entries_) throw std::out_of_range("file name table not made");
    // Entry 1 is at index 0 and entry 601 at index 600. For n = 0 the cast turns -1 into a huge
    // index, which at() refuses like any other number outside the table.
    return entries_->at(static_cast<std::size_t>(n - 1));
}

void file_name_table::set(int n, std::string_view name)
{
    entry(n);  // the same check before anything is copied
    // A count above 1 means that a copy of this table holds the same entries. They are duplicated
    // before the change, so the copy keeps its old name; without this, setting a name in one table
    // would change it in the others.
    if (entries_.use_count() > 1) entries_ = std::make_shared<std::vector<std::string>>(*entries_);
    std::string& e = (*entries_)[static_cast<std::size_t>(n - 1)];
    // An entry set for the first time is still empty and has to get its full width here, since
    // assign_text fills the length the string already has.
    if (e.empty()) e.assign(entry_length, ' ');
    assign_text(e, name);
}

const std::string& file_name_table::blank()
{
    static const std::string text(entry_length, ' ');
    return text;
}

// Works in three steps: find the keyword in the table, take the first word of the rest, and read
// that word into the field or slot the entry names. Further words on the line are ignored.
int parse_event_keyword(io_system& io, event_record& event, std::string_view keyword, int keyword_length,
                        std::string_view rest)
{
    // The length is held between 0 and the size of the text, so a negative or too large
    // keyword_length does no harm. Blanks at the end are dropped for the search: ":year" in a
    // ten-column field still matches.
    const std::string_view head =
        keyword.substr(0, std::min(keyword.size(), static_cast<std::size_t>(std::max(keyword_length, 0))));
    const keyword_entry* entry = find_keyword(trim_right(head));
    // Comes before the test for a value, so an unknown keyword stops the run even when nothing
    // follows it.
    if (entry == nullptr) unknown_keyword(io, head);

    line_head words;
    // Also applies to the ignored keywords: :pointwind without a value gives -1, with one it gives
    // 1. The record is unchanged in both cases.
    if (split_line(rest, words) == 0) return -1;
    if (entry->k == keyword_entry::kind::ignored) return 1;

    std::string_view item = words.word();
    // Declared outside the block below because item may be left pointing into it and is read in
    // the switch.
    std::string part;
    // These two names are kept without their folders: "basin/area.shd" is stored as "area.shd". A
    // value made up of separators alone counts as missing. The string gets its length first, as
    // last_path_part fills it to that length, and the padding is trimmed off afterwards.
    if (entry->keyword == ":basinfilename" || entry->keyword == ":parfilename") {
        part.assign(header_word_length, ' ');
        if (last_path_part(item, part) == 0) return -1;
        item = trim_right(part);
    }

    switch (entry->k) {
    case keyword_entry::kind::real:
        io.read_free_text(item, {event.*(entry->real)});
        break;
    case keyword_entry::kind::integer:
        io.read_free_text(item, {event.*(entry->integer)});
        break;
    case keyword_entry::kind::flag:
        io.read_free_text(item, {event.*(entry->flag)});
        // Setting kenueflg sets ensimflg too, but not the reverse. If an event file has both
        // keywords, the later line decides ensimflg.
        if (entry->flag == &er::kenueflg) event.ensimflg = event.kenueflg;
        break;
    case keyword_entry::kind::slot: {
        // Read at the length the item has, so that a name too long for its
        // slot is known to be cut.
        slot_name& slot = event.file_names[static_cast<std::size_t>(entry->slot)];
        // Takes the longer of the item and the slot. An item of 75 characters is read whole, and
        // the assignment below then keeps 60 and sets cut(); a buffer of 60 would lose the end
        // before the slot could notice.
        std::string name(std::max(item.size(), slot_length), ' ');
        // The present name goes in first, so that it survives if the read stores nothing.
        std::copy(slot.text().begin(), slot.text().end(), name.begin());
        io.read_free_text(item, {name});
        slot = name;
        break;
    }
    // Not reached, as ignored keywords have returned above; the case keeps the switch complete for
    // the enum.
    case keyword_entry::kind::ignored:
        break;
    }
    return 1;
}

// Only these six fields are reset; flags, factors and file names keep their values. Note that
// deltat_report becomes 1, while a new record starts with 0.
void init_event(event_record& event)
{
    event.year = 0;
    event.month = 0;
    event.day = 0;
    event.hour = 0;
    event.deltat_report = 1;
    event.spinupevents = 0;
}

// Turns separators into blanks and takes the last word, so "a/b/" gives "b". A blank inside a name
// splits it as well: "my area.shd" gives "area.shd". When 0 is returned, `part` has not been
// touched.
int last_path_part(std::string_view text, std::string& part)
{
    std::string work(text);
    const std::size_t n = len_trim(work);
    for (std::size_t i = 0; i < n; ++i)
        if (work[i] == '/' || work[i] == '\x1c') work[i] = ' ';
    // Moves leading blanks to the end, where the trim removes them; "/b" is then a single word
    // without a blank, handled by the first branch below.
    adjust_left(work);
    const std::string_view used = trim_right(work);
    if (used.empty()) return 0;
    const std::size_t last_blank = used.rfind(' ');
    if (last_blank == std::string_view::npos)
        assign_text(part, used);
    else
        assign_text(part, used.substr(last_blank + 1));
    return 1;
}

// The first dot counts, not the last: "run.v2.r2c" gives "v2.".
void get_filetype(event_state& ev, int n)
{
    // Only the first 225 characters are searched for the dot.
    constexpr std::size_t scan_limit = 225;
    const std::string& name = ev.fln(n);
    const std::size_t limit = std::min(scan_limit, name.size());
    // Being 1-based, the dot's position is also the 0-based index of the character after it: in
    // "bsn.shd" the dot gives 4, and three characters from there are "shd". Without a dot the
    // value stays 225, and the three characters at that index are taken, which are blanks for a
    // shorter name.
    std::size_t p = scan_limit;  // 1-based position of the dot
    for (std::size_t i = 0; i < limit; ++i) {
        if (name[i] == '.') {
            p = i + 1;
            break;
        }
    }
    const std::string_view after = p < name.size() ? std::string_view(name).substr(p, 3) : std::string_view();
    assign_text(ev.filetype, after);
}

}  // namespace dpx
