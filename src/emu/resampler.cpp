#include "emu/resampler.h"

#include <algorithm>
#include <cassert>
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
    std::vector<float> rows((PHASES + 1) * TAPS);
    for (int p = 0; p <= PHASES; ++p) {
        double frac = double(p) / PHASES;
        double sum = 0;
        for (int i = 0; i < TAPS; ++i) {
            // Tap i weighs input (point - HALF_TAPS + 1 + i); its distance:
            double w = windowed_sinc((i - HALF_TAPS + 1) - frac, cutoff_, HALF_TAPS);
            rows[p * TAPS + i] = static_cast<float>(w);
            sum += w;
        }
        for (int i = 0; i < TAPS; ++i) rows[p * TAPS + i] = static_cast<float>(rows[p * TAPS + i] / sum);
    }
    // Each phase's row beside the next one's, four taps of each in turn: the
    // two sums a point interpolates between are made in one pass.
    table_.resize(PHASES * 2 * TAPS);
    for (int p = 0; p < PHASES; ++p)
        for (int i = 0; i < TAPS; i += 4)
            for (int j = 0; j < 4; ++j) {
                table_[p * 2 * TAPS + 2 * i + j] = rows[p * TAPS + i + j];
                table_[p * 2 * TAPS + 2 * i + 4 + j] = rows[(p + 1) * TAPS + i + j];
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

typedef float Quad __attribute__((vector_size(16)));

Quad quad_at(const float* p) {
    Quad v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Lane k: (s[k][0] + s[k][1]) + (s[k][2] + s[k][3]).
Quad lane_sums(const Quad* s) {
    Quad h01 = __builtin_shufflevector(s[0], s[1], 0, 2, 4, 6) + __builtin_shufflevector(s[0], s[1], 1, 3, 5, 7);
    Quad h23 = __builtin_shufflevector(s[2], s[3], 0, 2, 4, 6) + __builtin_shufflevector(s[2], s[3], 1, 3, 5, 7);
    return __builtin_shufflevector(h01, h23, 0, 2, 4, 6) + __builtin_shufflevector(h01, h23, 1, 3, 5, 7);
}

// A point to make: its input window, its two rows of taps, and the fraction
// of the way from the first row's sum to the second's.
struct Point {
    const float* x;
    const float* taps;
    float f;
};

// One output sample on: `whole` + `frac` moves by `step` input samples,
// exactly, as taking its floor away is.
inline void step_on(double step, double& frac, uint64_t& whole) {
    frac += step;
    while (frac >= 1) {
        frac -= 1;
        ++whole;
    }
}

// K points side by side, so that their sums, each a long chain of adds, are
// made at once. Each lane sums every fourth product of its row in tap order,
// so a point's bits are the same whether it is made with three others or alone.
template <int K>
__attribute__((always_inline)) inline void make_points(const Point* pt, float* out) {
    constexpr int TAPS = Resampler::TAPS;
    Quad sa[K] = {}, sb[K] = {};
    for (int i = 0; i < TAPS; i += 4)
        for (int k = 0; k < K; ++k) {
            Quad v = quad_at(pt[k].x + i);
            sa[k] += v * quad_at(pt[k].taps + 2 * i);
            sb[k] += v * quad_at(pt[k].taps + 2 * i + 4);
        }
    if constexpr (K == 4) {  // the same sums, four points to a register
        Quad va = lane_sums(sa), vb = lane_sums(sb), f = {pt[0].f, pt[1].f, pt[2].f, pt[3].f};
        Quad v = va + f * (vb - va);
        std::memcpy(out, &v, sizeof v);
    } else {
        for (int k = 0; k < K; ++k) {
            float va = (sa[k][0] + sa[k][1]) + (sa[k][2] + sa[k][3]);
            float vb = (sb[k][0] + sb[k][1]) + (sb[k][2] + sb[k][3]);
            out[k] = va + pt[k].f * (vb - va);
        }
    }
}

}  // namespace

size_t Resampler::filter(uint64_t stop, float* out, size_t room) {
    constexpr int BATCH = 4;
    // Tap i of the point at whole weighs input whole - HALF_TAPS + 1 + i.
    const float* x = &input_[static_cast<size_t>(static_cast<int64_t>(whole_) - HALF_TAPS + 1 - base_)];
    const uint64_t first = whole_;
    double frac = frac_;
    uint64_t whole = whole_;
    size_t n = 0;
    while (n < room && whole < stop) {
        Point pt[BATCH];
        int k = 0;
        for (; k < BATCH && n + k < room && whole < stop; ++k) {
            double ph = frac * PHASES;
            int p = static_cast<int>(ph);
            pt[k] = {x + (whole - first), &table_[p * 2 * TAPS], static_cast<float>(ph - p)};
            step_on(step_, frac, whole);
        }
        if (k == BATCH)
            make_points<BATCH>(pt, out + n);
        else
            for (int j = 0; j < k; ++j) make_points<1>(pt + j, out + n + j);
        n += k;
    }
    frac_ = frac;
    whole_ = whole;
    return n;
}

size_t Resampler::pass_silence(int64_t covered) {
    size_t points = 0;
    double frac = frac_;
    uint64_t whole = whole_;
    // From the first step on, with a step in [1, 2), the fraction is a whole
    // number of 2^-52 (the sum's own grid, Sterbenz's lemma for taking the
    // one away): in those units a step adds D = step - 1 exactly, and only a
    // sum past 2 rounds, to an even number of units, ties to even. So the
    // steps between two such sums are taken at once, their results the same
    // to the bit. (A run with the show's silence has three million points.)
    constexpr double UNITS = 0x1p52;
    constexpr uint64_t ONE = uint64_t{1} << 52, TWO = uint64_t{1} << 53;
    const double units = frac * UNITS;
    if (step_ >= 1 && step_ < 2 && units == std::floor(units)) {
        uint64_t f = static_cast<uint64_t>(units);
        const uint64_t s = static_cast<uint64_t>(step_ * UNITS), d = s - ONE;
        while (static_cast<int64_t>(whole) < covered) {
            const uint64_t left = static_cast<uint64_t>(covered - static_cast<int64_t>(whole));
            if (f + s < TWO) {  // plain steps while the sum stays under 2
                uint64_t n = d == 0 ? left : std::min(left, (TWO - 1 - s - f) / d + 1);
                f += n * d;
                whole += n;
                points += n;
            } else {
                uint64_t half = (f + s) >> 1;
                half += (f + s) & half & 1;  // odd: halfway, to the even one
                f = 2 * half - TWO;
                whole += 2;
                ++points;
            }
        }
        frac = static_cast<double>(f) / UNITS;
#ifndef NDEBUG
        double one_by_one = frac_;
        uint64_t at = whole_;
        size_t n = 0;
        for (; static_cast<int64_t>(at) < covered; ++n) step_on(step_, one_by_one, at);
        assert(n == points && at == whole && one_by_one == frac);
#endif
    } else {
        for (; static_cast<int64_t>(whole) < covered; ++points) step_on(step_, frac, whole);
    }
    frac_ = frac;
    whole_ = whole;
    return points;
}

void Resampler::pull(std::vector<float>& out) {
    const int64_t end = base_ + static_cast<int64_t>(input_.size());
    // A point's window, whole_ - HALF_TAPS + 1 on, is covered while
    // whole_ < covered; it holds sound while whole_ < sounding.
    const int64_t covered = end - HALF_TAPS;
    const int64_t sounding = std::min(covered, last_sound_ + HALF_TAPS);
    while (static_cast<int64_t>(whole_) < sounding) {
        size_t room = static_cast<size_t>(double(sounding - static_cast<int64_t>(whole_)) / step_) + 2;
        size_t at = out.size();
        out.resize(at + room);
        out.resize(at + filter(static_cast<uint64_t>(sounding), out.data() + at, room));
    }
    // Silence under the window, and under every later one this call: its sum
    // is +0 exactly, no need to filter it.
    out.resize(out.size() + pass_silence(covered), 0.0f);
    // Drop the input no point needs any more, in large steps.
    int64_t keep_from = static_cast<int64_t>(whole_) - HALF_TAPS + 1;
    if (keep_from - base_ > 4096) {
        input_.erase(input_.begin(), input_.begin() + (keep_from - base_));
        base_ = keep_from;
    }
}

}  // namespace emu
