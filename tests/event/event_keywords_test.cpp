/*
 * Feeds event-file keywords and values to parse_event_keyword and checks which part of an
 * event_record each one changes. Three tables tie keywords to number fields, flag fields and file
 * name slots; they drive the main test, and snapshot builds on them to make a text image of the
 * record that exposes a write to a wrong field. In these tests the parser returns 1 for a value it
 * takes and -1 when it finds none, and throws program_stop for an unknown keyword or a bad number.
 * Further tests cover init_event, last_path_part, get_filetype and the file name table, which must
 * be created before its entries are used.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "event/event.h"
#include "test_folder.h"

namespace dpx {
namespace {

using er = event_record;

// One of the two member pointers is set and the other is null. That choice tells snapshot and the
// keyword test whether the field is a float or an int, and which sample value to parse.
struct number_field {
    const char* keyword;
    float er::*real;
    int er::*integer;
};

const number_field numbers[] = {
    {":year", nullptr, &er::year},
    {":month", nullptr, &er::month},
    {":day", nullptr, &er::day},
    {":hour", nullptr, &er::hour},
    {":intsoilmoisture", &er::intsoilmoisture, nullptr},
    {":rainconvfactor", &er::rainconvfactor, nullptr},
    {":eventprecipscalefactor", &er::eventprecipscalefactor, nullptr},
    {":precipscalefactor", &er::precipscalefactor, nullptr},
    {":eventsnowscalefactor", &er::eventsnowscalefactor, nullptr},
    {":snowscalefactor", &er::snowscalefactor, nullptr},
    {":eventtempscalefactor", &er::eventtempscalefactor, nullptr},
    {":tempscalefactor", &er::tempscalefactor, nullptr},
    {":disaggregate", &er::disaggregate, nullptr},
    {":hoursraindata", &er::hoursraindata, nullptr},
    {":hoursflowdata", &er::hoursflowdata, nullptr},
    {":deltat_report", nullptr, &er::deltat_report},
    {":spinupevents", nullptr, &er::spinupevents},
    {":noeventstofollow", nullptr, &er::noeventstofollow},
};

struct flag_field {
    const char* keyword;
    char er::*flag;
};

// The flags are single characters, so one value, 'q', can test them all. :kenueflg is the one
// entry that also fills a second field, ensimflg.
const flag_field flags[] = {
    {":snwflg", &er::snwflg},       {":sedflg", &er::sedflg},         {":vapflg", &er::vapflg},
    {":smrflg", &er::smrflg},       {":resinflg", &er::resinflg},     {":tbcflg", &er::tbcflg},
    {":resumflg", &er::resumflg},   {":contflg", &er::contflg},       {":routeflg", &er::routeflg},
    {":crseflg", &er::crseflg},     {":ensimflg", &er::ensimflg},     {":kenueflg", &er::kenueflg},
    {":picflg", &er::picflg},       {":wetflg", &er::wetflg},         {":modelflg", &er::modelflg},
    {":shdflg", &er::shdflg},       {":trcflg", &er::trcflg},         {":hdrflg", &er::hdrflg},
    {":frcflg", &er::frcflg},       {":initflg", &er::initflg},       {":grdflg", &er::grdflg},
    {":ntrlflg", &er::ntrlflg},     {":nudgeflg", &er::nudgeflg},     {":resetflg", &er::resetflg},
    {":lakeflg", &er::lakeflg},     {":iceflg", &er::iceflg},         {":icerivflg", &er::icerivflg},
    {":icelakeflg", &er::icelakeflg}, {":divertflg", &er::divertflg}, {":pafflg", &er::pafflg},
    {":fliflg", &er::fliflg},       {":tb0flg", &er::tb0flg},         {":xmlflg", &er::xmlflg},
    {":nbsflg", &er::nbsflg},       {":fewsflg", &er::fewsflg},       {":netcdfoutflg", &er::netcdfoutflg},
};

struct name_slot {
    const char* keyword;
    int slot;
};

// Slots need not be unique or without gaps: :clutterfile and :griddedmodelfile share 12, and slot
// 4 has no keyword. snapshot walks the slots by number and not through this table, so a write to
// slot 4 would still show.
const name_slot names[] = {
    {":basinfilename", 1},         {":parfilename", 2},           {":pointdatalocations", 3},
    {":pointprecip", 5},           {":streamflowdatafile", 6},    {":reservoirreleasefile", 7},
    {":reservoirinflowfile", 8},   {":radarfile", 9},             {":griddedrainfile", 10},
    {":rawradarfile", 11},         {":clutterfile", 12},          {":griddedmodelfile", 12},
    {":snowcoverdepletioncurve", 13}, {":pointtemps", 14},        {":griddedtemperaturefile", 15},
    {":griddednetradiation", 19},  {":pointnetradiation", 20},    {":griddedhumidity", 21},
    {":griddedlongwave", 23},      {":griddedshortwave", 24},     {":griddedatmpressure", 25},
    {":pointhumidity", 26},        {":pointlongwave", 28},        {":pointshortwave", 29},
    {":pointatmpressure", 30},     {":griddedrunoff", 31},        {":griddedrecharge", 32},
    {":griddedleakage", 33},       {":griddedsnowfile", 34},      {":snowcoursefile", 35},
    {":griddedinitsnowweq", 36},   {":griddedinitsoilmoisture", 37}, {":griddedinitlzs", 38},
    {":pointsoilmoisture", 39},    {":waterqualitydatafile", 40}, {":channelparfile", 41},
    {":pointsnow", 44},            {":pointdrain", 45},           {":pointdsnow", 46},
    {":griddedsnow", 47},          {":griddeddrain", 48},         {":griddeddsnow", 49},
    {":initlakelevel", 50},        {":griddedevaporation", 51},   {":diversionflowfile", 52},
    {":observedlakelevel", 53},    {":observedswe", 54},          {":flowinit", 55},
    {":pointwindspd", 56},         {":pointwinddir", 57},         {":griddedwindspd", 58},
    {":griddedwinddir", 59},       {":climatenormalsdiff", 60},   {":griddeddailydifference", 62},
    {":pointhourlyprecip", 63},    {":pointdailyprecip", 64},     {":griddedhourlyprecip", 65},
    {":griddeddailyprecip", 68},
};

/// Every field of the record as one text, so that a test sees any field a
/// keyword changes.
std::string snapshot(const event_record& e)
{
    std::string s;
    for (const auto& n : numbers)
        s += std::string(n.keyword) + "=" + (n.real ? std::to_string(e.*n.real) : std::to_string(e.*n.integer)) + ";";
    // Flags go in as numbers, so that an unset or unprintable character stays visible; 'q' appears
    // as 113.
    for (const auto& f : flags) s += std::string(f.keyword) + "=" + std::to_string(int(e.*f.flag)) + ";";
    for (int n = 1; n <= slot_count; ++n) s += std::to_string(n) + "=" + std::string(e.file_names[std::size_t(n)].text()) + ";";
    return s;
}

class EventKeywordTest : public ::testing::Test {
protected:
    int parse(event_record& e, std::string_view keyword, std::string_view rest)
    {
        return parse_event_keyword(*io, e, keyword, static_cast<int>(keyword.size()), rest);
    }

    test_folder dir;
    std::ostringstream con;
    std::unique_ptr<io_system> io = std::make_unique<io_system>(dir.path(), con);
};

TEST_F(EventKeywordTest, EveryKeywordFillsItsOwnFieldOrSlot)
{
    for (const auto& n : numbers) {
        // Both records start out the same; expected is changed by hand, and equal snapshots then
        // show that parsing made the same change and touched nothing else that snapshot lists.
        event_record actual, expected;
        if (n.real)
            expected.*n.real = 2.5f;
        else
            expected.*n.integer = 7;
        EXPECT_EQ(parse(actual, n.keyword, n.real ? "2.5" : "7"), 1) << n.keyword;
        EXPECT_EQ(snapshot(actual), snapshot(expected)) << n.keyword;
    }
    for (const auto& f : flags) {
        event_record actual, expected;
        expected.*f.flag = 'q';
        if (f.flag == &er::kenueflg) expected.ensimflg = 'q';
        EXPECT_EQ(parse(actual, f.keyword, "q"), 1) << f.keyword;
        EXPECT_EQ(snapshot(actual), snapshot(expected)) << f.keyword;
    }
    for (const auto& s : names) {
        event_record actual, expected;
        expected.file_names[std::size_t(s.slot)] = "dir\\name.ext";
        EXPECT_EQ(parse(actual, s.keyword, "dir\\name.ext"), 1) << s.keyword;
        EXPECT_EQ(snapshot(actual), snapshot(expected)) << s.keyword;
    }
    // These two keywords are accepted but change no field or slot. A value is still looked for,
    // and a blank one is reported as -1.
    for (const char* ignored : {":griddedwind", ":pointwind"}) {
        event_record actual, expected;
        EXPECT_EQ(parse(actual, ignored, "anything"), 1) << ignored;
        EXPECT_EQ(parse(actual, ignored, "   "), -1) << ignored;
        EXPECT_EQ(snapshot(actual), snapshot(expected)) << ignored;
    }
    EXPECT_EQ(con.str(), "");
}

TEST_F(EventKeywordTest, ValueGrammar)
{
    using get = std::string (*)(const event_record&);
    const get year = [](const event_record& e) { return std::to_string(e.year); };
    const get month = [](const event_record& e) { return std::to_string(e.month); };
    const get snw = [](const event_record& e) { return std::string(1, e.snwflg); };
    const get slot1 = [](const event_record& e) { return std::string(e.file_names[1].text()); };
    const get slot2 = [](const event_record& e) { return std::string(e.file_names[2].text()); };
    const get slot35 = [](const event_record& e) { return std::string(e.file_names[35].text()); };
    const get factor = [](const event_record& e) { return std::to_string(e.rainconvfactor); };
    // A slot that was never filled holds null characters, not blanks. The value "/" has no name in
    // it, so the parser returns -1 and leaves slot 1 like this.
    const std::string zeros(slot_length, '\0');
    const std::string long_name = "snow1\\" + std::string(64, 'x');  // 70 characters
    // The slash works in two ways. :basinfilename and :parfilename keep the last part of the path,
    // so "basin/bow_shd.r2c" gives bow_shd.r2c, while for :snowcoursefile it ends the value, so
    // "snow1/x.pt2" gives snow1. A comma or blank ends that value too, the blank even inside
    // quotes, and the quotes are dropped. Numbers may stand in quotes or use a D exponent: 1.5D+01
    // is 15.
    struct {
        const char* keyword;
        std::string rest;
        int result;
        get field;
        std::string expected;
    } cases[] = {
        {":year", "2004", 1, year, "2004"},
        {":month", "3 extra words", 1, month, "3"},
        {":month", "\"4\"", 1, month, "4"},
        {":year", "", -1, year, "0"},
        {":year", "\t ", -1, year, "0"},
        {":rainconvfactor", "1.5D+01", 1, factor, "15.000000"},
        {":snwflg", "yes", 1, snw, "y"},
        {":snwflg", "Y", 1, snw, "Y"},
        {":basinfilename", "basin/bow_shd.r2c", 1, slot1, fixed_text("bow_shd.r2c", slot_length)},
        {":basinfilename", "basin\\bow_shd.r2c", 1, slot1, fixed_text("basin\\bow_shd.r2c", slot_length)},
        {":basinfilename", "/", -1, slot1, zeros},
        {":parfilename", "../basin/bow.par junk", 1, slot2, fixed_text("bow.par", slot_length)},
        {":snowcoursefile", "snow1/x.pt2", 1, slot35, fixed_text("snow1", slot_length)},
        {":snowcoursefile", "snow1\\a.pt2,b", 1, slot35, fixed_text("snow1\\a.pt2", slot_length)},
        {":snowcoursefile", "\"my snow.pt2\"", 1, slot35, fixed_text("my", slot_length)},
        {":snowcoursefile", long_name, 1, slot35, long_name.substr(0, slot_length)},
    };
    for (const auto& c : cases) {
        event_record e;
        EXPECT_EQ(parse(e, c.keyword, c.rest), c.result) << c.keyword << ' ' << c.rest;
        EXPECT_EQ(c.field(e), c.expected) << c.keyword << ' ' << c.rest;
    }
}

TEST_F(EventKeywordTest, LaterLinesWin)
{
    event_record e;
    EXPECT_EQ(parse(e, ":kenueflg", "y"), 1);
    EXPECT_EQ(e.ensimflg, 'y');
    // The link runs one way: :ensimflg changes only ensimflg, so it can undo what :kenueflg put
    // there when its line comes later.
    EXPECT_EQ(parse(e, ":ensimflg", "n"), 1);
    EXPECT_EQ(e.ensimflg, 'n');
    EXPECT_EQ(e.kenueflg, 'y');

    EXPECT_EQ(parse(e, ":clutterfile", "a.r2c"), 1);
    EXPECT_EQ(parse(e, ":griddedmodelfile", "b.r2c"), 1);
    EXPECT_EQ(e.file_names[12].text(), fixed_text("b.r2c", slot_length));
}

TEST_F(EventKeywordTest, UnknownKeywordStops)
{
    event_record e;
    try {
        // The keyword comes padded to 128 characters with its true length, 17, beside it. The
        // console text below shows it without the trailing blanks.
        parse_event_keyword(*io, e, fixed_text(":initsoilmoisture", 128), 17, "0.3");
        FAIL() << "no stop";
    } catch (const program_stop& s) {
        EXPECT_EQ(s.text, "Program aborted in EF_module @ 2763");
        EXPECT_EQ(s.exit_status, 1);
    }
    EXPECT_EQ(con.str(),
              " \n"
              " :initsoilmoisture\n"
              " This key word is not recognized\n"
              " Please update this program\n"
              " to the latest version\n"
              " \n"
              " If this exec is an older version & you would\n"
              " like to use it on a newer event file that has\n"
              " keywords that have been added since this exec\n"
              " was built, please edit the event files to\n"
              " delete these unrecognized lines\n"
              " !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n"
              " \n");
    // an unknown keyword stops even without a value
    EXPECT_THROW(parse(e, ":endheader", ""), program_stop);
}

TEST_F(EventKeywordTest, BadNumberEndsTheRun)
{
    // A word, a fraction for an integer field and digits followed by a letter must all stop; the
    // number is not simply read up to the first bad character.
    for (const char* bad : {"abc", "6.5", "2004x"}) {
        event_record e;
        try {
            parse(e, ":year", bad);
            ADD_FAILURE() << "no stop for " << bad;
        } catch (const program_stop& s) {
            EXPECT_EQ(s.exit_status, 1) << bad;
            EXPECT_NE(s.text, "") << bad;
        }
    }
}

TEST(InitEvent, ResetsDateOnly)
{
    event_record e;
    // Values of 9 differ from what init_event writes, so a field that it resets can be told from
    // one that it leaves alone. deltat_report goes to 1 rather than 0, spinupevents is cleared
    // with the date, and noeventstofollow and the flag keep their values.
    e.year = e.month = e.day = e.hour = 9;
    e.deltat_report = 9;
    e.spinupevents = 9;
    e.noeventstofollow = 9;
    e.snwflg = 'y';
    init_event(e);
    EXPECT_EQ(e.year, 0);
    EXPECT_EQ(e.month, 0);
    EXPECT_EQ(e.day, 0);
    EXPECT_EQ(e.hour, 0);
    EXPECT_EQ(e.deltat_report, 1);
    EXPECT_EQ(e.spinupevents, 0);
    EXPECT_EQ(e.noeventstofollow, 9);
    EXPECT_EQ(e.snwflg, 'y');
}

TEST(LastPathPart, Cases)
{
    // Blanks, slashes and the character \x1c all separate parts; a backslash does not. "  /x/  "
    // therefore gives x, and a text of separators alone gives 0. The literal "a\x1c" "b" is split
    // because b would otherwise be read as a hex digit.
    struct {
        const char* text;
        int result;
        const char* part;
    } cases[] = {
        {"basin/bow_shd.r2c", 1, "bow_shd.r2c"},
        {"basin\\bow_shd.r2c", 1, "basin\\bow_shd.r2c"},
        {"../a/b/c.r2c   ", 1, "c.r2c"},
        {"  /x/  ", 1, "x"},
        {"a b", 1, "b"},
        {"a\x1c" "b", 1, "b"},
        {"/", 0, "#"},
        {" / \x1c ", 0, "#"},
        {"", 0, "#"},
    };
    for (const auto& c : cases) {
        // The '#' filling shows whether part was written: on 0 it must come back unchanged, on 1
        // the 16 characters are the part followed by blanks.
        std::string part(16, '#');
        EXPECT_EQ(last_path_part(fixed_text(c.text, 128), part), c.result) << c.text;
        EXPECT_EQ(part, c.result ? fixed_text(c.part, 16) : std::string(16, '#')) << c.text;
    }
}

TEST(FileNameTable, CreatedBlank)
{
    file_name_table fln;
    EXPECT_FALSE(fln.created());
    ASSERT_TRUE(fln.create());
    EXPECT_EQ(fln(1), std::string(256, ' '));
    EXPECT_EQ(fln(601), std::string(256, ' '));
    fln.set(601, "x");
    EXPECT_EQ(fln(601), fixed_text("x", 256));
    const file_name_table& read_only = fln;
    EXPECT_EQ(read_only(2), std::string(256, ' '));
    EXPECT_EQ(read_only(601), fixed_text("x", 256));
    EXPECT_THROW(read_only(602), std::out_of_range);
}

TEST(FileNameTable, CopiesAreIndependent)
{
    // Copies share their entries until one sets an entry: a name set in
    // either must never show in the other, the first set after a copy
    // included, nor move a reference taken from the other.
    file_name_table a;
    ASSERT_TRUE(a.create());
    a.set(1, "basin\\a_shd.r2c");
    file_name_table b = a;
    // Taken while a and b still share their entries. The sets on b have to leave this string where
    // and as it is, so b must move to entries of its own first.
    const std::string& held = a(1);
    b.set(1, "basin\\b_shd.r2c");
    b.set(35, "snow1\\b_crs.pt2");
    EXPECT_EQ(held, fixed_text("basin\\a_shd.r2c", 256));
    EXPECT_EQ(a(35), std::string(256, ' '));
    // c first takes the entries of b and then those of a, and nothing of b may remain. The set on
    // a after that must not reach c, so c(35) is still blank.
    file_name_table c = b;
    c = a;
    a.set(35, "snow1\\a_crs.pt2");
    EXPECT_EQ(b(1), fixed_text("basin\\b_shd.r2c", 256));
    EXPECT_EQ(b(35), fixed_text("snow1\\b_crs.pt2", 256));
    EXPECT_EQ(c(1), fixed_text("basin\\a_shd.r2c", 256));
    EXPECT_EQ(c(35), std::string(256, ' '));
    EXPECT_EQ(a(35), fixed_text("snow1\\a_crs.pt2", 256));
    EXPECT_FALSE(file_name_table().created());
    EXPECT_THROW(file_name_table()(1), std::out_of_range);
}

TEST(GetFiletype, Cases)
{
    // The type is the three characters after the first dot, so "..\snow1\a.pt2" gives ".\s". Only
    // the first 225 characters are searched; without a dot there the result is characters 226 to
    // 228. That gives blanks for "dummy", whose name is padded to 256, and "abc" for 225 x
    // followed by "abc.d".
    struct {
        std::string name;
        const char* type;
    } cases[] = {
        {"basin\\bow_shd.r2c", "r2c"},
        {"dummy", "   "},
        {"..\\snow1\\a.pt2", ".\\s"},
        {"a.b", "b  "},
        {std::string(225, 'x') + "abc.d", "abc"},  // a dot past 225 is not seen
        {std::string(224, 'x') + ".abc", "abc"},
    };
    event_state ev;
    ASSERT_TRUE(ev.fln.create());
    for (const auto& c : cases) {
        ev.fln.set(7, c.name);
        get_filetype(ev, 7);
        EXPECT_EQ(ev.filetype, c.type) << c.name;
    }
}

}  // namespace
}  // namespace dpx
