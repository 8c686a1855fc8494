// The live sound's drift correction: the stream itself at step 1, a clean
// stretch a fraction of a percent away from it, across any block sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "host/window/live_audio.h"

namespace {

// Feeds `in` in blocks of 1, 7, 686 (a retrace's worth), 1, 7, ... samples.
std::vector<int16_t> stretched(const std::vector<int16_t>& in, double step) {
    host::DriftStretch drift;
    drift.set_step(step);
    std::vector<int16_t> out;
    const size_t blocks[] = {1, 7, 686};
    for (size_t at = 0, b = 0; at < in.size(); ++b) {
        size_t n = std::min(blocks[b % 3], in.size() - at);
        drift.process(&in[at], n, out);
        at += n;
    }
    return out;
}

TEST(DriftStretch, StepOneIsTheStreamItselfAndNearOneAToneStaysClean) {
    constexpr double RATE = 48000, HZ = 1000, AMPLITUDE = 12000;
    std::vector<int16_t> tone(48000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(std::lround(AMPLITUDE * std::sin(2 * std::numbers::pi * HZ * i / RATE)));

    std::vector<int16_t> same = stretched(tone, 1.0);
    ASSERT_EQ(same.size(), tone.size() - 2);  // two samples of look-ahead
    EXPECT_TRUE(std::equal(same.begin(), same.end(), tone.begin()));

    for (double step : {1.005, 0.995, 1.0001}) {
        SCOPED_TRACE(step);
        std::vector<int16_t> out = stretched(tone, step);
        EXPECT_NEAR(static_cast<double>(out.size()), (tone.size() - 2) / step, 1.0);
        // Output sample k is the tone at input position k × step.
        double worst = 0;
        for (size_t k = 0; k < out.size(); ++k) {
            double ideal = AMPLITUDE * std::sin(2 * std::numbers::pi * HZ * (k * step) / RATE);
            worst = std::max(worst, std::abs(out[k] - ideal));
        }
        EXPECT_LT(worst, 2.0);  // the rounding of input and output, and no more
    }
}

}  // namespace
