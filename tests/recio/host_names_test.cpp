// Host names: case lookup, names that fit twice, two names of one file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "io_fixture.h"

namespace dpx {
namespace {

TEST_F(IoSystem, NamesWhoseCaseDiffersAreFound)
{
    dir.write("Basin/Tamarack_SHD.r2c", "shd");
    dir.write("snow1/a_crs.pt2", "lower");
    dir.write("snow1/A_CRS.pt2", "upper");
    dir.write("Event/event.evt", "mixed");
    dir.write("event/EVENT.EVT", "lower folder");
    struct {
        const char* name;
        const char* host;  // relative to the project folder
    } cases[] = {
        {"basin\\tamarack_shd.r2c", "Basin/Tamarack_SHD.r2c"},
        {"BASIN/TAMARACK_SHD.R2C", "Basin/Tamarack_SHD.r2c"},
        // an exact name wins over names that differ in case only
        {"snow1\\a_crs.pt2", "snow1/a_crs.pt2"},
        {"SNOW1\\A_CRS.pt2", "snow1/A_CRS.pt2"},
        // the exact folder wins, and the file is looked up in it
        {"event\\event.evt", "event/EVENT.EVT"},
        {"Event\\EVENT.evt", "Event/event.evt"},
        // a part that fits nothing stays as written
        {"SNOW1\\x_swe.r2c", "snow1/x_swe.r2c"},
        {"basin\\none\\x.r2c", "Basin/none/x.r2c"},
        {"nothing\\Here.txt", "nothing/Here.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(io.host_path(c.name), dir.path() / c.host) << c.name;

    EXPECT_TRUE(io.exists("BASIN\\tamarack_shd.R2C"));
    ASSERT_EQ(io.open(31, "basin\\TAMARACK_shd.r2c", "old", on_fail::report), 0);
    std::string line(3, ' ');
    EXPECT_EQ(io.read_line(31, line), 0);
    EXPECT_EQ(line, "shd");
    // a created file keeps its name, in the folder found
    ASSERT_EQ(io.open(36, "SNOW1\\x_swe.r2c", "unknown", on_fail::report), 0);
    io.write_free(36, {"x"});
    io.close_all();
    EXPECT_EQ(dir.read("snow1/x_swe.r2c"), " x\n");
}

TEST_F(IoSystem, NameFittingTwoEntriesStops)
{
    dir.write("basin/x_shd.r2c", "");
    dir.write("Basin/x_shd.r2c", "");
    dir.write("snow1/a_crs.pt2", "");
    dir.write("snow1/A_crs.pt2", "");
    dir.write("snow1/A_CRS.pt2", "");
    struct {
        const char* name;
        const char* stop;
    } cases[] = {
        {"BASIN\\x_shd.r2c", "dpx: more than one file fits BASIN\\x_shd.r2c when case is ignored: Basin and basin"},
        {"snow1\\a_Crs.pt2",
         "dpx: more than one file fits snow1\\a_Crs.pt2 when case is ignored: snow1/A_CRS.pt2, snow1/A_crs.pt2 and "
         "snow1/a_crs.pt2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stop_text([&] { io.exists(c.name); }), c.stop) << c.name;
        EXPECT_EQ(stop_text([&] { io.open(31, c.name, "unknown", on_fail::report); }), c.stop) << c.name;
    }
    // names that exist as written are not affected
    EXPECT_TRUE(io.exists("basin\\x_shd.r2c"));
    EXPECT_TRUE(io.exists("snow1\\A_crs.pt2"));
}

TEST_F(IoSystem, SameFileByTextOrOnDisk)
{
    dir.write("basin/a_shd.r2c", "x\n");
    dir.write("basin/b_shd.r2c", "x\n");
    std::filesystem::create_hard_link(dir.path() / "basin/a_shd.r2c", dir.path() / "a_link.r2c");
    struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"  .\\./basin\\x.r2c   ", "basin/x.r2c", true},  // neither exists
        {"basin\\a_shd.r2c", "basin\\..\\basin\\a_shd.r2c", true},
        {"a_link.r2c", "basin\\a_shd.r2c", true},
        {"basin\\a_shd.r2c", "basin\\b_shd.r2c", false},  // same content, two files
        {"basin\\x.r2c", "basin\\..\\basin\\x.r2c", false},  // not on disk: only the text counts
        {"basin\\a_shd.r2c", "basin\\a_shd.r2", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(io.same_file(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(io.same_file(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

}  // namespace
}  // namespace dpx
