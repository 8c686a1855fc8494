// The start-up tables: generator, heightmap, projection tables, sine wave.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fx3d/fx3d.h"
#include "shell/shell.h"

namespace {

// Restarts the generator at state 1 on each call, so the result does not depend on earlier tests,
// but whatever sequence was in progress is lost.
std::vector<int> first_randoms(int n) {
    korvand::random_state = 1;
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(korvand::next_random());
    return v;
}

}  // namespace

TEST(Precompute, GeneratorSequenceFromItsStart) {
    EXPECT_EQ(first_randoms(6), (std::vector<int>{346, 130, 10982, 1090, 11656, 7117}));
    std::vector<int> heights;
    // The low six bits give a height of 0..63: 346 is 5 × 64 + 26, so the first is 26.
    for (int r : first_randoms(8)) heights.push_back(r & 0x3F);
    EXPECT_EQ(heights, (std::vector<int>{26, 2, 38, 2, 8, 13, 59, 15}));
    for (int r : first_randoms(5000)) ASSERT_LE(r, 32767);
}

// Exact values hold only from state 1. Smoothing shows in the range: six-bit draws could span
// 0..63, yet the finished map stays within 21..36.
TEST(Precompute, HeightmapAfterSmoothing) {
    korvand::random_state = 1;
    korvand::build_heightmap();
    const uint8_t* h = korvand::heightmap;
    EXPECT_EQ(std::vector<int>(h, h + 8), (std::vector<int>{24, 28, 32, 32, 32, 34, 31, 30}));
    EXPECT_EQ(h[4095], 26);
    int lo = 255, hi = 0;
    long sum = 0;
    for (int i = 0; i < 4096; ++i) {
        lo = std::min<int>(lo, h[i]);
        hi = std::max<int>(hi, h[i]);
        sum += h[i];
    }
    EXPECT_EQ(lo, 21);
    EXPECT_EQ(hi, 36);
    EXPECT_NEAR(sum / 4096.0, 28.85, 0.005);

    // The generator carries on after its 4096 heightmap draws.
    const int after = korvand::next_random();
    // The draw above has to be taken first, because first_randoms resets the state. Matching draw
    // 4097 shows that building the map used exactly 4096.
    EXPECT_EQ(after, first_randoms(4097).back());
}

// The lateral position is the index − 40. An offset is 64 × map row plus a column wrapped to
// 0..63, the column being k × lateral / 8 with k starting at 3. For index 0 the first column is 3
// × −40 / 8 = −15, which wraps to 49, and 256 + 49 = 305.
TEST(Precompute, RayOffsetsAtTheEdgesAndCentre) {
    korvand::build_depth_tables();
    struct Case {
        int lateral_index;
        std::vector<int> offsets;
    } cases[] = {
        {0, {305, 556, 807, 1058, 1309, 1560, 1811, 2318, 3081, 4, 1343, 2874}},
        {40, {256, 512, 768, 1024, 1280, 1536, 1792, 2304, 3072, 0, 1280, 2816}},
        {79, {270, 531, 792, 1053, 1314, 1575, 1835, 2352, 3125, 58, 1343, 2820}},
        // Lateral −1: (k × −1) / 8 truncates to 0 for k < 8, and is −1 (63) from k = 8.
        {39, {256, 512, 768, 1024, 1280, 1599, 1855, 2367, 3135, 63, 1343, 2879}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lateral_index);
        const uint16_t* r = korvand::ray_offsets[c.lateral_index];
        EXPECT_EQ(std::vector<int>(r, r + 12), c.offsets);
    }
}

// The 80x25 values are the 80x50 ones halved and rounded down, not towards zero: 27 becomes 13,
// and −25 becomes −13.
TEST(Precompute, DepthHeightsInBothRowModes) {
    struct Case {
        uint8_t tall;
        int j, h, rows;
    } cases[] = {
        {1, 0, 0, -40}, {1, 0, 32, 24}, {1, 0, 63, 86}, {1, 11, 0, 27}, {1, 1, 1, -25},
        {0, 0, 0, -20}, {0, 0, 32, 12}, {0, 0, 63, 43}, {0, 11, 0, 13}, {0, 1, 1, -13},
        {1, 7, 32, 28},  {0, 7, 32, 14}, {1, 4, 32, 20}, {0, 4, 32, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tall " << int(c.tall) << " [" << c.j << "][" << c.h << "]");
        korvand::tall_mode = c.tall;
        // The row mode is built into the table, so each change of tall_mode needs a rebuild before
        // reading.
        korvand::build_depth_tables();
        EXPECT_EQ(korvand::depth_heights[c.j][c.h], c.rows);
    }
    korvand::tall_mode = 1;
}

TEST(Precompute, SineTableFollowsTheQuarterWave) {
    struct Case {
        int i, value;
    } cases[] = {{0, 0},     {1, 3},      {63, 126},   {64, 126},   {65, 126},   {66, 126},
                 {128, 3},   {129, 0},    {130, -4},   {192, -127}, {193, -127}, {255, -4}};
    for (const Case& c : cases) EXPECT_EQ(korvand::sine_table[c.i], c.value) << "entry " << c.i;

    // Every entry from the truncated 127 sin of the quarter wave.
    auto q = [](int k) { return static_cast<int>(127 * std::sin(2 * M_PI * k / 256)); };
    // The fall mirrors the rise: entry 128 is q(1) = 3. The negative half subtracts one more, so
    // entry 130 is −q(1) − 1 = −4 and the lowest value is −127.
    auto expected = [&](int i) {
        if (i < 64) return q(i);
        if (i < 66) return 126;
        if (i < 130) return q(129 - i);
        if (i < 193) return -q(i - 129) - 1;
        return -q(385 - i - 129) - 1;
    };
    for (int i = 0; i < 256; ++i) EXPECT_EQ(korvand::sine_table[i], expected(i)) << "entry " << i;

    int peak = 0, dip = 0;
    for (int i = 0; i < 256; ++i) {
        peak += korvand::sine_table[i] == 126;
        dip += korvand::sine_table[i] == -127;
        EXPECT_EQ(korvand::sine_table[i] > 0, i >= 1 && i <= 128) << i;
    }
    // The peak is two entries longer than the dip because entries 64 and 65 hold 126 between the
    // two slopes.
    EXPECT_EQ(peak, 12);  // entries 59..70
    EXPECT_EQ(dip, 10);   // entries 188..197
}
