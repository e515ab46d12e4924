// The class grid as the weighted sum of the station values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "interp/interp.h"

namespace dpx {
namespace {

TEST(ApplyWeights, SumsStationsInOrderAndSkipsUnweightedValues)
{
    station_table st;
    real_grid grid;
    weight_grid w;
    st.ng = 3;
    st.classcount = 2;
    st.sta_swe = {1.0f, 10.0f,  // station 1
                  2.0f, std::numeric_limits<float>::quiet_NaN(),  // station 2: no number for class 2
                  4.0f, 30.0f};
    ASSERT_TRUE(grid.create(1, 2));
    ASSERT_TRUE(w.create(1, 2, 3));
    w(1, 1, 1) = 0.5f;
    w(1, 1, 3) = 0.5f;  // cell (1,1): stations 1 and 3
    w(1, 2, 2) = 0.25f;
    w(1, 2, 3) = 0.75f;  // cell (1,2): stations 2 and 3
    apply_weights(w, st, 2, grid);
    EXPECT_EQ(grid(1, 1), 20.0f);
    EXPECT_TRUE(std::isnan(grid(1, 2)));  // station 2 has weight there
    std::fill(grid.data.begin(), grid.data.end(), 0.0f);
    w(1, 2, 2) = 0.0f;
    w(1, 2, 3) = 1.0f;
    apply_weights(w, st, 2, grid);
    EXPECT_EQ(grid(1, 2), 30.0f);  // station 2 left out: its value plays no part
    std::fill(grid.data.begin(), grid.data.end(), 0.0f);
    apply_weights(w, st, 1, grid);
    EXPECT_EQ(grid(1, 1), 2.5f);
    EXPECT_EQ(grid(1, 2), 4.0f);
}

TEST(ApplyWeights, EveryCellAsItsOwnSum)
{
    // Rows of cells taken four at a time and the ones left over: each cell
    // is the sum over its stations in order, bit for bit.
    station_table st;
    real_grid grid;
    weight_grid w;
    st.ng = 3;
    st.classcount = 1;
    st.sta_swe = {0.3f, std::numeric_limits<float>::quiet_NaN(), 7.1f};
    const int cols = 11;
    ASSERT_TRUE(grid.create(1, cols));
    ASSERT_TRUE(w.create(1, cols, 3));
    for (int j = 1; j <= cols; ++j) {
        w(1, j, 1) = j % 3 == 0 ? 0.0f : 1.0f / static_cast<float>(j);
        w(1, j, 2) = j % 4 == 1 ? 0.0f : -0.0f;  // no number: weighted nowhere (-0 is 0 too)
        if (j == 6) w(1, j, 2) = 0.5f;
        w(1, j, 3) = 1.0f - w(1, j, 1);
    }
    apply_weights(w, st, 1, grid);
    for (int j = 1; j <= cols; ++j) {
        float sum = 0.0f;
        for (int k = 1; k <= 3; ++k)
            if (w(1, j, k) != 0.0f) sum = sum + w(1, j, k) * st.sta_swe[static_cast<std::size_t>(k - 1)];
        if (j == 6)
            EXPECT_TRUE(std::isnan(grid(1, j)));
        else
            EXPECT_EQ(grid(1, j), sum) << "column " << j;
    }
}

}  // namespace
}  // namespace dpx
