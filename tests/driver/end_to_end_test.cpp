// Whole runs of the built dpx in temporary copies of small projects.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver.h"
#include "test_folder.h"

namespace dpx {
namespace {

const std::filesystem::path fixtures = std::filesystem::path(DPX_SOURCE_DIR) / "tests/driver/fixtures";
const std::filesystem::path expected = std::filesystem::path(DPX_SOURCE_DIR) / "tests/driver/expected";

std::string read_file(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string s; std::getline(in, s);) v.push_back(s);
    return v;
}

/// A copy of a fixture project in a fresh folder, and the runs made in it.
class project {
public:
    explicit project(const char* fixture) : project(fixtures / fixture) {}
    explicit project(const std::filesystem::path& folder)
    {
        std::filesystem::copy(folder, dir.path(), std::filesystem::copy_options::recursive);
    }

    /// Runs dpx with `args`; returns the exit status. The console goes to
    /// console.txt.
    int run(const std::string& args = "")
    {
        const std::string cmd = "cd '" + dir.path().string() + "' && '" + DPX_BINARY + "' " + args +
                                " > console.txt 2>&1";
        const int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    /// Runs dpx as `run` does under /usr/bin/time, a small process, so that
    /// the run's own peak memory is seen: the most memory in RAM at once,
    /// in KiB, goes to `peak_kib`. Under the address sanitizer the run keeps
    /// its checks but does not poison freed blocks: that writes a shadow of
    /// an eighth of every freed array, memory of the sanitizer, not the run.
    /// `env`: settings of the environment for the run, as "NAME=value ".
    int run_measured(long& peak_kib, const std::string& env = "")
    {
        const std::string cmd = "cd '" + dir.path().string() + "' && " + env +
                                "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}poison_heap=0\" "
                                "/usr/bin/time -f %M -o peak.txt '" +
                                DPX_BINARY + "' > console.txt 2>&1";
        const int rc = std::system(cmd.c_str());
        // after a line on a failed exit, the figure stands alone on the last line
        const auto lines = lines_of(file("peak.txt"));
        peak_kib = lines.empty() ? 0 : std::atol(lines.back().c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    std::string file(const char* name) const { return dir.read(name); }
    bool has(const char* name) const { return std::filesystem::exists(dir.path() / name); }
    std::string console() const { return dir.read("console.txt"); }
    std::string last_console_line() const
    {
        const auto l = lines_of(console());
        return l.empty() ? "" : l.back();
    }
    void write(const std::string& name, const std::string& text) const { dir.write(name, text); }

    test_folder dir;
};

std::string without_creation_date(const std::string& r2c)
{
    std::string out;
    for (const auto& l : lines_of(r2c))
        if (!l.starts_with(":CreationDate")) out += l + "\n";
    return out;
}

const char* event_text(const char* pt2, const char* r2c)
{
    static std::string text;
    text = std::string(":year 2018\r\n:month 3\r\n:day 1\r\n:hour 6\r\n:basinfilename basin\\small_shd.r2c\r\n") +
           ":snowcoursefile " + pt2 + "\r\n:griddedinitsnowweq " + r2c + "\r\n";
    return text.c_str();
}

const char* pt2_header =
    ":FileType pt2  ASCII  EnSim 1.0\n:UnitConversion 1.0\n:InitHeatDeficit 0.0\n"
    ":AttributeName 1 Class1\n:AttributeName 2 Class2\n:EndHeader\n";

TEST(EndToEnd, SmallProjectMatchesHandCheckedFiles)
{
    project p("small");
    ASSERT_EQ(p.run(), 0);
    const std::filesystem::path e = expected / "small";
    EXPECT_EQ(without_creation_date(p.file("snow1/20180301_swe.r2c")), read_file(e / "result.r2c"));
    EXPECT_EQ(p.file("snow_course_locations.xyz"), read_file(e / "snow_course_locations.xyz"));
    EXPECT_EQ(p.file("dpx_info.txt"), read_file(e / "dpx_info.txt"));
    EXPECT_EQ(p.file("fort.98"), read_file(e / "fort.98"));
    EXPECT_EQ(p.console(), read_file(e / "console.txt"));
    EXPECT_TRUE(p.has("weight.chk"));
    EXPECT_EQ(p.file("weight.chk"), "");
    EXPECT_FALSE(p.has("junk1"));
    // the creation date line has its shape
    const auto r2c = lines_of(p.file("snow1/20180301_swe.r2c"));
    ASSERT_GT(r2c.size(), 9u);
    EXPECT_TRUE(r2c[9].starts_with(":CreationDate       ")) << r2c[9];
    EXPECT_EQ(r2c[9].size(), 37u) << r2c[9];
}

TEST(EndToEnd, DateArgumentNamesBothFiles)
{
    project p("small");
    p.write("event/event.evt", event_text("snow1\\other_crs.pt2", "snow1\\other_swe.r2c"));
    ASSERT_EQ(p.run("20180301"), 0) << p.console();
    EXPECT_EQ(without_creation_date(p.file("snow1/20180301_swe.r2c")),
              read_file(expected / "small" / "result.r2c"));
    EXPECT_FALSE(p.has("snow1/other_swe.r2c"));
    EXPECT_NE(p.console().find(" 20180301 8\n snow1\\20180301_crs.pt2 snow1\\20180301_swe.r2c\n"), std::string::npos);
}

TEST(EndToEnd, Arguments)
{
    const std::string not_a_date = "Program aborted in dpx: the argument \"";
    struct {
        const char* name;
        const char* args;
        int status;
        std::string last_line;
        const char* console_part;
        bool runs;  // files are opened and written
    } cases[] = {
        {"nine characters", "201803011", 1, not_a_date + "201803011\" is not a date yyyymmdd", " 20180301 9\n", false},
        {"a date with hyphens", "2018-03-01", 1, not_a_date + "2018-03-01\" is not a date yyyymmdd",
         " 2018-03- 10\n", false},
        {"one character", "x", 1, not_a_date + "x\" is not a date yyyymmdd", " x       1\n", false},
        {"help", "--help", 0, "  --version      show the version", "Usage: dpx [yyyymmdd]\n", false},
        {"short help", "-h", 0, "  --version      show the version", "Usage: dpx [yyyymmdd]\n", false},
        {"version", "--version", 0, "dpx 3.1", "", false},
        {"help comes first, whatever follows", "--help 20180301", 0, "  --version      show the version", "", false},
        {"no argument", "", 0, "Normal ending", " \n         0\n", true},
    };
    for (const auto& c : cases) {
        project p("small");
        EXPECT_EQ(p.run(c.args), c.status) << c.name;
        EXPECT_EQ(p.last_console_line(), c.last_line) << c.name;
        EXPECT_NE(p.console().find(c.console_part), std::string::npos) << c.name << "\n" << p.console();
        EXPECT_EQ(p.has("dpx_info.txt"), c.runs) << c.name;
        EXPECT_EQ(p.has("snow1/20180301_swe.r2c"), c.runs) << c.name;
        const bool banner = p.console().find("*******") != std::string::npos;
        EXPECT_EQ(banner, c.status != 0 || c.runs) << c.name;
    }
}

TEST(EndToEnd, SampleTimeIsZeroPadded)
{
    struct {
        const char* date;  // :year :month :day :hour lines
        const char* line;
    } cases[] = {
        {":year 2018\n:month 3\n:day 1\n:hour 6\n", ":SampleTime         2018/03/01    06:00:00"},
        {":year 2018\n:month 11\n:day 26\n:hour 12\n", ":SampleTime         2018/11/26    12:00:00"},
        {":year 2019\n:month 3\n:day 15\n:hour 0\n", ":SampleTime         2019/03/15    00:00:00"},
        {":year 2019\n:month 100\n:day 15\n:hour 0\n", ":SampleTime         2019/**/15    00:00:00"},
    };
    for (const auto& c : cases) {
        project p("small");
        p.write("event/event.evt", std::string(c.date) +
                                       ":basinfilename basin\\small_shd.r2c\n:snowcoursefile snow1\\20180301_crs.pt2\n"
                                       ":griddedinitsnowweq snow1\\20180301_swe.r2c\n");
        ASSERT_EQ(p.run(), 0) << c.date;
        const std::string r2c = p.file("snow1/20180301_swe.r2c");
        EXPECT_NE(r2c.find(std::string("\n") + c.line + "\n"), std::string::npos) << c.date << "\n" << r2c;
    }
}

TEST(EndToEnd, StationCounts)
{
    struct {
        const char* name;
        const char* stations;
        const char* class1_row;
        const char* class2_row;
    } cases[] = {
        {"no stations", "", "   0.0   0.0   0.0   0.0   0.0", "   0.0   0.0   0.0   0.0   0.0"},
        // one station fills the grid, a missing value too
        {"one station", "502500.0 5001000.0 Lone 42.5 -1.0\n", "  42.5  42.5  42.5  42.5  42.5",
         "  -1.0  -1.0  -1.0  -1.0  -1.0"},
    };
    for (const auto& c : cases) {
        project p("small");
        p.write("snow1/20180301_crs.pt2", std::string(pt2_header) + c.stations);
        ASSERT_EQ(p.run(), 0) << c.name;
        const auto r2c = lines_of(p.file("snow1/20180301_swe.r2c"));
        std::size_t end = 0;
        while (end < r2c.size() && !r2c[end].starts_with(":EndHeader")) ++end;
        ASSERT_EQ(r2c.size(), end + 1 + 8) << c.name;  // two classes of four rows
        for (int row = 1; row <= 4; ++row) {
            EXPECT_EQ(r2c[end + static_cast<std::size_t>(row)], c.class1_row) << c.name;
            EXPECT_EQ(r2c[end + 4 + static_cast<std::size_t>(row)], c.class2_row) << c.name;
        }
        EXPECT_EQ(p.last_console_line(), "Normal ending") << c.name;
    }
    project none("small");
    none.write("snow1/20180301_crs.pt2", pt2_header);
    none.run();
    EXPECT_EQ(none.file("snow_course_locations.xyz"), "");
}

TEST(EndToEnd, ClassCountZeroWritesHeaderOnly)
{
    project p("small");
    std::string shd = p.file("basin/small_shd.r2c");
    shd.replace(shd.find(":ClassCount         2"), 21, ":ClassCount         0");
    p.write("basin/small_shd.r2c", shd);
    ASSERT_EQ(p.run(), 0);
    const auto r2c = lines_of(p.file("snow1/20180301_swe.r2c"));
    ASSERT_FALSE(r2c.empty());
    EXPECT_EQ(r2c.back(), ":EndHeader                              ");
    EXPECT_EQ(p.file("dpx_info.txt").find("distributing"), std::string::npos);
}

TEST(EndToEnd, RunSequenceStops)
{
    struct {
        const char* name;
        const char* event;  // nullptr: no event file at all
        const char* stop;
        const char* console_part;
    } cases[] = {
        {"no event file", nullptr, " program terminated in rdevt", " Attempting to open the file event\\event.evt"},
        {"old watershed format", ":basinfilename basin\\small.shd\n:griddedinitsnowweq snow1\\out.r2c\n",
         "Program aborted in dpx @ 664",
         "\n \n  r2c format now required for this program\n  please use the  \"xxxx_shd.r2c\" file\n"
         "  created by grm.exe\n \n"},
        {"watershed file missing", ":basinfilename basin\\none_shd.r2c\n:griddedinitsnowweq snow1\\out.r2c\n",
         "Program aborted in read_shd_ef @ 1301", "\n Fatal error\n basin\\none_shd.r2c file not found\n not found. Please check"},
        {"snow-course file missing",
         ":basinfilename basin\\small_shd.r2c\n:snowcoursefile snow1\\none_crs.pt2\n",
         "Program aborted in dpx @ 94", " Sorry for the inconvenience  14/07/06  QZ"},
    };
    for (const auto& c : cases) {
        project p("small");
        if (c.event)
            p.write("event/event.evt", c.event);
        else
            std::filesystem::remove(p.dir.path() / "event/event.evt");
        EXPECT_EQ(p.run(), 1) << c.name;
        EXPECT_EQ(p.last_console_line(), c.stop) << c.name;
        EXPECT_NE(p.console().find(c.console_part), std::string::npos) << c.name << "\n" << p.console();
        // the information file was opened before the stop and keeps its first record
        EXPECT_TRUE(p.file("dpx_info.txt").starts_with(" snow course distribution application\n")) << c.name;
    }
}

// A project from a system that ignores case: no folder or file is named as
// the event file names it.
TEST(EndToEnd, FolderAndFileNamesInOtherCase)
{
    project p("small");
    const auto& d = p.dir.path();
    std::filesystem::rename(d / "event/event.evt", d / "event/EVENT.Evt");
    std::filesystem::rename(d / "event", d / "EVENT");
    std::filesystem::rename(d / "basin/small_shd.r2c", d / "basin/Small_SHD.r2c");
    std::filesystem::rename(d / "basin", d / "Basin");
    std::filesystem::rename(d / "snow1/20180301_crs.pt2", d / "snow1/20180301_CRS.PT2");
    std::filesystem::rename(d / "snow1", d / "SNOW1");
    ASSERT_EQ(p.run(), 0) << p.console();
    const std::filesystem::path e = expected / "small";
    EXPECT_EQ(without_creation_date(p.file("SNOW1/20180301_swe.r2c")), read_file(e / "result.r2c"));
    EXPECT_EQ(p.file("dpx_info.txt"), read_file(e / "dpx_info.txt"));
    EXPECT_EQ(p.console(), read_file(e / "console.txt"));
    EXPECT_FALSE(p.has("snow1"));
    // the inputs are untouched
    EXPECT_EQ(p.file("SNOW1/20180301_CRS.PT2"), read_file(fixtures / "small/snow1/20180301_crs.pt2"));
    EXPECT_EQ(p.file("Basin/Small_SHD.r2c"), read_file(fixtures / "small/basin/small_shd.r2c"));
}

TEST(EndToEnd, TwoFoldersFitTheName)
{
    project p("small");
    std::filesystem::copy(p.dir.path() / "snow1", p.dir.path() / "Snow1");
    std::filesystem::rename(p.dir.path() / "snow1", p.dir.path() / "SNOW1");
    EXPECT_EQ(p.run(), 1);
    // the result file's name is the first looked up: the check that it
    // overwrites no other file
    EXPECT_EQ(p.last_console_line(),
              "dpx: more than one file fits snow1\\20180301_swe.r2c when case is ignored: SNOW1 and Snow1");
    EXPECT_FALSE(p.has("SNOW1/20180301_swe.r2c"));
    EXPECT_FALSE(p.has("Snow1/20180301_swe.r2c"));
}

TEST(EndToEnd, ResultFileNeverOverwritesAnotherFile)
{
    const std::string basin = ":year 2018\n:month 3\n:day 1\n:hour 6\n:basinfilename basin\\small_shd.r2c\n";
    const std::string course = basin + ":snowcoursefile snow1\\20180301_crs.pt2\n";
    struct {
        const char* name;
        std::string event;
        const char* args;
        // when set: snow1/link_swe.r2c, link_swe_swe.r2c and link_swe_crs.pt2
        // lead to this file in snow1, made when missing
        const char* link;
        const char* result;     // the two names as the stop shows them
        const char* overwritten;
    } cases[] = {
        {"snow-course file", course + ":griddedinitsnowweq snow1\\20180301_crs.pt2\n", "", nullptr,
         "snow1\\20180301_crs.pt2", "snow1\\20180301_crs.pt2"},
        {"event file", course + ":griddedinitsnowweq event\\event.evt\n", "", nullptr, "event\\event.evt",
         "event\\event.evt"},
        {"watershed file behind .\\", course + ":griddedinitsnowweq .\\basin\\small_shd.r2c\n", "", nullptr,
         ".\\basin\\small_shd.r2c", "basin\\small_shd.r2c"},
        {"information file", course + ":griddedinitsnowweq dpx_info.txt\n", "", nullptr, "dpx_info.txt",
         "dpx_info.txt"},
        {"station-location file", course + ":griddedinitsnowweq snow_course_locations.xyz\n", "", nullptr,
         "snow_course_locations.xyz", "snow_course_locations.xyz"},
        {"weight file", course + ":griddedinitsnowweq weight.chk\n", "", nullptr, "weight.chk", "weight.chk"},
        {"scratch file", course + ":griddedinitsnowweq junk1\n", "", nullptr, "junk1", "junk1"},
        {"message file", course + ":griddedinitsnowweq .\\.\\fort.98\n", "", nullptr, ".\\.\\fort.98", "fort.98"},
        // with neither name in the event file both slots hold "dummy"
        {"both slots unset", basin, "", nullptr, "dummy", "dummy"},
        {"snow-course file by another path", course + ":griddedinitsnowweq snow1\\..\\snow1\\20180301_crs.pt2\n", "",
         nullptr, "snow1\\..\\snow1\\20180301_crs.pt2", "snow1\\20180301_crs.pt2"},
        {"snow-course file in other case", course + ":griddedinitsnowweq SNOW1\\20180301_CRS.pt2\n", "", nullptr,
         "SNOW1\\20180301_CRS.pt2", "snow1\\20180301_crs.pt2"},
        {"link to the snow-course file", course + ":griddedinitsnowweq snow1\\link_swe.r2c\n", "",
         "20180301_crs.pt2", "snow1\\link_swe.r2c", "snow1\\20180301_crs.pt2"},
        {"link to the watershed file", course + ":griddedinitsnowweq snow1\\link_swe.r2c\n", "",
         "../basin/small_shd.r2c", "snow1\\link_swe.r2c", "basin\\small_shd.r2c"},
        {"argument's result name is the watershed file",
         ":basinfilename snow1\\20180301_swe.r2c\n:griddedinitsnowweq snow1\\out.r2c\n", "20180301", nullptr,
         "snow1\\20180301_swe.r2c", "snow1\\20180301_swe.r2c"},
        // the argument's names are both links to one file
        {"argument's snow-course file", course + ":griddedinitsnowweq snow1\\out.r2c\n", "link_swe", "link_swe",
         "snow1\\link_swe_swe.r2c", "snow1\\link_swe_crs.pt2"},
    };
    for (const auto& c : cases) {
        project p("small");
        p.write("event/event.evt", c.event);
        if (c.link) {
            const std::filesystem::path snow1 = p.dir.path() / "snow1";
            if (!std::filesystem::exists(snow1 / c.link)) p.write(std::string("snow1/") + c.link, "x\n");
            std::filesystem::create_symlink(c.link, snow1 / "link_swe.r2c");
            std::filesystem::create_symlink("link_swe.r2c", snow1 / "link_swe_swe.r2c");
            std::filesystem::create_symlink("link_swe.r2c", snow1 / "link_swe_crs.pt2");
        }
        const std::string pt2 = p.file("snow1/20180301_crs.pt2");
        const std::string shd = p.file("basin/small_shd.r2c");
        EXPECT_EQ(p.run(c.args), 1) << c.name;
        EXPECT_EQ(p.last_console_line(), std::string("Program aborted in dpx: the result file ") + c.result +
                                             " would overwrite " + c.overwritten)
            << c.name;
        // the stop comes right after the event file was read; nothing is
        // written but what was written before
        EXPECT_EQ(p.console().find("An ENSIM compatible r2c file"), std::string::npos) << c.name;
        EXPECT_EQ(p.file("snow1/20180301_crs.pt2"), pt2) << c.name;
        EXPECT_EQ(p.file("basin/small_shd.r2c"), shd) << c.name;
        EXPECT_EQ(p.file("dpx_info.txt"), " snow course distribution application\n\n Input files from event.evt\n")
            << c.name;
        for (const char* output : {"snow_course_locations.xyz", "weight.chk", "junk1", "fort.98"})
            EXPECT_FALSE(p.has(output)) << c.name << ": " << output;
    }

    // the message file written by the event reader stays
    project p("small");
    p.write("event/event.evt", course + ":eventtempscalefactor 1.5\n:griddedinitsnowweq fort.98\n");
    EXPECT_EQ(p.run(), 1);
    EXPECT_EQ(p.last_console_line(), "Program aborted in dpx: the result file fort.98 would overwrite fort.98");
    EXPECT_TRUE(p.file("fort.98").starts_with(" Info: temps for event #")) << p.file("fort.98");
}

// A file that claims far more than it holds, or a run with many stations,
// costs memory in proportion to what it holds, not to what it claims.
TEST(EndToEnd, MemoryInProportionToTheInput)
{
    const std::filesystem::path example = std::filesystem::path(DPX_SOURCE_DIR) / "examples/tamarack_creek";
    const auto huge_header = [&] {
        auto p = std::make_unique<project>(example);
        std::string shd = p->file("basin/tamarack_shd.r2c");
        shd.replace(shd.find(":xCount                  60"), 27, ":xCount                  40000");
        shd.replace(shd.find(":yCount                  45"), 27, ":yCount                  40000");
        p->write("basin/tamarack_shd.r2c", shd);
        return p;
    };
    // Ten attributes of 6.4 GB each would fit a machine with more memory
    // than that: the run would go on and fill grids of that size.
    const bool holds_every_attribute = max_array_bytes() / 1000000000u > 64;
    struct {
        const char* name;
        bool run;
        std::function<std::unique_ptr<project>()> make;
        std::string env;
        const char* stop;  // the start of the last console line
        long limit_kib;
    } cases[] = {
        // ten attributes of 6.4 GB each: the first that the machine could
        // not hold beside the ones before stops the run, untouched ones
        // included
        {"watershed header claiming 40000 x 40000 cells", !holds_every_attribute, huge_header, "",
         "Cannot create the values of attribute ", 200 * 1024},
        // in 20 000 MiB three fit
        {"40000 x 40000 cells, arrays limited to 20 000 MiB", true, huge_header, "DPX_ARRAY_LIMIT_MB=20000 ",
         "Cannot create the values of attribute 4 (Elev) of the watershed file basin\\tamarack_shd.r2c: 40000 rows "
         "of 40000 values",
         200 * 1024},
        // the list of chained events is made no longer than the names read
        {"70 000 000 chained events announced, none given", true,
         [&] {
             auto p = std::make_unique<project>("small");
             p->write("event/event.evt", ":noeventstofollow 70000000\n# one comment\n");
             return p;
         },
         "", "Program abortedin rdevt @ 460", 100 * 1024},
        // the station spacing keeps no distance between two stations
        {"20 000 stations", true,
         [&] {
             auto p = std::make_unique<project>("small");
             std::string shd = p->file("basin/small_shd.r2c");
             shd.replace(shd.find(":ClassCount         2"), 21, ":ClassCount         1");
             p->write("basin/small_shd.r2c", shd);
             std::string pt2 = pt2_header;
             for (int k = 0; k < 20000; ++k)
                 pt2 += std::to_string(500000 + (k % 150) * 40) + ".0 " + std::to_string(5000000 + (k / 150) * 30) +
                        ".0 S" + std::to_string(k) + " 10.0 20.0\n";
             p->write("snow1/20180301_crs.pt2", pt2);
             return p;
         },
         "", "Normal ending", 100 * 1024},
    };
    for (const auto& c : cases) {
        if (!c.run) continue;
        const auto p = c.make();
        long peak_kib = 0;
        const int status = p->run_measured(peak_kib, c.env);
        EXPECT_EQ(status, std::string(c.stop) == "Normal ending" ? 0 : 1) << c.name;
        EXPECT_TRUE(p->last_console_line().starts_with(c.stop)) << c.name << ": " << p->last_console_line();
        EXPECT_GT(peak_kib, 0) << c.name;
        EXPECT_LT(peak_kib, c.limit_kib) << c.name;
    }
}

TEST(EndToEnd, EmptyFolderWritesBannersAndStops)
{
    test_folder dir;
    const std::string cmd = "cd '" + dir.path().string() + "' && '" + DPX_BINARY + "' > console.txt 2>&1";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 1);
    const auto l = lines_of(dir.read("console.txt"));
    ASSERT_GT(l.size(), 30u);
    EXPECT_EQ(l[0], " " + std::string(77, '*'));
    EXPECT_EQ(l[10], " " + std::string(77, '*'));
    EXPECT_EQ(l[11], " " + std::string(56, '*'));
    EXPECT_EQ(l[22], " *           Version 3       Nov. 26, 2018              *");
    EXPECT_EQ(l[25], " " + std::string(56, '*'));
    for (int i = 1; i < 10; ++i) EXPECT_EQ(l[static_cast<std::size_t>(i)].size(), 78u) << i;
    for (int i = 12; i < 25; ++i) EXPECT_EQ(l[static_cast<std::size_t>(i)].size(), 57u) << i;
    EXPECT_EQ(l.back(), " program terminated in rdevt");
    EXPECT_EQ(dir.read("dpx_info.txt"), " snow course distribution application\n\n");
}

// A run over the project held in memory writes the same files and console
// as on disk, and nothing on disk.
TEST(EndToEnd, RunInMemoryFolder)
{
    memory_folder folder;
    for (const auto& e : std::filesystem::recursive_directory_iterator(fixtures / "small"))
        if (e.is_regular_file())
            folder.files[std::filesystem::relative(e.path(), fixtures / "small").generic_string()] = read_file(e.path());
    test_folder empty;
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(empty.path());
    std::ostringstream console;
    const int status = run_program(folder, console, {});
    std::filesystem::current_path(cwd);

    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::filesystem::is_empty(empty.path()));
    const std::filesystem::path e = expected / "small";
    EXPECT_EQ(console.str(), read_file(e / "console.txt"));
    EXPECT_EQ(without_creation_date(folder.files["snow1/20180301_swe.r2c"]), read_file(e / "result.r2c"));
    EXPECT_EQ(folder.files["snow_course_locations.xyz"], read_file(e / "snow_course_locations.xyz"));
    EXPECT_EQ(folder.files["dpx_info.txt"], read_file(e / "dpx_info.txt"));
    EXPECT_EQ(folder.files["fort.98"], read_file(e / "fort.98"));
    EXPECT_EQ(folder.files["weight.chk"], "");
    EXPECT_EQ(folder.files.count("junk1"), 0u);
}

// A class whose stations are those of the class before keeps its weights
// and lists the same text: on disk (over an older, longer information file)
// and in memory alike.
TEST(EndToEnd, ClassWithTheSameStationsListsTheSameWeights)
{
    const auto with_values = [](std::string pt2) {
        pt2.replace(pt2.find("Ridge 200.0 -1.0"), 16, "Ridge 200.0 30.0");
        return pt2;
    };
    project p("small");
    p.write("snow1/20180301_crs.pt2", with_values(p.file("snow1/20180301_crs.pt2")));
    p.write("dpx_info.txt", std::string(100000, 'z') + "\n");
    ASSERT_EQ(p.run(), 0) << p.console();

    memory_folder folder;
    for (const auto& e : std::filesystem::recursive_directory_iterator(fixtures / "small"))
        if (e.is_regular_file())
            folder.files[std::filesystem::relative(e.path(), fixtures / "small").generic_string()] = read_file(e.path());
    folder.files["snow1/20180301_crs.pt2"] = with_values(folder.files["snow1/20180301_crs.pt2"]);
    test_folder empty("memory");
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(empty.path());
    std::ostringstream console;
    EXPECT_EQ(run_program(folder, console, {}), 0);
    std::filesystem::current_path(cwd);

    const std::string info = p.file("dpx_info.txt");
    EXPECT_EQ(folder.files["dpx_info.txt"], info);
    // The listing of each class: its stations' lines, up to the blank line
    // before the next class or the closing of the result.
    const auto lines = lines_of(info);
    const auto listing = [&](const std::string& header, const std::string& end) {
        std::vector<std::string> out;
        auto at = std::find(lines.begin(), lines.end(), header);
        if (at == lines.end()) return out;
        for (++at; at != lines.end() && !at->starts_with(end); ++at) out.push_back(*at);
        return out;
    };
    const auto first = listing("+ distributing the snow course data for class  1", "+ distributing");
    const auto second = listing("+ distributing the snow course data for class  2", " Closed unit");
    ASSERT_EQ(first.size(), 16u);  // three stations of a line and four rows each, then the blank line
    EXPECT_EQ(first.back(), " ");
    EXPECT_EQ(std::vector<std::string>(first.begin(), first.end() - 1), second);
    EXPECT_EQ(first[1], " 0.41 0.27 0.14 0.04 0.00");
    EXPECT_EQ(info.find('z'), std::string::npos);
}

}  // namespace
}  // namespace dpx
