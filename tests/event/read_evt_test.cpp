/*
 * Runs read_evt on small event files written into a work folder and compares the event record, the
 * file-name table, the console text and the echo files with what is expected. The usual path is
 * start(), then presets, then write_event(), then read(), which turns a program_stop into a return
 * value and closes the units so that file() can look at what was written. All of these share the
 * folder, console stream, units and state of the fixture. A test with several cases calls start()
 * before each one, and has to set its presets after that, because start() puts the whole state
 * back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "common/file_numbers.h"
#include "event/event.h"
#include "test_folder.h"

namespace dpx {
namespace {

class ReadEvtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir.path() / "event");
        start();
    }

    /// A fresh run: new units, console and state, fln(event_slot) naming the event file.
    void start()
    {
        // The old units go before the console text and the state are cleared, so nothing they
        // might still write can turn up in the new run.
        io.reset();
        con.str("");
        ev = event_state{};
        // ASSERT_TRUE returns from the function it stands in, so start() has to stay void, and a
        // failure here leaves io null.
        ASSERT_TRUE(ev.fln.create());
        ev.fln.set(event_slot, "event\\event.evt");
        io = std::make_unique<io_system>(dir.path(), con);
        // Echo files of an earlier case would otherwise be taken for output of this one, and a
        // check for nullopt could not work. Removing a file that does not exist is no error. The
        // event file is not removed: it stays until write_event() replaces it.
        for (const char* f : {"fort.51", "fort.63", "fort.98"}) std::filesystem::remove(dir.path() / f);
    }

    // The file is written under a forward slash while the name table holds a backslash, so the
    // reader also has to resolve that name within the folder.
    void write_event(const std::string& text) { dir.write("event/event.evt", text); }

    /// Runs the reader, its echoes written to their files; the stop it ends
    /// with, if any. Units are written out.
    std::optional<program_stop> read()
    {
        std::optional<program_stop> stopped;
        try {
            read_evt(*io, ev, file_echo(*io));
        } catch (const program_stop& s) {
            stopped = s;
        }
        // Reached after a normal end and after a program_stop alike, since the tests look at the
        // echo files right after either. Another kind of exception passes through and fails the
        // test.
        io->close_all();
        return stopped;
    }

    /// Contents of a file of the work folder; nullopt when there is none.
    std::optional<std::string> file(const char* name) const
    {
        // A file that was never made gives nullopt, one that was opened but left empty gives an
        // empty string; the tests rely on the difference.
        if (!std::filesystem::exists(dir.path() / name)) return std::nullopt;
        return dir.read(name);
    }

    // Members are destroyed in reverse order, so the units go while the folder and the console
    // stream they were built on still exist.
    test_folder dir;
    std::ostringstream con;
    std::unique_ptr<io_system> io;
    event_state ev;
};

// A slot holding slot_length NUL characters and then blanks up to 256, which a comparison tells
// apart from a slot of 256 blanks. slot_length may not exceed 256, or the count of blanks would go
// wrong.
const std::string zero_slot = std::string(slot_length, '\0') + std::string(256 - slot_length, ' ');

TEST_F(ReadEvtTest, ReadsKeywordLinesWithEitherLineEnd)
{
    // Keywords count in either case and after leading blanks or tabs. Text before the colon makes
    // a line no keyword line, so 1999 is not taken, and the last, bare :year leaves 2004 in place.
    const std::string event_file =
        "#This is a comment\n"
        ":fileType  tb0  extra\n"
        ":FileVersionNo\n"
        "\n"
        "   :Year 2004\n"
        "\t:month\t3\n"
        ":day 1\n"
        ":hour  6\n"
        "note :year 1999\n"
        ":snwflg   y\n"
        ":modelflg n\n"
        ":initflg y\n"
        ":BasinFileName basin/bow_shd.r2c\n"
        ":SnowCourseFile snow1\\20040301_crs.pt2\n"
        ":griddedinitsnowweq snow1\\20040301_swe.r2c\n"
        ":griddeddailyprecip  radcl\\x.r2c\n"
        ":year\n";
    for (const char* line_end : {"\n", "\r\n"}) {
        start();
        std::string text;
        // Only the line ends change between the two rounds. With "\r\n", a carriage return left on
        // a value would show in the comparisons of whole slots below, such as bow_shd.r2c.
        for (char c : event_file) text += c == '\n' ? std::string(line_end) : std::string(1, c);
        write_event(text);
        // Three presets with different fates: slot 61 must survive the read, year 5 is replaced by
        // the line in the file, and deltat_report 9 goes back to its default of 1 although no line
        // names it.
        ev.fln.set(61, "keep61");
        ev.event.year = 5;
        ev.event.deltat_report = 9;

        const auto stopped = read();
        ASSERT_FALSE(stopped) << stopped->text;
        const event_record& e = ev.event;
        EXPECT_EQ(e.year, 2004) << line_end;
        EXPECT_EQ(e.month, 3);
        EXPECT_EQ(e.day, 1);
        EXPECT_EQ(e.hour, 6);
        EXPECT_EQ(e.deltat_report, 1);
        EXPECT_EQ(e.snwflg, 'y');
        // The folder before a forward slash is dropped, basin/bow_shd.r2c giving bow_shd.r2c,
        // while the names with a backslash keep theirs.
        EXPECT_EQ(ev.fln(watershed_slot), fixed_text("bow_shd.r2c", 256));
        EXPECT_EQ(ev.fln(snow_course_slot), fixed_text("snow1\\20040301_crs.pt2", 256));
        EXPECT_EQ(ev.fln(result_slot), fixed_text("snow1\\20040301_swe.r2c", 256));
        EXPECT_EQ(ev.fln(68), fixed_text("radcl\\x.r2c", 256));
        EXPECT_EQ(ev.fln(2), fixed_text("dummy", 256));
        EXPECT_EQ(ev.fln(60), fixed_text("dummy", 256));
        EXPECT_EQ(ev.fln(62), zero_slot);
        EXPECT_EQ(ev.fln(61), fixed_text("keep61", 256));
        EXPECT_EQ(ev.fln(event_slot), fixed_text("event\\event.evt", 256));
        EXPECT_FALSE(io->is_connected(event_unit));
        EXPECT_EQ(file("fort.51"), " Input files from event.evt\n");
        EXPECT_EQ(file("fort.98"), std::nullopt);
        EXPECT_EQ(con.str(), "");
    }
}

TEST_F(ReadEvtTest, DefaultsWithoutKeywordLines)
{
    write_event("# no keywords\n\n  text\n");
    // A value left from before must not outlast the read: 4 becomes 0 although no line mentions
    // it.
    ev.event.spinupevents = 4;
    ASSERT_FALSE(read());
    const event_record& e = ev.event;
    // The defaults differ by slot: 1 to 60 hold the name dummy, five of the later ones hold NULs,
    // and 61, 66 and 67 are blank.
    for (int n = 1; n <= 60; ++n) EXPECT_EQ(ev.fln(n), fixed_text("dummy", 256)) << n;
    for (int n : {62, 63, 64, 65, 68}) EXPECT_EQ(ev.fln(n), zero_slot) << n;
    for (int n : {61, 66, 67}) EXPECT_EQ(ev.fln(n), std::string(256, ' ')) << n;
    for (char flag : {e.lakeflg, e.iceflg, e.icerivflg, e.icelakeflg, e.fliflg, e.tb0flg, e.xmlflg, e.nbsflg,
                      e.fewsflg, e.netcdfoutflg})
        EXPECT_EQ(flag, 'n');
    // These two flags get no 'n' by default. For modelflg this matters, as a NUL there does not
    // pass for `n` when initflg is y.
    EXPECT_EQ(e.snwflg, '\0');
    EXPECT_EQ(e.modelflg, '\0');
    EXPECT_EQ(e.year, 0);
    EXPECT_EQ(e.spinupevents, 0);
    EXPECT_EQ(e.deltat_report, 1);
}

TEST_F(ReadEvtTest, MissingEventFile)
{
    const std::string long_name = "event\\" + std::string(44, 'n') + ".evt";  // 54 characters
    struct {
        std::string name;
        std::string shown;  // 40 characters
    } cases[] = {
        {"event\\event.evt", fixed_text("event\\event.evt", 40)},
        {long_name, long_name.substr(0, 40)},
    };
    for (const auto& c : cases) {
        start();
        // Has to follow start(), which puts the default name back. The message shows a name in
        // exactly 40 characters: the 15 of event\event.evt are padded with 25 blanks, the 54 of
        // the long name are cut.
        ev.fln.set(event_slot, c.name);
        const auto stopped = read();
        ASSERT_TRUE(stopped) << c.name;
        EXPECT_EQ(stopped->text, " program terminated in rdevt");
        EXPECT_EQ(stopped->exit_status, 1);
        EXPECT_EQ(con.str(), " Attempting to open the file " + c.shown +
                                 "\n"
                                 " but it is not found (in this location)\n"
                                 " in read_evt @ 188  unit= 99\n"
                                 " Possibel cause: Not in proper working directory\n"
                                 " \n")
            << c.name;
    }
}

TEST_F(ReadEvtTest, OpenFailure)
{
    // a folder by the event file's name exists but does not open as a file
    const std::string name = "event\\a_folder_with_a_long_event_name.evt";
    std::filesystem::create_directories(dir.path() / "event" / "a_folder_with_a_long_event_name.evt");
    ev.fln.set(event_slot, name);

    const auto stopped = read();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->text, " program terminated in rdevt");
    // Here the name is cut at 30 characters, not at the 40 of the message for a missing file:
    // event\a_folder_with_a_long_eve is what remains.
    const std::string record = " error opening unit 99, file name= " + name.substr(0, 30) + "\n";
    EXPECT_EQ(file("fort.63"), record);
    EXPECT_EQ(file("fort.51"), record);
    // rfind from position 0 tests how the text begins. With the check of the end below, this
    // leaves the status number itself open.
    EXPECT_EQ(con.str().rfind(" iostat= ", 0), 0u) << con.str();
    EXPECT_TRUE(con.str().ends_with("\n \n")) << con.str();
}

TEST_F(ReadEvtTest, StrictKeywordNeedsAValue)
{
    // The bare :year is passed over, the bare second keyword stops the run, and so :month 3 is
    // never read and month stays 0.
    write_event(":year\n\t:griddeddailyprecip   \n:month 3\n");
    const auto stopped = read();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->text, " Stopped in read_evt @ 577");
    EXPECT_EQ(ev.event.year, 0);
    EXPECT_EQ(ev.event.month, 0);
    // file name and line without their trailing blanks
    const std::string records = "ERROR parsing event\\event.evt\n   in line: :griddeddailyprecip\n";
    // The two records go to the console and to fort.98, the closing error line to the file alone.
    EXPECT_EQ(file("fort.98"), records + " Error: Stopped in read_evt @ 577\n");
    EXPECT_EQ(con.str(), records);

    // A strict keyword stops the run when its value is missing, the others are passed over. One
    // keyword is listed in two spellings, as letter case must not change its strictness.
    struct {
        const char* keyword;
        bool strict;
    } cases[] = {
        {":intsoilmoisture", true},    {":kenueflg", true},           {":netcdfoutflg", true},
        {":griddedmodelfile", true},   {":climatenormalsdiff", true}, {":griddeddailydifference", true},
        {":pointhourlyprecip", true},  {":pointdailyprecip", true},   {":griddedhourlyprecip", true},
        {":griddeddailyprecip", true}, {":ClimateNormalsDiff", true}, {":clutterfile", false},
        {":snowcoursefile", false},    {":griddedwind", false},       {":ensimflg", false},
        {":deltat_report", false},
    };
    for (const auto& c : cases) {
        start();
        write_event(std::string(c.keyword) + "\n");
        const auto s = read();
        EXPECT_EQ(s.has_value(), c.strict) << c.keyword;
        if (s) {
            EXPECT_EQ(s->text, " Stopped in read_evt @ 577") << c.keyword;
        }
    }
}

TEST_F(ReadEvtTest, ChainedEventList)
{
    // After the count, blank lines are passed over and one record is dropped as the separator,
    // whatever it holds. From there each line is a name as it stands, so leading blanks are kept
    // and the blank line between a.evt and c.evt is a name too.
    write_event(
        ":noeventstofollow 2\n"
        "\n"
        "#separator\n"
        "event\\e2.evt\n"
        "   event\\a_name_longer_than_thirty_characters.evt\n"
        ":year 2005\n"
        ":noeventstofollow 3  \n"
        "separator\n"
        "a.evt\n"
        "\n"
        "c.evt\n"
        ":month 4\n");
    ASSERT_FALSE(read());
    EXPECT_EQ(ev.event.year, 2005);
    EXPECT_EQ(ev.event.month, 4);
    EXPECT_EQ(ev.event.noeventstofollow, 3);
    // Names are stored from index 2 on, so three of them take indices 2 to 4 and need a size of at
    // least 5. The second list has replaced the first.
    ASSERT_GE(ev.event_fln.size(), 5u);
    EXPECT_EQ(ev.event_fln[2], fixed_text("a.evt", 256));
    EXPECT_EQ(ev.event_fln[3], std::string(256, ' '));
    EXPECT_EQ(ev.event_fln[4], fixed_text("c.evt", 256));
    // The echo keeps the names of both lists, each in 30 characters, because they are written as
    // they are read.
    EXPECT_EQ(file("fort.51"), fixed_text("event\\e2.evt", 30) + "\n" + "   event\\a_name_longer_than_th\n" +
                                   fixed_text("a.evt", 30) + "\n" + std::string(30, ' ') + "\n" +
                                   fixed_text("c.evt", 30) + "\n" + " Input files from event.evt\n");
    for (int n = 1; n <= 60; ++n) EXPECT_EQ(ev.fln(n), fixed_text("dummy", 256)) << n;
}

TEST_F(ReadEvtTest, ZeroChainedEventsStillPassOverARecord)
{
    // Even with a count of 0 a separator is read: the two blank lines are skipped and :year 1999
    // is used up in its place, so reading resumes at :month.
    write_event(":noeventstofollow 0\n\n  \n:year 1999\n:month 4\n");
    ASSERT_FALSE(read());
    EXPECT_EQ(ev.event.year, 0);
    EXPECT_EQ(ev.event.month, 4);
    EXPECT_TRUE(ev.event_fln.empty());
}

TEST_F(ReadEvtTest, ChainedListFailures)
{
    // Three names are promised and two are there. Those two are already in fort.51 when the third
    // read fails.
    write_event(":noeventstofollow 3\nseparator\na.evt\nb.evt\n");
    auto stopped = read();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->text, "Program abortedin rdevt @ 460");
    EXPECT_EQ(con.str(),
              " Error reading file no 3 in rdevt\n"
              " possible cause: number of files listed \n"
              " in the event file is shorter\n"
              " than the specified 3\n"
              " \n");
    EXPECT_EQ(file("fort.51"), fixed_text("a.evt", 30) + "\n" + fixed_text("b.evt", 30) + "\n");

    start();
    // The largest 32-bit int still reads as a count, but a list of that many names starting at
    // index 2 would need indices beyond it.
    write_event(":noeventstofollow 2147483647\nseparator\n");
    stopped = read();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->text, "Warning: error with allocation of event_fln in read_evt");

    // end of file where the separator record should be
    start();
    write_event(":noeventstofollow 1\n\n");
    stopped = read();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->exit_status, 1);
    EXPECT_NE(stopped->text, "");
}

TEST_F(ReadEvtTest, InitflgNeedsModelflgN)
{
    // The check waits for the end of the file, so :modelflg may follow :initflg. It accepts n, N
    // and a blank, and is made only for a lower-case y: with Y even modelflg r passes.
    struct {
        const char* lines;
        char preset_modelflg;
        bool stops;
    } cases[] = {
        {":initflg y\n:modelflg n\n", '\0', false},
        {":initflg y\n:modelflg N\n", '\0', false},
        {":initflg y\n", ' ', false},
        {":initflg y\n:modelflg r\n", '\0', true},
        {":initflg y\n:modelflg i\n", '\0', true},
        {":initflg y\n", '\0', true},
        {":initflg Y\n:modelflg r\n", '\0', false},
        {":initflg n\n:modelflg l\n", '\0', false},
    };
    for (const auto& c : cases) {
        start();
        write_event(c.lines);
        // The reader leaves modelflg alone when no line gives it, which is why the same text
        // passes with a blank preset and stops with a NUL.
        ev.event.modelflg = c.preset_modelflg;
        const auto stopped = read();
        ASSERT_EQ(stopped.has_value(), c.stops) << c.lines;
        if (!c.stops) continue;
        EXPECT_EQ(stopped->text, "Program aborted in rdevt @ 257") << c.lines;
        EXPECT_EQ(con.str(),
                  " In the event file: initflg can not be `y`\n"
                  " if the modelflg = not `n`\n"
                  " i.e. if the modelflg = `i`, `r` or `l`\n"
                  " \n")
            << c.lines;
        EXPECT_EQ(file("fort.51"), " Input files from event.evt\n") << c.lines;
    }
}

TEST_F(ReadEvtTest, TemperatureNotice)
{
    // A factor of 0.01 of either sign gives no notice and, as nullopt demands, no fort.98 at all.
    // The notice shows one decimal, so -2 appears as -2.0.
    struct {
        const char* lines;
        std::optional<std::string> notice;
    } cases[] = {
        {"", std::nullopt},
        {":eventtempscalefactor 0.01\n", std::nullopt},
        {":eventtempscalefactor -0.01\n", std::nullopt},
        {":eventtempscalefactor 1.5\n", " Info: temps for event # 0 changed by 1.5\n"},
        {":eventtempscalefactor -2\n", " Info: temps for event # 0 changed by -2.0\n"},
    };
    for (const auto& c : cases) {
        start();
        write_event(c.lines);
        ASSERT_FALSE(read()) << c.lines;
        EXPECT_EQ(file("fort.98"), c.notice) << c.lines;
    }
}

TEST_F(ReadEvtTest, BadValueStopsNamingTheFile)
{
    write_event("# date\n:year abc\n");
    const auto stopped = read();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->exit_status, 1);
    // Only the last part of the path is looked for, so the check holds whichever way the folder is
    // written.
    EXPECT_NE(stopped->text.find("event.evt"), std::string::npos) << stopped->text;
}

}  // namespace
}  // namespace dpx
