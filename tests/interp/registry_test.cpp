// The method table: names in the order that breaks ties, found in any case,
// the lists the usage texts and the report take from it, and every method
// with the steps a class and its leave-one-out go through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "interp/method_steps.h"

namespace {

using dpx::method;

// Walks all_methods by index beside a literal list, so a changed order fails as surely as a
// changed spelling, then takes each name back through method_from_name in lower case, upper case
// and with a capital first letter.
TEST(Registry, NamesRoundTripInAnyCase)
{
    const char* expected[] = {"legacy", "mean", "idw", "detrended_idw", "kriging", "kriging_elevation", "kriging_drift"};
    // Has to stop the test: the loop indexes expected by the size of all_methods, and a longer
    // table would read past its end.
    ASSERT_EQ(dpx::all_methods.size(), std::size(expected));
    for (std::size_t i = 0; i < dpx::all_methods.size(); ++i) {
        const method m = dpx::all_methods[i];
        EXPECT_EQ(dpx::method_name(m), expected[i]);
        std::string upper(expected[i]), mixed(expected[i]);
        // The parameter is unsigned char because std::toupper is undefined for a negative char.
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        mixed[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[0])));
        for (const std::string& name : {std::string(expected[i]), upper, mixed})
            EXPECT_EQ(dpx::method_from_name(name), m) << name;
    }
    // Only a whole name matches: a prefix, a trailing blank or one more character gives nullopt,
    // as does the empty string.
    for (const char* none : {"krig", "", "idw ", "auto", "kriging_elevation_"})
        EXPECT_EQ(dpx::method_from_name(none), std::nullopt) << '"' << none << '"';
}

TEST(Registry, ListsForTheUsageTextsAndTheReport)
{
    EXPECT_EQ(dpx::method_names(), "legacy, mean, idw, detrended_idw, kriging, kriging_elevation, kriging_drift");
    EXPECT_EQ(dpx::method_names("|"), "legacy|mean|idw|detrended_idw|kriging|kriging_elevation|kriging_drift");
    EXPECT_EQ(dpx::method_description(method::legacy), "the legacy weighting");
    EXPECT_EQ(dpx::method_description(method::kriging_elevation), "kriging with elevation as external drift");
    // The two flags vary independently: detrended_idw needs elevation without being kriging, and
    // plain kriging is the reverse.
    struct {
        method m;
        bool elevation, kriging;
    } needs[] = {
        {method::legacy, false, false},        {method::mean, false, false},   {method::idw, false, false},
        {method::detrended_idw, true, false},  {method::kriging, false, true}, {method::kriging_elevation, true, true},
        {method::kriging_drift, true, true},
    };
    for (const auto& n : needs) {
        EXPECT_EQ(dpx::needs_elevation(n.m), n.elevation) << dpx::method_name(n.m);
        EXPECT_EQ(dpx::is_kriging(n.m), n.kriging) << dpx::method_name(n.m);
    }
}

TEST(Registry, EveryMethodHasItsStepsButLegacy)
{
    // Any three of these positions stay off one line, and the third field is no plane over them:
    // the first three would give 400 at (4, 3), not 500.
    const dpx::station_point stations[] = {{0, 0, 100, 10}, {4, 0, 200, 20}, {0, 3, 300, 30}, {4, 3, 500, 60}};
    for (const dpx::method_entry& e : dpx::method_table) {
        SCOPED_TRACE(std::string(e.name));
        EXPECT_FALSE(e.description.empty());
        EXPECT_GE(e.least_stations, 0);
        const dpx::loo_result r = dpx::leave_one_out(e.kind, stations);
        EXPECT_EQ(r.kind, e.kind);
        // Checked before the branch on legacy, so even a refused method must return one estimate
        // per station.
        EXPECT_EQ(r.estimate.size(), std::size(stations));
        const dpx::class_method prepared(e.kind, stations);
        if (e.kind == method::legacy) {
            // Weighed apart, in cell units: no steps, and refused as a
            // class_method and by the leave-one-out of a method.
            EXPECT_EQ(e.steps, nullptr);
            EXPECT_FALSE(dpx::has_steps(e.kind));
            EXPECT_FALSE(r.ok);
            // Looks for a part of the message, leaving the rest of its wording free.
            EXPECT_NE(r.problem.find("legacy weighting"), std::string::npos) << r.problem;
            EXPECT_FALSE(prepared.ok());
            EXPECT_NE(prepared.problem().find("legacy weighting"), std::string::npos) << prepared.problem();
            continue;
        }
        // Stops the whole test, later entries included, because the next lines dereference steps.
        ASSERT_NE(e.steps, nullptr);
        EXPECT_NE(e.steps->prepare, nullptr);
        EXPECT_NE(e.steps->weigh_point, nullptr);
        EXPECT_NE(e.steps->leave_one_out, nullptr);
        EXPECT_TRUE(r.ok) << r.problem;
        EXPECT_TRUE(prepared.ok()) << prepared.problem();
    }
}

}  // namespace
