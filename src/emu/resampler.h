// A windowed-sinc resampler for mono sample streams: input pushed at one
// rate, output pulled at another, the ratio adjustable while it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace emu {

// The impulse response of a low-pass with its edge at `cutoff` × Nyquist, u
// samples from its centre: a sinc under a Kaiser window `half` samples wide
// each side. Not normalised.
double windowed_sinc(double u, double cutoff, int half);

class Resampler {
public:
    // `step`: input samples per output sample. `cutoff`: the pass band's
    // edge as a fraction of the lower of the two Nyquist rates.
    explicit Resampler(double step, double cutoff = 0.88);

    void set_step(double step) { step_ = step; }
    double step() const { return step_; }
    void push(const float* in, size_t n);
    void push_silence(size_t n) { input_.resize(input_.size() + n, 0.0f); }
    // Appends every output sample whose filter window the input covers so far.
    // Output sample k sits at input position k × step (the filter is centred,
    // so the two streams stay aligned in time).
    void pull(std::vector<float>& out);
    static constexpr int HALF_TAPS = 24;  // input samples each side of a point
    static constexpr int TAPS = 2 * HALF_TAPS;

private:
    // The points from whole_ + frac_ on while whole_ < stop, at most `room`
    // of them, into out; returns how many.
    size_t filter(uint64_t stop, float* out, size_t room);
    // Moves the output position on over points whose window holds only
    // silence while whole_ < covered; returns how many.
    size_t pass_silence(int64_t covered);

    double step_;
    double cutoff_;  // in cycles per input sample × 2
    std::vector<float> table_;  // per phase, its taps and the next phase's, interleaved
    std::vector<float> input_;  // from input index base_ on
    int64_t base_;              // starts before 0: the stream begins after silence
    int64_t last_sound_;        // the last input index not zero: after it, silence
    uint64_t whole_ = 0;  // output position: integer part...
    double frac_ = 0;     // ...and fraction, in input samples
};

}  // namespace emu
