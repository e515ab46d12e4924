// Whole runs of dpx: every case folder of tests/cases (see the README there)
// run in-process, and the runs that need more than a case folder holds.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "test_folder.h"

namespace dpx {
namespace {

namespace fs = std::filesystem;

const fs::path source_dir = DPX_SOURCE_DIR;
const fs::path cases_dir = source_dir / "tests/cases";
const fs::path fixtures = source_dir / "tests/driver/fixtures";

std::string read_file(const fs::path& p)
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

std::string last_line(const std::string& console)
{
    const auto l = lines_of(console);
    return l.empty() ? "" : l.back();
}

/// Every regular file under `top` (through symbolic links to files), by its
/// path relative to `top` with forward slashes; not the lock file a run
/// leaves in the project folder, which holds the id of its process.
std::map<std::string, std::string> files_of(const fs::path& top)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(top))
        if (e.is_regular_file() && e.path() != top / project_lock_file)
            files[fs::relative(e.path(), top).generic_string()] = read_file(e.path());
    return files;
}

/// Empty when `got` is `want`, byte for byte, but for the time of a run:
/// on a ":CreationDate" line of `want`, `got` may have other digits in
/// the same places. Otherwise the first line that differs.
std::string difference(const std::string& got, const std::string& want)
{
    if (got == want) return {};
    const auto g = lines_of(got), w = lines_of(want);
    for (std::size_t i = 0; i < std::max(g.size(), w.size()); ++i) {
        const std::string gl = i < g.size() ? g[i] : "(no line)", wl = i < w.size() ? w[i] : "(no line)";
        bool same = gl == wl;
        if (!same && wl.starts_with(":CreationDate") && gl.size() == wl.size())
            same = std::equal(gl.begin(), gl.end(), wl.begin(), [](char a, char b) {
                const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
                return a == b || (digit(a) && digit(b));
            });
        if (!same) return "line " + std::to_string(i + 1) + ":\n  got  \"" + gl + "\"\n  want \"" + wl + "\"";
    }
    // the same lines: only a line end differs
    if (got.size() == want.size()) return {};
    return "the same lines, but " + std::to_string(got.size()) + " bytes for " + std::to_string(want.size());
}

/// One case folder's case.txt.
struct run_case {
    std::string base = "small";
    std::vector<std::string> args;
    int exit_status = -1;
    std::string last_line;
    std::vector<std::pair<std::string, std::vector<std::string>>> edits;  // remove, rename, copy, link
    std::string files_as;  // the case whose expected/ folder this case's run must give
};

std::vector<std::string> words_of(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

run_case read_case(const fs::path& folder)
{
    run_case c;
    for (const std::string& line : lines_of(read_file(folder / "case.txt"))) {
        if (line.empty() || line.starts_with("#")) continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            ADD_FAILURE() << folder / "case.txt" << ": no key in \"" << line << "\"";
            continue;
        }
        const std::string key = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        if (value.starts_with(" ")) value.erase(0, 1);
        if (key == "base")
            c.base = value;
        else if (key == "args")
            c.args = words_of(value);
        else if (key == "exit")
            c.exit_status = std::stoi(value);
        else if (key == "last_line")
            c.last_line = value;
        else if (key == "remove" || key == "rename" || key == "copy" || key == "link")
            c.edits.emplace_back(key, words_of(value));
        else if (key == "files_as")
            c.files_as = value;
        else if (key != "windows")
            ADD_FAILURE() << folder / "case.txt" << ": unknown key " << key;
    }
    return c;
}

/// Makes the project of case `c` (the folder `folder`) in the empty folder `d`.
void make_project(const run_case& c, const fs::path& folder, const fs::path& d)
{
    const auto recursive = fs::copy_options::recursive;
    if (c.base == "small")
        fs::copy(fixtures / "small", d, recursive);
    else if (c.base == "example")
        fs::copy(source_dir / "examples/tamarack_creek", d, recursive);
    else if (c.base != "empty")
        FAIL() << "unknown base " << c.base;
    if (fs::exists(folder / "input")) fs::copy(folder / "input", d, recursive | fs::copy_options::overwrite_existing);
    for (const auto& [key, w] : c.edits) {
        ASSERT_EQ(w.size(), key == "remove" ? 1u : 2u) << key;
        if (key == "remove")
            ASSERT_TRUE(fs::remove(d / w[0])) << w[0];
        else if (key == "rename")
            fs::rename(d / w[0], d / w[1]);
        else if (key == "copy")
            fs::copy(d / w[0], d / w[1], recursive);
        else
            fs::create_symlink(w[1], d / w[0]);
    }
}

std::vector<std::string> case_names()
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(cases_dir))
        if (e.is_directory()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class EndToEndCase : public ::testing::TestWithParam<std::string> {};

// The run ends with the case's exit status and last line, shows its whole
// console, and leaves exactly its expected files beside the project's own,
// which it leaves as they were.
TEST_P(EndToEndCase, Runs)
{
    const fs::path folder = cases_dir / GetParam();
    const run_case c = read_case(folder);
    test_folder dir;
    ASSERT_NO_FATAL_FAILURE(make_project(c, folder, dir.path()));
    const auto before = files_of(dir.path());

    std::ostringstream console;
    EXPECT_EQ(run_program(dir.path(), console, c.args), c.exit_status);
    EXPECT_EQ(last_line(console.str()), c.last_line);
    const std::string console_difference = difference(console.str(), read_file(folder / "console.txt"));
    EXPECT_TRUE(console_difference.empty()) << "console, " << console_difference;

    const fs::path expected = (c.files_as.empty() ? folder : cases_dir / c.files_as) / "expected";
    const auto want = fs::exists(expected) ? files_of(expected) : std::map<std::string, std::string>{};
    const auto after = files_of(dir.path());
    for (const auto& [name, content] : before)
        EXPECT_TRUE(after.contains(name)) << name << " is gone";
    for (const auto& [name, content] : after) {
        const auto was = before.find(name);
        const bool written = was == before.end() || was->second != content;
        const auto w = want.find(name);
        if (w == want.end())
            EXPECT_FALSE(written) << name << " was written, but is not among the expected files";
        else if (const std::string d = difference(content, w->second); !d.empty())
            ADD_FAILURE() << name << ", " << d;
    }
    for (const auto& [name, content] : want)
        EXPECT_TRUE(after.contains(name)) << name << " was not written";
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEndCase, ::testing::ValuesIn(case_names()), [](const auto& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

/// A copy of a project in a fresh folder, and dpx run in it as a process.
class project {
public:
    explicit project(const fs::path& folder) { fs::copy(folder, dir.path(), fs::copy_options::recursive); }

    /// Runs dpx under /usr/bin/time, a small process, so that the run's own
    /// peak memory is seen: the most memory in RAM at once, in KiB, goes to
    /// `peak_kib`. The console goes to console.txt. Under the address
    /// sanitizer the run keeps its checks but does not poison freed blocks:
    /// that writes a shadow of an eighth of every freed array, memory of the
    /// sanitizer, not the run. `env`: settings of the environment for the
    /// run, as "NAME=value ". Returns the exit status.
    int run_measured(long& peak_kib, const std::string& env = "")
    {
        const std::string cmd = "cd '" + dir.path().string() + "' && " + env +
                                "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}poison_heap=0\" "
                                "/usr/bin/time -f %M -o peak.txt '" +
                                DPX_BINARY + "' > console.txt 2>&1";
        const int rc = std::system(cmd.c_str());
        // after a line on a failed exit, the figure stands alone on the last line
        const auto lines = lines_of(dir.read("peak.txt"));
        peak_kib = lines.empty() ? 0 : std::atol(lines.back().c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    std::string file(const char* name) const { return dir.read(name); }
    std::string last_console_line() const { return last_line(dir.read("console.txt")); }
    void write(const std::string& name, const std::string& text) const { dir.write(name, text); }

    test_folder dir;
};

const char* pt2_header =
    ":FileType pt2  ASCII  EnSim 1.0\n:UnitConversion 1.0\n:InitHeatDeficit 0.0\n"
    ":AttributeName 1 Class1\n:AttributeName 2 Class2\n:EndHeader\n";

// A file that claims far more than it holds, or a run with many stations,
// costs memory in proportion to what it holds, not to what it claims.
TEST(EndToEnd, MemoryInProportionToTheInput)
{
    const fs::path example = source_dir / "examples/tamarack_creek";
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
    const char* cut_short =
        "Program aborted in dpx: the watershed file basin\\tamarack_shd.r2c cannot be read in attribute 1 (Rank), row 1";
    struct {
        const char* name;
        bool run;
        std::function<std::unique_ptr<project>()> make;
        std::string env;
        const char* stop;  // the start of the last console line
        long limit_kib;
    } cases[] = {
        // ten attributes of 6.4 GB each: the first row, which the file
        // cannot fill, stops the run before any further attribute is made
        {"watershed header claiming 40000 x 40000 cells", !holds_every_attribute, huge_header, "", cut_short,
         200 * 1024},
        {"40000 x 40000 cells, arrays limited to 20 000 MiB", true, huge_header, "DPX_ARRAY_LIMIT_MB=20000 ",
         cut_short, 200 * 1024},
        // the list of chained events is made no longer than the names read
        {"70 000 000 chained events announced, none given", true,
         [&] {
             auto p = std::make_unique<project>(fixtures / "small");
             p->write("event/event.evt", ":noeventstofollow 70000000\n# one comment\n");
             return p;
         },
         "", "Program abortedin rdevt @ 460", 100 * 1024},
        // the station spacing keeps no distance between two stations
        {"20 000 stations", true,
         [&] {
             auto p = std::make_unique<project>(fixtures / "small");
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

/// The small project held in memory.
memory_folder small_in_memory()
{
    memory_folder folder;
    for (auto& [name, content] : files_of(fixtures / "small")) folder.files[name] = std::move(content);
    return folder;
}

// A run over the project held in memory writes the same files and console
// as on disk, and nothing on disk.
TEST(EndToEnd, RunInMemoryFolder)
{
    memory_folder folder = small_in_memory();
    const auto inputs = folder.files;
    test_folder empty;
    const auto cwd = fs::current_path();
    fs::current_path(empty.path());
    std::ostringstream console;
    const int status = run_program(folder, console, {});
    fs::current_path(cwd);

    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::is_empty(empty.path()));
    const fs::path small = cases_dir / "small";
    const std::string console_difference = difference(console.str(), read_file(small / "console.txt"));
    EXPECT_TRUE(console_difference.empty()) << "console, " << console_difference;
    auto want = files_of(small / "expected");
    want.insert(inputs.begin(), inputs.end());
    for (const auto& [name, content] : want) {
        ASSERT_TRUE(folder.files.contains(name)) << name;
        const std::string d = difference(folder.files[name], content);
        EXPECT_TRUE(d.empty()) << name << ", " << d;
    }
    EXPECT_EQ(folder.files.size(), want.size());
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
    test_folder dir;
    fs::copy(fixtures / "small", dir.path(), fs::copy_options::recursive);
    dir.write("snow1/20180301_crs.pt2", with_values(dir.read("snow1/20180301_crs.pt2")));
    dir.write("dpx_info.txt", std::string(100000, 'z') + "\n");
    std::ostringstream disk_console;
    ASSERT_EQ(run_program(dir.path(), disk_console, {}), 0) << disk_console.str();

    memory_folder folder = small_in_memory();
    folder.files["snow1/20180301_crs.pt2"] = with_values(folder.files["snow1/20180301_crs.pt2"]);
    test_folder empty("memory");
    const auto cwd = fs::current_path();
    fs::current_path(empty.path());
    std::ostringstream console;
    EXPECT_EQ(run_program(folder, console, {}), 0);
    fs::current_path(cwd);

    const std::string info = dir.read("dpx_info.txt");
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
