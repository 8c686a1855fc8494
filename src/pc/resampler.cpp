#include "pc/resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace emu {

namespace {

constexpr int PHASES = 256;
constexpr double KAISER_BETA = 8.0;

double kaiser(double x) {  // x in [-1, 1]
    return std::cyl_bessel_i(0.0, KAISER_BETA * std::sqrt(std::max(0.0, 1 - x * x))) /
           std::cyl_bessel_i(0.0, KAISER_BETA);
}

}  // namespace

Resampler::Resampler(double step, double cutoff) : step_(step) {
    // The low-pass sits below the output's Nyquist rate when decimating.
    cutoff_ = cutoff * std::min(1.0, 1.0 / step);
    constexpr int TAPS = 2 * HALF_TAPS;
    table_.resize((PHASES + 1) * TAPS);
    for (int p = 0; p <= PHASES; ++p) {
        double frac = double(p) / PHASES;
        double sum = 0;
        for (int i = 0; i < TAPS; ++i) {
            // Tap i weighs input (point - HALF_TAPS + 1 + i); its distance:
            double u = (i - HALF_TAPS + 1) - frac;
            double x = cutoff_ * u;
            double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            double w = cutoff_ * sinc * kaiser(u / HALF_TAPS);
            table_[p * TAPS + i] = static_cast<float>(w);
            sum += w;
        }
        for (int i = 0; i < TAPS; ++i) table_[p * TAPS + i] = static_cast<float>(table_[p * TAPS + i] / sum);
    }
}

void Resampler::pull(std::vector<float>& out) {
    constexpr int TAPS = 2 * HALF_TAPS;
    uint64_t end = base_ + input_.size();
    // The first tap of output point `whole_` is input whole_ - HALF_TAPS + 1,
    // which lies before the start of the stream for the first few points:
    // those taps see silence.
    while (whole_ + HALF_TAPS < end) {
        double ph = frac_ * PHASES;
        int p = static_cast<int>(ph);
        float mix = static_cast<float>(ph - p);
        const float* a = &table_[p * TAPS];
        const float* b = a + TAPS;
        float acc = 0;
        int64_t first = static_cast<int64_t>(whole_) - HALF_TAPS + 1;
        for (int i = 0; i < TAPS; ++i) {
            int64_t idx = first + i;
            if (idx < static_cast<int64_t>(base_)) continue;
            acc += input_[static_cast<size_t>(idx - static_cast<int64_t>(base_))] * (a[i] + mix * (b[i] - a[i]));
        }
        out.push_back(acc);
        frac_ += step_;
        double w = std::floor(frac_);
        whole_ += static_cast<uint64_t>(w);
        frac_ -= w;
    }
    // Keep only the input the next point still needs.
    uint64_t keep_from = whole_ >= HALF_TAPS ? whole_ - HALF_TAPS + 1 : 0;
    while (base_ < keep_from && !input_.empty()) {
        input_.pop_front();
        ++base_;
    }
}

}  // namespace emu
