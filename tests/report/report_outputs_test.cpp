// The report's outputs as a table: the files it names and in what order,
// the summary's file list from the outputs that apply, and the decisions
// the survey's model makes for the summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "report/report_output.h"

namespace dpx {
namespace {

std::string joined(const std::vector<std::string>& names)
{
    std::string t;
    for (const std::string& n : names) t += (t.empty() ? "" : ", ") + n;
    return t;
}

std::vector<std::string> names(const std::vector<output_file>& files)
{
    std::vector<std::string> n;
    for (const output_file& f : files) {
        EXPECT_FALSE(f.description.empty()) << f.name;
        n.push_back(f.name);
    }
    return n;
}

TEST(report_outputs, the_tables_name_their_files_in_the_order_they_are_listed)
{
    EXPECT_EQ(joined(names(report_files())),
              "swe.tif, swe_sd.tif, swe.nc, classN.png, classN_sd.png, stations.csv, methods.csv, basin.csv, "
              "report.txt");
    EXPECT_EQ(joined(names(season_files())),
              "season.csv, season_history.csv, season.nc, season.png, classN_season.png, season.txt");

    const struct {
        const char* name;
        int cls;
        bool per_class;
        const char* file;
    } cases[] = {
        {"classN.png", 3, true, "class3.png"},
        {"classN_sd.png", 12, true, "class12_sd.png"},
        {"classN_season.png", 1, true, "class1_season.png"},
        {"swe.tif", 2, false, "swe.tif"},          // one file for every class
        {"NOTES_N.txt", 2, false, "NOTES_N.txt"},  // a capital N alone marks nothing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(per_class(c.name), c.per_class) << c.name;
        EXPECT_EQ(class_file(c.name, c.cls), c.file) << c.name;
    }
}

TEST(report_outputs, a_build_without_gdal_and_cairo_or_netcdf_leaves_out_their_files_by_their_writers_names)
{
    // The names a build without them gives in its summaries are those the
    // writers give: the maps, the plots and the GeoTIFFs, and the NetCDF
    // cubes, nothing else.
    const auto listed = [](const std::vector<std::string_view>& names) {
        std::vector<std::string> n(names.begin(), names.end());
        return joined(n);
    };
    EXPECT_EQ(listed(graphic_report_files()), "swe.tif, swe_sd.tif, classN.png, classN_sd.png");
    EXPECT_EQ(listed(graphic_season_files()), "season.png, classN_season.png");
    EXPECT_EQ(listed(cube_report_files()), "swe.nc");
    EXPECT_EQ(listed(cube_season_files()), "season.nc");
    std::vector<std::string> report_names = names(report_files()), season_names = names(season_files());
    for (const auto& optional : {graphic_report_files(), cube_report_files()})
        for (std::string_view f : optional)
            EXPECT_NE(std::find(report_names.begin(), report_names.end(), f), report_names.end()) << f;
    for (const auto& optional : {graphic_season_files(), cube_season_files()})
        for (std::string_view f : optional)
            EXPECT_NE(std::find(season_names.begin(), season_names.end(), f), season_names.end()) << f;

    // This build has them: it leaves nothing out and says nothing of it.
    EXPECT_TRUE(report_files_left_out().empty());
    EXPECT_TRUE(season_files_left_out().empty());
    EXPECT_TRUE(left_out_lines({}).empty());
    // The lines say what the build was made without, by the files left out.
    const struct {
        std::vector<std::string_view> files;
        const char* lines;
    } cases[] = {
        {graphic_season_files(),
         "(not written by this build, made without GDAL and Cairo as the Windows build is:,  season.png and "
         "classN_season.png; dpx-report on Linux writes them)"},
        {cube_report_files(),
         "(not written by this build, made without netCDF as the Windows build is:,  swe.nc; dpx-report on Linux "
         "writes them)"},
        {{"swe.tif", "swe.nc", "classN.png"},
         "(not written by this build, made without GDAL, Cairo and netCDF as the Windows build is:,  swe.tif, "
         "swe.nc and classN.png; dpx-report on Linux writes them)"},
    };
    for (const auto& c : cases) EXPECT_EQ(joined(left_out_lines(c.files)), c.lines);
}

TEST(report_outputs, the_season_lists_a_file_per_class_as_a_range_even_of_one_class)
{
    for (const auto& [classes, files] : {
             std::pair{1, "season.csv, season_history.csv, season.nc, season.png, class1_season.png ... "
                          "class1_season.png, season.txt"},
             std::pair{3, "season.csv, season_history.csv, season.nc, season.png, class1_season.png ... "
                          "class3_season.png, season.txt"},
         }) {
        season_model m;
        m.surveys.resize(2);
        for (season_survey& s : m.surveys) s.classes.resize(classes);
        const auto table = season_outputs();
        std::vector<season_output*> outputs;
        for (const auto& o : table)
            if (o->applies(m)) outputs.push_back(o.get());
        EXPECT_EQ(joined(file_list(m, outputs)), files) << classes;
    }
}

TEST(report_outputs, the_summary_lists_the_files_of_the_outputs_that_apply)
{
    const std::string tables = "stations.csv, methods.csv, basin.csv, report.txt";
    const struct {
        const char* asked;  // the method asked for
        std::vector<method> shown;  // per class
        std::string files;
    } cases[] = {
        {"legacy", {method::legacy}, "swe.tif, swe.nc, class1.png, " + tables},
        {"idw", {method::idw, method::idw}, "swe.tif, swe.nc, class1.png ... class2.png, " + tables},
        {"kriging",
         {method::kriging, method::kriging, method::kriging},
         "swe.tif, swe_sd.tif, swe.nc, class1.png ... class3.png, class1_sd.png ... class3_sd.png, " + tables},
        {"kriging", {method::kriging}, "swe.tif, swe_sd.tif, swe.nc, class1.png, class1_sd.png, " + tables},
        // auto: the standard deviation of the classes it kriges, each named
        {"auto",
         {method::legacy, method::kriging, method::kriging_elevation},
         "swe.tif, swe_sd.tif, swe.nc, class1.png ... class3.png, class2_sd.png, class3_sd.png, " + tables},
        // auto that krigs no class: no standard deviation at all
        {"auto", {method::idw, method::mean}, "swe.tif, swe.nc, class1.png ... class2.png, " + tables},
    };
    for (const auto& c : cases) {
        survey_model m;
        const std::string_view asked = c.asked;
        m.method = asked == "auto" ? method_choice{true, method::legacy} : method_choice{false, *method_from_name(asked)};
        m.kriging_sd = m.method.automatic || is_kriging(m.method.kind);
        for (std::size_t i = 0; i < c.shown.size(); ++i) {
            class_summary cs;
            cs.number = static_cast<int>(i + 1);
            cs.shown = c.shown[i];
            m.classes.push_back(cs);
        }
        const auto table = survey_outputs();
        std::vector<survey_output*> outputs;
        for (const auto& o : table)
            if (o->applies(m)) outputs.push_back(o.get());
        EXPECT_EQ(joined(file_list(m, outputs)), c.files) << c.asked << " " << c.shown.size();
    }
}

TEST(survey_model, each_class_note_is_decided_once)
{
    // Whether a line names the class's method and whether the legacy
    // radius applies, by the method it shows and the survey's weighting.
    const struct {
        method shown;
        weighting_shown weighting;
        bool names_method;
        bool shows_radius;
    } cases[] = {
        {method::legacy, weighting_shown::legacy, false, true},
        {method::legacy, weighting_shown::per_class, true, true},
        {method::idw, weighting_shown::one_method, true, false},
        {method::kriging, weighting_shown::per_class, true, false},
    };
    station_table st;
    st.ng = 4;
    st.classcount = 1;
    st.sta_swe = {100, 110, 900, 120};
    st.sta_name = {"S1", "S2", "Odd", "S4"};
    for (const auto& c : cases) {
        class_summary cs;
        cs.number = 1;
        cs.with_value = 4;
        cs.shown = c.shown;
        note_class(st, c.weighting, {}, cs);
        EXPECT_EQ(cs.names_method, c.names_method) << method_name(c.shown);
        EXPECT_EQ(cs.shows_radius, c.shows_radius) << method_name(c.shown);
        EXPECT_TRUE(cs.largest_residuals.empty()) << "no cross-validation: nowhere to look";
    }

    // The residuals, largest first; the odd station makes most of the error.
    class_summary cs;
    cs.number = 1;
    cs.with_value = 4;
    cs.cv.estimate = {105, 300, 115, NAN};  // S4 not reached
    note_class(st, weighting_shown::legacy, {}, cs);
    EXPECT_EQ(cs.largest_residuals, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(cs.dominant_station, 3);
    EXPECT_NEAR(cs.dominant_share, 785.0 * 785 / (5.0 * 5 + 190.0 * 190 + 785.0 * 785), 1e-12);

    // Errors spread out: no station makes more than half.
    cs.cv.estimate = {150, 160, 850, 170};
    note_class(st, weighting_shown::legacy, {}, cs);
    EXPECT_EQ(cs.largest_residuals.size(), 3u);
    EXPECT_EQ(cs.dominant_station, 0);

    // Two stations: the skill is 0 by construction.
    cs.with_value = 2;
    note_class(st, weighting_shown::legacy, {}, cs);
    EXPECT_TRUE(cs.skill_by_construction);
}

TEST(survey_model, the_method_to_use_is_auto_s_choice_judged_nested_against_the_legacy_weighting)
{
    using against = method_advice::against_legacy;
    const auto row = [](method kind, bool ok, double rmse) {
        loo_result r;
        r.kind = kind;
        r.ok = ok;
        r.n = 5;
        r.rmse = rmse;
        return r;
    };
    const struct {
        const char* name;
        std::vector<loo_result> rows;
        bool chose;  // auto chose a method
        method chosen;
        double nested;  // auto's nested RMSE on the class
        bool given;
        against versus;
        double lower_percent;
    } cases[] = {
        {"beats legacy", {row(method::legacy, true, 20), row(method::idw, true, 15)}, true, method::idw, 15, true,
         against::lower, 25},
        // the cost of choosing can make the choice worse than legacy, judged nested
        {"costs more than legacy", {row(method::legacy, true, 20), row(method::idw, true, 15)}, true, method::idw, 24,
         true, against::higher, -20},
        {"legacy chosen", {row(method::legacy, true, 20), row(method::idw, true, 25)}, true, method::legacy, 20, true,
         against::is_legacy, 0},
        // lower, but not to the 0.1 mm shown: not "0.0 mm against 0.0 mm (100 % lower)"
        {"the same as shown", {row(method::legacy, true, 0.04), row(method::idw, true, 0)}, true, method::idw, 0, true,
         against::same_shown, 100},
        {"legacy not offered", {row(method::legacy, false, 0), row(method::idw, true, 15)}, true, method::idw, 15, true,
         against::none, 0},
        {"nothing chosen", {row(method::idw, true, 15)}, false, method::legacy, 0, false, against::none, 0},
    };
    station_table st;
    for (const auto& c : cases) {
        class_summary cs;
        cs.number = 1;
        cs.methods.rows = c.rows;
        cs.methods.n_common = 5;
        pooled_choice choice;
        choice.given = c.chose;
        choice.chosen = c.chosen;
        cs.auto_nested = row(c.chosen, c.chose, c.nested);
        note_class(st, weighting_shown::legacy, choice, cs);
        EXPECT_EQ(cs.advice.given, c.given) << c.name;
        EXPECT_EQ(cs.advice.against, c.versus) << c.name;
        EXPECT_NEAR(cs.advice.lower_percent, c.lower_percent, 1e-12) << c.name;
        if (c.given) {
            EXPECT_EQ(cs.advice.kind, c.chosen) << c.name;
        }
        const std::vector<std::string> lines = method_lines(cs.methods, cs.auto_nested, cs.advice);
        if (c.versus == against::same_shown) {
            EXPECT_EQ(lines.back(), "    best method             use idw, auto's choice: RMSE 0.0 mm nested, "
                                    "the same as the legacy weighting's to 0.1 mm");
        }
        if (c.versus == against::higher) {
            EXPECT_NE(lines.back().find("(20 % higher)"), std::string::npos) << lines.back();
        }
    }
}

}  // namespace
}  // namespace dpx
