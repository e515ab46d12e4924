// A survey against the folder's other years: the survey that stands for the
// same calendar day, percent of median, and the warnings between surveys.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "report/season_history.h"

namespace dpx {
namespace {

/// A station table of `names`, each with its values per class (below 0:
/// none).
station_table table_of(const std::vector<std::string>& names, const std::vector<std::vector<float>>& values)
{
    // The values go in flat, station after station with a station's classes side by side, so value
    // (s, c) sits at s * classcount + c.
    station_table t;
    t.ng = static_cast<int>(names.size());
    // The first row alone sets the class count, so each row must be of that length; with no rows
    // it is 1.
    t.classcount = values.empty() ? 1 : static_cast<int>(values.front().size());
    t.sta_name = names;
    for (const auto& v : values) t.sta_swe.insert(t.sta_swe.end(), v.begin(), v.end());
    // Every station shares one position, so each array keeps one entry per name while no case here
    // depends on location.
    t.sta_col.assign(names.size(), 1.0f);
    t.sta_row.assign(names.size(), 1.0f);
    return t;
}

// Pairs date i with table i by pointer, so `tables` must outlive the result and must not grow
// after the call. Dates beyond the last table get a null pointer.
std::vector<dated_stations> dated(const std::vector<std::string>& dates, const std::vector<station_table>& tables)
{
    std::vector<dated_stations> d;
    for (std::size_t i = 0; i < dates.size(); ++i) d.push_back({dates[i], i < tables.size() ? &tables[i] : nullptr});
    return d;
}

// Matching goes by distance from the anniversary, not by calendar year alone. For 2020-04-01, 2017
// offers surveys 7, 5 and 2 days off and the last wins; in 2018 two lie 2 days off and the earlier
// wins. For 2020-01-02 the anniversary is 2019-01-02, so 2018-12-29, 4 days off, counts as the
// year before.
TEST(season_history, each_other_year_gives_the_survey_of_the_same_day_or_the_nearest_within_a_week)
{
    const struct {
        const char* what;
        std::vector<std::string> dates;
        std::size_t survey;
        // Indices into `dates` in ascending order, at most one for each other year; later years
        // count too.
        std::vector<std::size_t> matched;
        // The match one year earlier, or no_survey even where other years match.
        std::size_t year_before;
    } cases[] = {
        {"the same month and day", {"20180401", "20190401", "20200401"}, 2, {0, 1}, 1},
        {"the nearest within 7 days, the earlier of two as near",
         {"20170325", "20170327", "20170403", "20180330", "20180403", "20190408", "20200401"},
         6,
         {2, 3, 5},
         5},
        {"8 days off is another day", {"20190324", "20190410", "20200401"}, 2, {}, no_survey},
        {"only one survey of the same year stands for it", {"20190401", "20200325", "20200401"}, 2, {0}, 0},
        {"29 February stands for 28 February", {"20190228", "20190301", "20200229"}, 2, {0}, 0},
        {"across New Year", {"20181229", "20200102"}, 1, {0}, 0},
        {"a year after, not before", {"20200401", "20210401"}, 0, {1}, no_survey},
    };
    for (const auto& c : cases) {
        // No tables are given, so each pointer is null and the match has to come from the dates
        // alone.
        const std::vector<dated_stations> d = dated(c.dates, {});
        EXPECT_EQ(same_day_surveys(d, c.survey), c.matched) << c.what;
        EXPECT_EQ(year_before(d, c.survey), c.year_before) << c.what;
    }
}

TEST(season_history, percent_of_median_worked_by_hand)
{
    // Six 1 April surveys. A has all six years; B misses 2016, so that it has
    // only four other years and counts nowhere; C has all six. Class 2 is
    // surveyed at A only.
    const std::vector<std::string> dates = {"20150401", "20160401", "20170401", "20180401", "20190401", "20200401"};
    // The -1 in b marks the year in which B is left out of the table altogether.
    const float a[] = {100, 200, 300, 400, 500, 360}, b[] = {50, -1, 70, 90, 110, 80}, c[] = {10, 20, 30, 40, 50, 60};
    const float a2[] = {10, 10, 10, 10, 10, 20};
    std::vector<station_table> tables;
    for (std::size_t y = 0; y < dates.size(); ++y) {
        // Without B, C moves from third row to second in 2016, so its years can be joined only by
        // name, not by row number. The -1 for class 2 is different: the station is there but that
        // class has no value.
        if (b[y] < 0)
            tables.push_back(table_of({"A", "C"}, {{a[y], a2[y]}, {c[y], -1}}));
        else
            tables.push_back(table_of({"A", "B", "C"}, {{a[y], a2[y]}, {b[y], -1}, {c[y], -1}}));
    }
    // Taken only once `tables` is full, since a later push_back could move the tables that `d`
    // points to.
    const std::vector<dated_stations> d = dated(dates, tables);

    // 2020: A against 100 … 500 (median 300), C against 10 … 50 (median 30).
    const std::vector<station_history> h = station_histories(d, 5);
    // One entry per station and class with a value in 2020: A class 1, A class 2, B class 1, C
    // class 1. Station and class numbers start at 1.
    ASSERT_EQ(h.size(), 4u);
    EXPECT_EQ(h[0].station, 1);
    EXPECT_EQ(h[0].cls, 1);
    // The survey's own year is left out, so six surveys give five other years.
    EXPECT_EQ(h[0].years, 5);
    EXPECT_DOUBLE_EQ(h[0].median, 300);
    EXPECT_DOUBLE_EQ(h[0].least, 100);
    EXPECT_DOUBLE_EQ(h[0].largest, 500);
    EXPECT_DOUBLE_EQ(h[0].percent(), 120);
    EXPECT_EQ(h[2].station, 2);  // B: four other years, no median of its own
    EXPECT_EQ(h[2].years, 4);
    EXPECT_FALSE(h[2].known());
    EXPECT_TRUE(std::isnan(h[2].percent()));
    EXPECT_DOUBLE_EQ(h[3].median, 30);

    // Class 1: (360 + 60) / (300 + 30); class 2: 20 / 10.
    const median_index one = class_index(h, 1);
    // B is missing from both sums, not just from the median. The index is a ratio of sums, about
    // 127.3, not the mean of A's 120 and C's 200 percent.
    EXPECT_EQ(one.stations, 2);
    EXPECT_NEAR(one.percent(), 100.0 * 420 / 330, 1e-9);
    EXPECT_DOUBLE_EQ(class_index(h, 2).percent(), 200);
    // The basin, the classes at half each: (210 + 10) / (165 + 5).
    const std::vector<double> halves = {0.5, 0.5};
    // The fractions weigh each class's sums over its stations: 0.5 * 420 + 0.5 * 20 = 220 against
    // 0.5 * 330 + 0.5 * 10 = 170. A has two classes but counts as one station.
    const median_index basin = basin_index(h, halves);
    EXPECT_EQ(basin.stations, 2);
    EXPECT_NEAR(basin.percent(), 100.0 * 220 / 170, 1e-9);

    // 2019: A's others 100, 200, 300, 360, 400: median 300, 500 / 300.
    EXPECT_NEAR(class_index(station_histories(d, 4), 1).percent(), 100.0 * 550 / 330, 1e-9);
    // 2016, without B: A and C still have five other years.
    EXPECT_EQ(class_index(station_histories(d, 1), 1).stations, 2);
}

// Across years the range is tested at the survey that would be warned of. In the drought case 2018
// is over three times 2017, but 310 lies within its other years' 100 to 320, so nothing is raised;
// 700 against 280 to 320 is. A rise from 0 with no fall before it, as from 0 to 60 in September
// 2019, is no doubling.
TEST(season_history, jumps_are_warned_of_within_a_water_year_and_across_years_only_outside_the_range)
{
    const struct {
        const char* what;
        std::vector<std::string> dates;
        std::vector<float> values;  // of station S, one class
        // The full texts, compared exactly, so a change of wording or rounding fails here; empty
        // means no warning.
        std::vector<std::string> warnings;
    } cases[] = {
        {"a drought year between normal years raises nothing",
         {"20140401", "20150401", "20160401", "20170401", "20180401", "20190401", "20200401"},
         {300, 320, 280, 100, 310, 290, 305},
         {}},
        {"nor across years without five other years", {"20180401", "20190401", "20200401"}, {300, 100, 300}, {}},
        {"a doubling inside one water year",
         {"20191201", "20200115", "20200215"},
         {40, 60, 130},
         {"station S more than doubled from 2020-01-15 to 2020-02-15 in class 1 (class 1: 60.0 to 130.0 mm): "
          "check the survey"}},
        {"a fall to 0 and a rise inside one water year",
         {"20200115", "20200215", "20200315"},
         {100, 0, 120},
         {"station S fell to 0 on 2020-02-15 and rose again on 2020-03-15 in class 1: check the survey of "
          "2020-02-15"}},
        {"from 30 September to 1 October is across years", {"20190915", "20190930", "20191001"}, {0, 60, 130}, {}},
        {"across years, a doubling beyond the range of the other years",
         {"20140401", "20150401", "20160401", "20170401", "20180401", "20190401", "20200401"},
         {300, 320, 280, 310, 290, 300, 700},
         {"station S more than doubled from 2019-04-01 to 2020-04-01 in class 1 (class 1: 300.0 to 700.0 mm, "
          "outside its range on the same day in 6 other years (280.0 to 320.0 mm)): check the survey"}},
        {"across years, 0 where every other year had snow",
         {"20140401", "20150401", "20160401", "20170401", "20180401", "20190401", "20200401"},
         {300, 320, 280, 0, 290, 300, 310},
         {"station S fell to 0 on 2017-04-01 and rose again on 2018-04-01 in class 1 (class 1: outside its range "
          "on the same day in 6 other years (280.0 to 320.0 mm)): check the survey of 2017-04-01"}},
        {"across years, 0 as in other years",
         {"20140401", "20150401", "20160401", "20170401", "20180401", "20190401", "20200401"},
         {30, 0, 20, 0, 40, 0, 10},
         {}},
    };
    for (const auto& c : cases) {
        std::vector<station_table> tables;
        for (float v : c.values) tables.push_back(table_of({"S"}, {{v}}));
        const std::vector<dated_stations> d = dated(c.dates, tables);
        std::vector<std::vector<station_history>> histories;
        // histories[n] must belong to d[n], each survey judged against all the others, as
        // season_warnings gets the two lists side by side.
        for (std::size_t n = 0; n < d.size(); ++n) histories.push_back(station_histories(d, n));
        EXPECT_EQ(season_warnings(d, histories), c.warnings) << c.what;
    }
}

}  // namespace
}  // namespace dpx
