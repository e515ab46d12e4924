// The season's pictures: date labels that never run together, lines that
// join the surveys of one water year, and the surveys the small multiples
// show.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "report/season_history.h"
#include "report/season_plots.h"

namespace dpx {
namespace {

/// `count` dates yyyy-mm-dd from `first` (yyyymmdd), `step` days apart.
std::vector<std::string> dates_from(const std::string& first, int count, int step)
{
    std::vector<std::string> out;
    // The arithmetic below takes this day number as counted from 1 January 1970. Adding 719468
    // makes it count from 1 March of the year 0, so that a leap day ends its year.
    const long start = season_date_of(first).days;
    for (int i = 0; i < count; ++i) {
        // the civil date of a day number
        long z = start + static_cast<long>(i) * step + 719468;
        // Division truncates towards zero, so a negative z is lowered first to reach the 400-year
        // era below it: z = -1 gives -146097 / 146097 = -1, not 0.
        const long era = (z >= 0 ? z : z - 146096) / 146097;
        const long doe = z - era * 146097;
        const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        // Months count from March as 0. Day 31 of the year gives 157 / 153 = 1, April, and the
        // next line gives 31 - 31 + 1 = 1, the first of April.
        const long mp = (5 * doy + 2) / 153;
        const long d = doy - (153 * mp + 2) / 5 + 1;
        const long m = mp < 10 ? mp + 3 : mp - 9;
        // January and February close a year begun the March before, so they take the next year's
        // number.
        const long y = yoe + era * 400 + (m <= 2);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04ld-%02ld-%02ld", y, m, d);
        out.push_back(buf);
    }
    return out;
}

TEST(season_plots, date_labels_never_overlap)
{
    // Laid out as the chart lays them: by date over 746 pixels, each label
    // as wide as "2019-04-01" in its font.
    const struct {
        const char* what;
        std::vector<std::string> dates;
        std::size_t at_least;  // labels written
    } cases[] = {
        {"12 surveys a year apart", dates_from("19790401", 12, 365), 6},
        {"200 surveys a week apart", dates_from("20150101", 200, 7), 8},
        {"12 surveys a week apart", dates_from("20200101", 12, 7), 6},
        {"surveys of one week among surveys years apart",
         [] {
             // The chart spans 1831 days here, so the six daily dates share about 2 pixels: one
             // label at most fits among them, while the yearly ones stay clear.
             std::vector<std::string> d = dates_from("20100401", 5, 365);
             for (const std::string& s : dates_from("20150401", 6, 1)) d.push_back(s);
             return d;
         }(),
         5},
    };
    // Centres must stand 62 + 10 = 72 pixels apart. Twelve evenly spaced dates lie 746 / 11 = 67.8
    // pixels apart, so neighbours collide and every other label remains, the 6 asked for above.
    constexpr double width = 62, gap = 10, left = 92, plot = 746;
    for (const auto& c : cases) {
        std::vector<double> day, centre, w;
        for (const std::string& d : c.dates)
            day.push_back(static_cast<double>(season_date_of(d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2)).days));
        for (double x : day) {
            centre.push_back(left + plot * (x - day.front()) / (day.back() - day.front()));
            w.push_back(width);
        }
        const std::vector<std::size_t> kept = thinned_labels(centre, w, gap, 4, 1096);
        // The lower bound keeps a thinning that drops nearly everything from passing the spacing
        // checks, and front() from meeting an empty list.
        ASSERT_GE(kept.size(), c.at_least) << c.what;
        EXPECT_EQ(kept.front(), 0u) << c.what;
        for (std::size_t k = 0; k < kept.size(); ++k) {
            EXPECT_GE(centre[kept[k]] - width / 2, 4) << c.what;
            EXPECT_LE(centre[kept[k]] + width / 2, 1096) << c.what;
            if (k > 0) {
                EXPECT_GE(centre[kept[k]] - centre[kept[k - 1]], width + gap) << c.what << ": label " << k;
            }
        }
    }
}

TEST(season_plots, lines_join_the_surveys_of_one_water_year_or_a_survey_a_year)
{
    const std::vector<std::string> seasons = {"2019-03-01", "2019-04-01", "2019-10-15", "2020-03-01"};
    EXPECT_TRUE(joins_previous(seasons, 1));
    EXPECT_FALSE(joins_previous(seasons, 2));  // water year 2019 to 2020
    EXPECT_TRUE(joins_previous(seasons, 3));   // 15 October is water year 2020
    // These surveys lie in three different water years and still join, because the series holds
    // one survey a year.
    const std::vector<std::string> yearly = {"2018-04-01", "2019-04-01", "2020-04-01"};
    EXPECT_TRUE(joins_previous(yearly, 1));
    EXPECT_TRUE(joins_previous(yearly, 2));
}

TEST(season_plots, the_small_multiples_show_every_survey_or_as_many_spread_from_first_to_last)
{
    EXPECT_EQ(panel_surveys(3, 40), (std::vector<std::size_t>{0, 1, 2}));
    const std::vector<std::size_t> many = panel_surveys(200, 40);
    ASSERT_EQ(many.size(), 40u);
    EXPECT_EQ(many.front(), 0u);
    EXPECT_EQ(many.back(), 199u);
    // Strictly rising indices mean that no survey is shown twice.
    for (std::size_t k = 1; k < many.size(); ++k) EXPECT_GT(many[k], many[k - 1]);
}

}  // namespace
}  // namespace dpx
