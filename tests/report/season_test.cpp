// The season report: every survey of a project distributed the same way,
// the basin's snow by date, and the changes between surveys worth a look.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cube/swe_cube.h"
#include "report/report.h"
#include "report/report_format.h"
#include "test_folder.h"

namespace dpx {
namespace {

// Splits at newlines and drops them. A newline at the end of the text adds no empty line, so
// back() is the last line printed; an empty text gives an empty vector, on which back() must not
// be called.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string s; std::getline(in, s);) v.push_back(s);
    return v;
}

/// A 4 x 2 basin, two classes, and four surveys: S3 is missing from the
/// second; S2's class 1 more than doubles from the third to the fourth; S1's
/// class 2 falls to 0 on the second survey and rises again on the third.
void write_basin(const test_folder& dir)
{
    // The event names its files with backslashes while the test writes them with forward slashes;
    // both spellings have to reach the same file.
    dir.write("event/event.evt", ":year 2020\n:month 1\n:day 15\n:hour 12\n:basinfilename basin\\s_shd.r2c\n"
                                 ":snowcoursefile snow1\\20200115_crs.pt2\n:griddedinitsnowweq snow1\\20200115_swe.r2c\n");
    // After the header come the ranks, then the fractions of A, then those of B, two rows of four
    // each. With every fraction at 0.5 and cells of 1000 m by 1000 m, each class holds 0.5 km² of
    // each cell.
    dir.write("basin/s_shd.r2c", ":FileType r2c ASCII EnSim 1.0\n:Projection UTM\n:Ellipsoid NAD83\n:Zone 12\n"
                                 ":xOrigin 0.0\n:yOrigin 0.0\n:AttributeName 1 Rank\n:AttributeName 2 A\n"
                                 ":AttributeName 3 B\n:xCount 4\n:yCount 2\n:xDelta 1000.0\n:yDelta 1000.0\n"
                                 ":ClassCount 2\n:EndHeader\n1 2 3 4\n5 6 7 8\n0.5 0.5 0.5 0.5\n0.5 0.5 0.5 0.5\n"
                                 "0.5 0.5 0.5 0.5\n0.5 0.5 0.5 0.5\n");
}

// The depths decide which warnings appear. S2 in class 1 goes from 100 to 250, a factor of 2.5,
// while S1 in class 1 goes 100, 150, 200, 210 and stays below a doubling at each step. Changing a
// depth here can add or remove a warning expected by the tests.
void write_season_project(const test_folder& dir)
{
    write_basin(dir);
    const std::string head = ":FileType pt2 ASCII EnSim 1.0\n:AttributeName 1 A\n:AttributeName 2 B\n:EndHeader\n";
    dir.write("snow1/20200115_crs.pt2", head + "0 0 S1 100 100\n3000 0 S2 100 100\n0 1000 S3 100 100\n");
    dir.write("snow1/20200215_crs.pt2", head + "0 0 S1 150 0\n3000 0 S2 150 150\n");
    dir.write("snow1/20200315_crs.pt2", head + "0 0 S1 200 200\n3000 0 S2 100 200\n0 1000 S3 200 200\n");
    dir.write("snow1/20200401_crs.pt2", head + "0 0 S1 210 210\n3000 0 S2 250 210\n0 1000 S3 210 210\n");
    // The name ends like a survey's but holds no date. The season leaves it out without a message,
    // so it adds neither rows nor lines to the expected output.
    dir.write("snow1/notes_crs.pt2", "not a survey of the season\n");
}

// Replaces the console text at each call, so checks after a second run see that run's output
// alone.
int run(const test_folder& dir, std::vector<std::string> args, std::string& console)
{
    std::ostringstream out;
    const int status = run_report(dir.path(), out, std::move(args));
    console = out.str();
    return status;
}

TEST(season, every_survey_of_the_project)
{
    test_folder dir;
    write_season_project(dir);
    std::string console;
    ASSERT_EQ(run(dir, {"--season"}, console), 0) << console;

    const auto csv = lines_of(dir.read("snow1/season/season.csv"));
    // One header, then three rows per survey: class 1, class 2, basin. Survey s, counted from 0,
    // therefore starts at row 1 + 3s, which makes csv[4] the first row of the second survey.
    ASSERT_EQ(csv.size(), 1u + 4 * 3) << dir.read("snow1/season/season.csv");
    EXPECT_EQ(csv[0],
              "date,class,class_name,stations_with_value,swe_mm,swe_se_mm,volume_m3,volume_se_m3,reached_percent,"
              "reached_swe_mm,percent_of_median,median_stations,change_mm,change_since,loo_rmse_mm,method");
    // Every value of the first survey is 100 mm: every cell is 100, the
    // basin's 8 km² at half a class each hold 400 000 m³ per class. No
    // standard error from the legacy weighting, no other years.
    EXPECT_EQ(csv[1], "2020-01-15,1,A,3,100.0,,400000,,100.0,100.0,,,,,0.0,legacy");
    // The basin row adds up the volumes, 400000 + 400000 m³, but not the depths, which stay at 100
    // mm. It carries no leave-one-out error, so that field is empty where the class row has 0.0.
    EXPECT_EQ(csv[3], "2020-01-15,basin,all classes,3,100.0,,800000,,100.0,100.0,,,,,,legacy");
    // Two stations are left and both read 150 in class 1, so the weighted depth is 150 whatever
    // their weights.
    EXPECT_TRUE(csv[4].starts_with("2020-02-15,1,A,2,150.0,")) << csv[4];

    const auto lines = lines_of(console);
    // The order is part of the expectation: warnings follow the dates they concern, and a station
    // that fell to 0 and rose again is listed between the loss and the return of S3.
    const std::vector<std::string> expected_warnings = {
        "Warnings",
        "  2020-02-15 lost stations since 2020-01-15: S3",
        "  station S1 fell to 0 on 2020-02-15 and rose again on 2020-03-15 in class 2: check the survey of "
        "2020-02-15",
        "  2020-03-15 gained stations since 2020-02-15: S3",
        "  station S2 more than doubled from 2020-03-15 to 2020-04-01 in class 1 (class 1: 100.0 to 250.0 mm): "
        "check the survey",
    };
    const auto at = std::find(lines.begin(), lines.end(), "Warnings");
    ASSERT_NE(at, lines.end()) << console;
    // Compares the heading and the four warnings after it. The minimum keeps the range inside the
    // output when fewer lines follow, so a missing warning fails the comparison instead of reading
    // past the end.
    EXPECT_EQ(std::vector<std::string>(at, at + std::min<std::ptrdiff_t>(lines.end() - at, 5)), expected_warnings)
        << console;
    EXPECT_EQ(dir.read("snow1/season/season.txt"), console);

    // The cube: a time step per survey in date order, the first survey's
    // 100 mm everywhere and over the basin.
    int nc = -1, var = -1, dim = -1;
    ASSERT_EQ(nc_open((dir.path() / "snow1/season/season.nc").c_str(), NC_NOWRITE, &nc), NC_NOERR);
    std::size_t times = 0;
    nc_inq_dimid(nc, "time", &dim);
    nc_inq_dimlen(nc, dim, &times);
    // Sized from the file, so a wrong number of time steps makes the comparison below fail.
    std::vector<double> days(times);
    nc_inq_varid(nc, "time", &var);
    nc_get_var_double(nc, var, days.data());
    EXPECT_EQ(days, (std::vector<double>{cube_days(2020, 1, 15) * 1.0, cube_days(2020, 2, 15) * 1.0,
                                         cube_days(2020, 3, 15) * 1.0, cube_days(2020, 4, 1) * 1.0}));
    // One buffer for three reads: 2 classes of 8 cells at offset 0, the 8 cells of the total at
    // 16, and the basin's single value at 24.
    std::vector<float> first(2 * 8 + 8 + 1);
    // The library reads as many entries as a variable has dimensions. The zeros of start therefore
    // serve all three reads, while the total needs its own counts because it has no class
    // dimension.
    const std::size_t start[] = {0, 0, 0, 0}, count[] = {1, 2, 2, 4}, total_count[] = {1, 2, 4};
    nc_inq_varid(nc, "swe", &var);
    EXPECT_EQ(nc_get_vara_float(nc, var, start, count, first.data()), NC_NOERR);
    nc_inq_varid(nc, "swe_total", &var);
    EXPECT_EQ(nc_get_vara_float(nc, var, start, total_count, first.data() + 16), NC_NOERR);
    nc_inq_varid(nc, "basin_swe_total", &var);
    EXPECT_EQ(nc_get_var1_float(nc, var, start, first.data() + 24), NC_NOERR);
    nc_close(nc);
    // The buffer began as zeros, so a value that was not read fails here too.
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_NEAR(first[i], 100.0f, 1e-3f) << i;

    for (const char* f : {"season.png", "class1_season.png", "class2_season.png"})
        EXPECT_TRUE(std::filesystem::file_size(dir.path() / "snow1/season" / f) > 1000) << f;
    // The list names what the folder holds.
    EXPECT_EQ(lines.back(),
              "Season in snow1/season/: season.csv, season_history.csv, season.nc, season.png, class1_season.png "
              "... class2_season.png, season.txt");
    // Seven files: the six named in full in the line above and class2_season.png. A file left
    // behind or not listed would change the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "snow1/season"),
                            std::filesystem::directory_iterator()),
              7);
}

TEST(season, the_dates_given)
{
    test_folder dir;
    write_season_project(dir);
    std::string console;
    // The later date is given first; the rows below must still come out in date order.
    ASSERT_EQ(run(dir, {"--season", "20200401", "20200115"}, console), 0) << console;
    const auto csv = lines_of(dir.read("snow1/season/season.csv"));
    ASSERT_EQ(csv.size(), 1u + 2 * 3);
    EXPECT_TRUE(csv[1].starts_with("2020-01-15,")) << csv[1];
    EXPECT_TRUE(csv[4].starts_with("2020-04-01,")) << csv[4];

    // Another method for every survey: named in season.csv and season.txt.
    ASSERT_EQ(run(dir, {"--season", "--method", "idw", "20200401", "20200115"}, console), 0) << console;
    const auto by_idw = lines_of(dir.read("snow1/season/season.csv"));
    ASSERT_EQ(by_idw.size(), 1u + 2 * 3);
    // With all stations at 100 mm the two methods agree on every figure, so this row differs from
    // the legacy one in its last field alone.
    EXPECT_EQ(by_idw[1], "2020-01-15,1,A,3,100.0,,400000,,100.0,100.0,,,,,0.0,idw");
    EXPECT_NE(console.find("distributed by            idw for every survey and class"), std::string::npos) << console;

    // A date without its file stops, naming the survey, and writes nothing.
    std::filesystem::remove_all(dir.path() / "snow1/season");
    // The first date has its file and the second has none, so one readable survey is not enough
    // for output to be written.
    EXPECT_EQ(run(dir, {"--season", "20200115", "20200501"}, console), 1);
    EXPECT_EQ(lines_of(console).back(), "dpx-report: the survey of 2020-05-01: Program aborted in dpx @ 94") << console;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "snow1/season"));
}

TEST(season, a_class_the_method_cannot_weigh_is_shown_by_the_legacy_weighting_and_said_once)
{
    test_folder dir;
    write_season_project(dir);
    const std::string head = ":FileType pt2 ASCII EnSim 1.0\n:AttributeName 1 A\n:AttributeName 2 B\n:EndHeader\n";
    // Here -1 stands for no value, unlike the 0 in write_season_project, which is a measured
    // depth. Class 2 is left without values in this survey and the next, while class 1 can still
    // be weighed.
    dir.write("snow1/20200215_crs.pt2", head + "0 0 S1 150 -1\n3000 0 S2 150 -1\n");
    dir.write("snow1/20200315_crs.pt2", head + "0 0 S1 200 -1\n3000 0 S2 100 -1\n0 1000 S3 200 -1\n");
    std::string console;
    ASSERT_EQ(run(dir, {"--season", "--method", "idw"}, console), 0) << console;
    const auto csv = lines_of(dir.read("snow1/season/season.csv"));
    ASSERT_EQ(csv.size(), 1u + 4 * 3);
    for (std::size_t i = 1; i < csv.size(); ++i) {
        // The commas around the 2 pick the class 2 rows alone. The basin rows of the same two
        // surveys still have to name idw, although one of their classes is shown by the legacy
        // weighting.
        const bool legacy = csv[i].starts_with("2020-02-15,2,") || csv[i].starts_with("2020-03-15,2,");
        EXPECT_TRUE(csv[i].ends_with(legacy ? ",legacy" : ",idw")) << csv[i];
    }
    const auto lines = lines_of(console);
    // Two surveys are affected but one line is expected, giving their number and the first and
    // last date.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "  idw cannot weigh class 2 (too few stations with a value) in 2 surveys, 2020-02-15 to "
                         "2020-03-15: the legacy weighting is shown there"),
              1)
        << console;
}

TEST(season, files_whose_name_is_no_calendar_date_are_passed_over)
{
    test_folder dir;
    write_season_project(dir);
    // Both files get the content of a good survey, so the name is the one thing that can exclude
    // them: 30 February, and day 45 of month 13.
    const std::string survey = dir.read("snow1/20200115_crs.pt2");
    dir.write("snow1/20200230_crs.pt2", survey);
    dir.write("snow1/20201345_crs.pt2", survey);
    std::string console;
    ASSERT_EQ(run(dir, {"--season"}, console), 0) << console;
    EXPECT_EQ(lines_of(dir.read("snow1/season/season.csv")).size(), 1u + 4 * 3);
    const auto lines = lines_of(console);
    for (const char* line : {"  snow1\\20200230_crs.pt2 is passed over: 20200230 is not a calendar date yyyymmdd",
                             "  snow1\\20201345_crs.pt2 is passed over: 20201345 is not a calendar date yyyymmdd"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << console;

    // Nothing else: the lines, then the stop.
    for (const char* date : {"20200115", "20200215", "20200315", "20200401"})
        std::filesystem::remove(dir.path() / "snow1" / (std::string(date) + "_crs.pt2"));
    // Clears what the first run wrote, so that the last check speaks for the second run.
    std::filesystem::remove_all(dir.path() / "snow1/season");
    ASSERT_EQ(run(dir, {"--season"}, console), 1);
    // Compares the whole console. When the run stops, the messages stand at the margin, not
    // indented by two blanks as above.
    EXPECT_EQ(lines_of(console),
              (std::vector<std::string>{
                  "snow1\\20200230_crs.pt2 is passed over: 20200230 is not a calendar date yyyymmdd",
                  "snow1\\20201345_crs.pt2 is passed over: 20201345 is not a calendar date yyyymmdd",
                  "dpx-report: no snow-course files snow1\\yyyymmdd_crs.pt2 for a season"}));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "snow1/season"));
}

/// Six 1 April surveys of five stations on the same basin, 2015 to 2020:
/// each station's values are its own times 1.0, 1.2, 1.4, 1.6, 1.8 and 1.5.
void write_history_project(const test_folder& dir)
{
    write_basin(dir);
    const std::string head = ":FileType pt2 ASCII EnSim 1.0\n:AttributeName 1 A\n:AttributeName 2 B\n:EndHeader\n";
    const double factor[] = {1.0, 1.2, 1.4, 1.6, 1.8, 1.5};
    // The depths differ between stations, A growing and B shrinking from S1 to S5, so leaving a
    // station out gives errors by which methods can be compared. Equal depths would give 0.0.
    const struct {
        const char* where;
        double a, b;
    } stations[] = {{"0 0 S1", 50, 250},
                    {"1000 1000 S2", 100, 200},
                    {"2000 0 S3", 150, 150},
                    {"3000 1000 S4", 200, 100},
                    {"3000 0 S5", 250, 50}};
    for (int y = 0; y < 6; ++y) {
        std::string text = head;
        for (const auto& st : stations)
            text += std::string(st.where) + " " + std::to_string(st.a * factor[y]) + " " +
                    std::to_string(st.b * factor[y]) + "\n";
        dir.write("snow1/" + std::to_string(2015 + y) + "0401_crs.pt2", text);
    }
}

// Starts with one empty field and opens another at each comma, so empty fields are kept, also at
// the end: "a,,b" gives three. There is no quoting, so a field must not contain a comma itself. An
// empty line gives one empty field.
std::vector<std::string> csv_fields(const std::string& line)
{
    std::vector<std::string> f(1);
    for (char c : line) {
        if (c == ',')
            f.emplace_back();
        else
            f.back() += c;
    }
    return f;
}

TEST(season, auto_chooses_one_method_for_every_survey_and_class_and_names_it)
{
    test_folder dir;
    write_history_project(dir);
    std::string console;
    ASSERT_EQ(run(dir, {"--season", "--method", "auto"}, console), 0) << console;
    const auto csv = lines_of(dir.read("snow1/season/season.csv"));
    ASSERT_EQ(csv.size(), 1u + 6 * 3);
    const std::string method = csv_fields(csv[1]).back();
    for (std::size_t i = 1; i < csv.size(); ++i) EXPECT_EQ(csv_fields(csv[i]).back(), method) << csv[i];

    // season.txt names it, with its pooled error, the least of every method's.
    const auto lines = lines_of(console);
    EXPECT_TRUE(lines[1].starts_with("  distributed by            " + method +
                                     " for every survey and class, of least leave-one-out error pooled over the "
                                     "season (RMSE "))
        << console;
    const auto pooled =
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("  pooled RMSE "); });
    ASSERT_NE(pooled, lines.end()) << console;
    // If the chosen method is not among the figures, chosen stays at -1 and cannot equal the least
    // error.
    double least = 1e300, chosen = -1;
    // The figures begin at column 28, after the label and its padding; the rest reads as pairs of
    // name and value, with a comma after a value cut off.
    std::istringstream figures(pooled->substr(28));
    for (std::string name, value; figures >> name >> value;) {
        if (value.back() == ',') value.pop_back();
        least = std::min(least, std::stod(value));
        if (name == method) chosen = std::stod(value);
    }
    EXPECT_EQ(chosen, least) << *pooled;
}

TEST(season, percent_of_median_per_survey_and_in_the_report_of_one)
{
    test_folder dir;
    write_history_project(dir);
    std::string console;
    ASSERT_EQ(run(dir, {"--season"}, console), 0) << console;
    // 2020 stands at 1.5 against its other years' median of 1.4; 2015 at
    // 1.0 against 1.5.
    const auto lines = lines_of(console);
    // Gives an empty string when no line matches, so the checks below fail without touching
    // lines.end().
    const auto line_of = [&](const std::string& start) {
        const auto at =
            std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
        return at == lines.end() ? std::string() : *at;
    };
    EXPECT_TRUE(line_of("  1 April 2020: ").starts_with("  1 April 2020: 107 % of median, 5 stations; basin SWE "))
        << console;
    EXPECT_TRUE(line_of("  1 April 2015: ").starts_with("  1 April 2015: 67 % of median, 5 stations; basin SWE "))
        << console;
    // 2016 against 2015: 1.2 against 1.0 of every value; legacy weighs alike.
    const std::string y2016 = line_of("  1 April 2016: ");
    const std::string y2015 = line_of("  1 April 2015: ");
    // Skips the 10 characters of "basin SWE " and reads the number up to its unit. If it were
    // 150.0, the 2016 line would have to say 30.0 mm more.
    const double basin2015 = std::stod(y2015.substr(y2015.find("basin SWE ") + 10));
    EXPECT_NE(y2016.find("; " + fixed(0.2 * basin2015, 1) + " mm more than on 1 April 2015"), std::string::npos)
        << y2016;

    const auto csv = lines_of(dir.read("snow1/season/season.csv"));
    const auto head = csv_fields(csv[0]);
    const auto column = [&](const char* name) {
        return static_cast<std::size_t>(std::find(head.begin(), head.end(), name) - head.begin());
    };
    const auto last = csv_fields(csv[csv.size() - 1]);  // 2020, the basin
    EXPECT_EQ(last[1], "basin");
    EXPECT_EQ(last[column("percent_of_median")], "107");
    EXPECT_EQ(last[column("median_stations")], "5");
    EXPECT_EQ(last[column("change_since")], "2019-04-01");

    // The report of one survey says the same where its folder holds the history.
    ASSERT_EQ(run(dir, {"20200401"}, console), 0) << console;
    // The newlines at both ends make this match a whole line, so nothing may follow the closing
    // bracket.
    EXPECT_NE(console.find("\n  percent of median         1 April 2020: 107 % of median, 5 stations (against the same "
                           "day in 5 other years of snow1)\n"),
              std::string::npos)
        << console;
}

}  // namespace
}  // namespace dpx
