// The choice of a method by leave-one-out and its nested error, on tables of
// residuals worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "interp/choice.h"

namespace {

using dpx::method;

// Three candidates on five stations, one class. Squared errors per station:
//   legacy 1 1 1 1 1 (5), mean 0 0 0 0 9 (9), idw 4 0 0 0 0 (4).
dpx::residual_table three_on_five()
{
    dpx::residual_table t;
    t.methods = {method::legacy, method::mean, method::idw};
    const double rows[5][3] = {{1, 0, 2}, {-1, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {1, 3, 0}};
    for (int k = 0; k < 5; ++k) t.add(k, rows[k]);
    return t;
}

TEST(Choice, NestedLeaveOneOutOfTheLeastErrorOnFiveStations)
{
    const dpx::loo_choice c = dpx::choose_by_loo(three_on_five());
    ASSERT_TRUE(c.given);
    EXPECT_EQ(c.chosen, method::idw);  // 4 < 5 < 9
    EXPECT_NEAR(c.method_rmse[2], std::sqrt(4.0 / 5), 1e-12);
    // Without station 1: legacy 4, mean 9, idw 0: idw, scored 4 there.
    // Without 2, 3 or 4: legacy 4, idw 4, a tie the earlier takes: legacy, 1 each.
    // Without 5: legacy 4, mean 0, idw 4: mean, scored 9 there.
    const std::vector<method> expected = {method::idw, method::legacy, method::legacy, method::legacy, method::mean};
    EXPECT_EQ(c.nested_chosen, expected);
    EXPECT_NEAR(c.nested_rmse, std::sqrt(16.0 / 5), 1e-12);
    EXPECT_GT(c.nested_rmse, c.method_rmse[2]);  // the cost of choosing
    // Against legacy: per station 3 0 0 0 8, a sum of 11 over 5 rows.
    ASSERT_TRUE(c.against_legacy);
    EXPECT_NEAR(c.msd_difference, 11.0 / 5, 1e-12);
    EXPECT_NEAR(c.msd_difference_se, std::sqrt(5.0 / 4 * (73 - 121.0 / 5)) / 5, 1e-12);
    EXPECT_TRUE(c.gain_within_noise);
}

TEST(Choice, APreferredMethodWithinOneStandardErrorStandsForTheBest)
{
    const dpx::residual_table t = three_on_five();
    // mean's excess over idw per station: -4 0 0 0 9, a sum of 5 against a
    // standard error of sqrt(5/4 (97 - 25/5)) = 10.7: within it.
    const method mean_first[] = {method::mean, method::idw, method::legacy};
    EXPECT_EQ(dpx::choose_by_loo(t, mean_first).chosen, method::mean);
    // A clearly worse method is passed over, however preferred.
    dpx::residual_table worse;
    worse.methods = {method::legacy, method::mean};
    for (int k = 0; k < 6; ++k) worse.add(k, std::vector<double>{5.0 + k % 2, 0.5});
    const method legacy_first[] = {method::legacy, method::mean};
    EXPECT_EQ(dpx::choose_by_loo(worse, legacy_first).chosen, method::mean);
    EXPECT_FALSE(dpx::choose_by_loo(worse, legacy_first).gain_within_noise);
}

TEST(Choice, TheRowsOfOneStationAreLeftOutTogether)
{
    // Two classes of the same five stations, the second class a copy of the
    // first: as one station left out takes both its rows, the choice
    // without it is the one-class choice, and the nested error the same.
    dpx::residual_table one = three_on_five(), two = three_on_five();
    for (int k = 0; k < 5; ++k)
        two.add(k, std::vector<double>(one.residual.begin() + 3 * k, one.residual.begin() + 3 * k + 3));
    const dpx::loo_choice a = dpx::choose_by_loo(one), b = dpx::choose_by_loo(two);
    EXPECT_EQ(b.units, 5);
    EXPECT_EQ(b.rows, 10);
    EXPECT_NEAR(a.nested_rmse, b.nested_rmse, 1e-12);
    // Taken as ten stations of their own, each row's twin stays in: the
    // choice without a row is then mostly the full choice.
    dpx::residual_table apart = two;
    for (int r = 0; r < 10; ++r) apart.unit[static_cast<std::size_t>(r)] = r;
    EXPECT_LT(dpx::choose_by_loo(apart).nested_rmse, b.nested_rmse);
}

TEST(Choice, NothingToChooseFrom)
{
    EXPECT_FALSE(dpx::choose_by_loo({}).given);
    dpx::residual_table no_rows;
    no_rows.methods = {method::mean};
    EXPECT_FALSE(dpx::choose_by_loo(no_rows).given);
}

}  // namespace
