// Memory folders: the same steps as on disk, names outside the folder.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "recio/recio.h"
#include "test_folder.h"

namespace dpx {
namespace {

// The same steps over a folder on disk and over one in memory: the same
// statuses, records and files.
TEST(MemoryFolder, BehavesAsTheFolderOnDisk)
{
    // Both sides start from these files. The first one mixes the two line endings, so reading must
    // cope with either.
    const std::map<std::string, std::string> start = {
        {"event/event.evt", "first\r\nsecond\n"}, {"data/list.txt", "1.5 2\n3\n"}, {"info.txt", "old\n"}};
    struct outcome {
        std::vector<std::string> steps;
        std::map<std::string, std::string> files;
    };
    // One script drives both systems, so any difference in the outcome comes from the kind of
    // folder behind io. What the script sees goes into steps as text, which lets the two runs be
    // compared as a whole.
    auto run = [](io_system& io) {
        std::vector<std::string> steps;
        // With on_fail::report a failed open gives back a status instead of throwing, so the
        // refused names can be recorded too. Unit 20 is closed each time, ready for the next name.
        auto opened = [&](const char* name, const char* status) {
            steps.push_back(std::string(name) + " " + status + ": " +
                            std::to_string(io.open(20, name, status, on_fail::report)) + " exists " +
                            std::to_string(io.exists(name)));
            io.close(20);
        };
        opened("event\\event.evt  ", "old");
        opened("./event//./event.evt", "old");
        opened("data/../event/event.evt", "old");
        opened("missing.txt", "old");
        // This name is a directory, not a file; it is tried with both statuses, as "unknown" might
        // otherwise create something.
        opened("event", "old");
        opened("event", "unknown");
        opened("no_such_dir\\x.txt", "unknown");
        opened("event/new.txt", "unknown");
        // These two differ from the stored names in letter case. No status is written down for
        // them: the test asks only that disk and memory agree.
        opened("EVENT\\Event.evt", "old");
        opened("Event/NEW2.txt", "unknown");
        std::string line(8, ' ');
        io.open(99, "event\\event.evt", "old");
        io.read_line(99, line);
        steps.push_back(line);
        float a = 0, b = 0;
        int n = 0;
        io.open(30, "data\\list.txt", "old");
        // The first line holds just 1.5 and 2, so the value for n has to come from the second
        // line. The write that follows then lands after both lines.
        io.read_free(30, {a, b, n});
        steps.push_back(std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(n));
        io.write_free(30, {"appended"});  // the file keeps what was read
        io.open(51, "info.txt", "unknown");
        io.write_free(51, {"new"});
        io.open(40, "junk1", "unknown");
        io.write_free(40, {"scratch"});
        // Returns to the start of the file, so that the read below gets the line just written.
        io.rewind(40);
        std::string scratch(8, ' ');
        io.read_free(40, {scratch});
        steps.push_back(scratch);
        io.close(40, "delete");
        // No open in this script names a file for unit 98, so this covers writing to a unit that
        // was never opened.
        io.write_free(98, {"Info: to fort.98"});
        io.open(41, "big.txt", "unknown");  // more than one full buffer
        for (int k = 0; k < 3; ++k) {
            // A different letter for each block makes lost or reordered output show up when the
            // files are compared. The short records in between mix the two ways of writing on one
            // unit.
            std::string block(700000, static_cast<char>('a' + k));
            block += '\n';
            io.write_records(41, block);
            io.write_free(41, {"between", k});
        }
        // Units 30, 51 and 41 are still open here and must be finished before the files are
        // collected.
        io.close_all();
        return steps;
    };

    test_folder dir;
    for (const auto& [name, bytes] : start) dir.write(name, bytes);
    std::ostringstream disk_console;
    outcome disk;
    {
        io_system io(dir.path(), disk_console);
        disk.steps = run(io);
    }
    // Keys are relative paths with forward slashes, the same form as the names in the memory
    // folder, or the two maps could not match.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        if (e.is_regular_file())
            disk.files[std::filesystem::relative(e.path(), dir.path()).generic_string()] =
                dir.read(std::filesystem::relative(e.path(), dir.path()).string());

    memory_folder folder;
    for (const auto& [name, bytes] : start) folder.files[name] = bytes;
    std::ostringstream memory_console;
    outcome memory;
    {
        io_system io(folder, memory_console);
        memory.steps = run(io);
    }
    memory.files.insert(folder.files.begin(), folder.files.end());

    EXPECT_EQ(memory.steps, disk.steps);
    EXPECT_EQ(memory.files, disk.files);
    EXPECT_EQ(memory_console.str(), disk_console.str());
    // Equal outcomes could still be wrong on both sides, so a few results are pinned: "old" is
    // replaced, the appended line follows what was read, and the deleted file is gone.
    EXPECT_EQ(memory.files["info.txt"], " new\n");
    EXPECT_EQ(memory.files["data/list.txt"], "1.5 2\n3\n appended\n");
    EXPECT_EQ(memory.files.count("junk1"), 0u);
}

TEST(MemoryFolder, NamesOutsideTheFolderNameNoFile)
{
    memory_folder folder;
    folder.files["a.txt"] = "x\n";
    std::ostringstream con;
    io_system io(folder, con);
    // a.txt exists in the folder, so a name wrongly reduced to it would be reported as existing.
    // "sub/../../a.txt" goes down one level and up two, and so ends outside.
    for (const char* name : {"/a.txt", "../a.txt", "sub/../../a.txt", "..", "\\etc\\passwd"}) {
        EXPECT_FALSE(io.exists(name)) << name;
        EXPECT_GT(io.open(10, name, "unknown", on_fail::report), 0) << name;
        EXPECT_TRUE(io.host_path(name).empty()) << name;
    }
    // Going up is allowed as long as the path stays inside, and sub need not exist for that.
    EXPECT_EQ(io.host_path("sub/../a.txt"), std::filesystem::path("a.txt"));
    try {
        // Without on_fail::report the same refusal is thrown as program_stop, and its text carries
        // the name as it was given and the unit.
        io.open(10, "../out.txt", "unknown");
        ADD_FAILURE() << "no stop";
    } catch (const program_stop& s) {
        EXPECT_EQ(s.text, "dpx: cannot open file ../out.txt on unit 10: it is outside the folder");
    }
    // Still the one file from the start: none of the refused opens created an entry.
    EXPECT_EQ(folder.files.size(), 1u);
}

}  // namespace
}  // namespace dpx
