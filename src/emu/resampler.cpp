#include "emu/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace emu {

namespace {

constexpr int PHASES = 256;
constexpr double KAISER_BETA = 8.0;

// The modified Bessel function I0, by its power series.
double bessel_i0(double x) {
    double sum = 1, term = 1, q = x * x / 4;
    for (int k = 1; k < 40 && term > sum * 1e-12; ++k) {
        term *= q / (double(k) * k);
        sum += term;
    }
    return sum;
}

}  // namespace

double windowed_sinc(double u, double cutoff, int half) {
    double r = u / half;
    if (r <= -1 || r >= 1) return 0;
    double x = cutoff * u;
    double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    return sinc * bessel_i0(KAISER_BETA * std::sqrt(1 - r * r)) / bessel_i0(KAISER_BETA);
}

Resampler::Resampler(double step, double cutoff)
    : step_(step), input_(HALF_TAPS - 1, 0.0f), base_(1 - HALF_TAPS), last_sound_(base_ - 1) {
    // The low-pass sits below the output's Nyquist rate when decimating.
    cutoff_ = cutoff * std::min(1.0, 1.0 / step);
    constexpr int TAPS = 2 * HALF_TAPS;
    table_.resize((PHASES + 1) * TAPS);
    for (int p = 0; p <= PHASES; ++p) {
        double frac = double(p) / PHASES;
        double sum = 0;
        for (int i = 0; i < TAPS; ++i) {
            // Tap i weighs input (point - HALF_TAPS + 1 + i); its distance:
            double w = windowed_sinc((i - HALF_TAPS + 1) - frac, cutoff_, HALF_TAPS);
            table_[p * TAPS + i] = static_cast<float>(w);
            sum += w;
        }
        for (int i = 0; i < TAPS; ++i) table_[p * TAPS + i] = static_cast<float>(table_[p * TAPS + i] / sum);
    }
}

void Resampler::push(const float* in, size_t n) {
    int64_t at = base_ + static_cast<int64_t>(input_.size());
    for (size_t i = n; i-- > 0;)
        if (in[i] != 0) {
            last_sound_ = at + static_cast<int64_t>(i);
            break;
        }
    input_.insert(input_.end(), in, in + n);
}

namespace {

// Four lanes of floats: each lane's sums are made in the order a plain loop
// over four accumulators makes them, so the results are the same to the bit.
typedef float Lanes __attribute__((vector_size(16)));

Lanes lanes_at(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

float Resampler::point() const {
    constexpr int TAPS = 2 * HALF_TAPS;
    double ph = frac_ * PHASES;
    int p = static_cast<int>(ph);
    const float* a = &table_[p * TAPS];
    const float* b = a + TAPS;
    // Tap i weighs input whole_ - HALF_TAPS + 1 + i.
    const float* x = &input_[static_cast<size_t>(static_cast<int64_t>(whole_) - HALF_TAPS + 1 - base_)];
    Lanes sa = {0, 0, 0, 0}, sb = {0, 0, 0, 0};
    for (int i = 0; i < TAPS; i += 4) {
        Lanes v = lanes_at(x + i);
        sa += v * lanes_at(a + i);
        sb += v * lanes_at(b + i);
    }
    float va = (sa[0] + sa[1]) + (sa[2] + sa[3]), vb = (sb[0] + sb[1]) + (sb[2] + sb[3]);
    return va + static_cast<float>(ph - p) * (vb - va);
}

void Resampler::pull(std::vector<float>& out) {
    const int64_t end = base_ + static_cast<int64_t>(input_.size());
    // The next point's window, whole_ - HALF_TAPS + 1 on, is covered up to `end`.
    auto step_on = [&] {
        frac_ += step_;
        while (frac_ >= 1) {  // exact, as taking its floor away is
            frac_ -= 1;
            ++whole_;
        }
    };
    while (static_cast<int64_t>(whole_) + HALF_TAPS < end) {
        if (static_cast<int64_t>(whole_) - HALF_TAPS + 1 > last_sound_) {
            // Silence under the window, and under every later one this call:
            // its sum is +0 exactly, no need to filter it.
            size_t n = 0;
            for (; static_cast<int64_t>(whole_) + HALF_TAPS < end; ++n) step_on();
            out.resize(out.size() + n, 0.0f);
            break;
        }
        out.push_back(point());
        step_on();
    }
    // Drop the input no point needs any more, in large steps.
    int64_t keep_from = static_cast<int64_t>(whole_) - HALF_TAPS + 1;
    if (keep_from - base_ > 4096) {
        input_.erase(input_.begin(), input_.begin() + (keep_from - base_));
        base_ = keep_from;
    }
}

}  // namespace emu
