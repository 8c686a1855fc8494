#include "emu/sound_chip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace emu {

namespace {

constexpr int BLEP_STEPS = 64;
constexpr double SPEAKER_CUTOFF = 0.9;  // of the output's Nyquist rate
constexpr double CONE_LOW_PASS_HZ = 5000;
constexpr double CONE_HIGH_PASS_HZ = 60;
// The FM card's output capacitor: the OPL2's waveforms 1 to 3 never go
// negative, and the coupling takes their offset away.
constexpr double CARD_HIGH_PASS_HZ = 15;

uint64_t pit_clock(nanos t) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(t) * PIT_HZ / 1'000'000'000u);
}

// Samples at `rate` strictly before emulated time t.
uint64_t samples_before(nanos t, uint64_t rate) {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(t) * rate + 999'999'999u) /
                                 1'000'000'000u);
}

}  // namespace

// --- the speaker -------------------------------------------------------------------

SpeakerSynth::SpeakerSynth(int rate) : rate_(rate) {
    // The step response of a Kaiser-windowed sinc low-pass, from -HALF_WIDTH to
    // +HALF_WIDTH samples around the edge, integrated numerically.
    const int n = 2 * HALF_WIDTH * BLEP_STEPS;
    std::vector<double> impulse(n + 1);
    for (int i = 0; i <= n; ++i)
        impulse[i] = windowed_sinc(double(i) / BLEP_STEPS - HALF_WIDTH, SPEAKER_CUTOFF, HALF_WIDTH);
    blep_.resize(n + 1);
    double sum = 0;
    for (int i = 0; i <= n; ++i) {
        sum += i == 0 ? 0 : (impulse[i - 1] + impulse[i]) / 2;
        blep_[i] = static_cast<float>(sum);
    }
    for (float& b : blep_) b = static_cast<float>(b / sum);
    lp_coef_ = 1 - std::exp(-2 * std::numbers::pi * CONE_LOW_PASS_HZ / rate);
    hp_coef_ = std::exp(-2 * std::numbers::pi * CONE_HIGH_PASS_HZ / rate);
}

float SpeakerSynth::level() const {
    if ((port61_ & 2) == 0) return 0;  // speaker data off
    // Without its gate the counter holds its output high.
    if ((port61_ & 1) == 0 || !counting_) return 1;
    return high_ ? 1.0f : -1.0f;
}

void SpeakerSynth::edge(double pos) {
    float to = level();
    float delta = to - current_;
    if (delta == 0) return;
    int64_t first = static_cast<int64_t>(std::ceil(pos)) - HALF_WIDTH;
    int64_t end = first + 2 * HALF_WIDTH;
    if (static_cast<int64_t>(base_ + pending_.size()) < end)
        pending_.resize(static_cast<size_t>(end - static_cast<int64_t>(base_)), current_);
    for (int64_t k = std::max<int64_t>(first, static_cast<int64_t>(base_));
         k < static_cast<int64_t>(base_ + pending_.size()); ++k) {
        float& s = pending_[static_cast<size_t>(k - static_cast<int64_t>(base_))];
        double u = double(k) - pos;  // this sample's distance after the edge
        if (u >= HALF_WIDTH) {
            s += delta;
            continue;
        }
        double at = (u + HALF_WIDTH) * BLEP_STEPS;
        int i = std::clamp(static_cast<int>(at), 0, 2 * HALF_WIDTH * BLEP_STEPS - 1);
        float f = static_cast<float>(at - i);
        s += delta * (blep_[i] + f * (blep_[i + 1] - blep_[i]));
    }
    current_ = to;
}

void SpeakerSynth::advance(nanos t) {
    uint64_t now = pit_clock(t);
    while (counting_ && next_edge_ <= now) {
        high_ = !high_;
        edge(position_of_clock(next_edge_));
        divisor_ = next_divisor_;  // a new count takes over at the half-cycle's end
        next_edge_ += high_ ? (divisor_ + 1) / 2 : divisor_ / 2;
    }
}

void SpeakerSynth::port_write(nanos t, uint16_t port, uint8_t value) {
    if (!hears(port, value)) return;
    advance(t);
    uint64_t now = pit_clock(t);
    if (port == 0x61) {
        bool gate_rises = (value & 1) != 0 && (port61_ & 1) == 0;
        port61_ = value;
        if (gate_rises && counting_) {  // mode 3 restarts its count on the gate
            high_ = true;
            next_edge_ = now + (divisor_ + 1) / 2;
        }
    } else if (port == 0x43) {
        access_ = (value >> 4) & 3;
        low_next_ = true;
        if (access_ != 0) {
            counting_ = false;  // the output goes high and waits for a count
            high_ = true;
        }
    } else {
        uint32_t count;
        if (access_ == 1) {
            count = value;
        } else if (access_ == 2) {
            count = uint32_t{value} << 8;
        } else if (low_next_) {
            low_ = value;
            low_next_ = false;
            return;
        } else {
            low_next_ = true;
            count = low_ | uint32_t{value} << 8;
        }
        next_divisor_ = count == 0 ? 65536 : count;
        if (!counting_) {
            counting_ = true;
            divisor_ = next_divisor_;
            high_ = true;
            next_edge_ = now + (divisor_ + 1) / 2;
        }
    }
    edge(double(t) * rate_ / 1e9);
}

void SpeakerSynth::render(nanos t, std::vector<float>& out) {
    advance(t);
    double now = double(t) * rate_ / 1e9;
    int64_t end = static_cast<int64_t>(std::floor(now)) - HALF_WIDTH;
    if (end <= static_cast<int64_t>(base_)) return;
    size_t n = static_cast<size_t>(end - static_cast<int64_t>(base_));
    size_t at = out.size();
    out.resize(at + n, 0.0f);
    float* o = out.data() + at;
    for (size_t i = 0; i < n; ++i) {
        double x = i < pending_.size() ? pending_[i] : current_;  // past the edges, the level
        if (x == 0 && lp1_ == 0 && lp2_ == 0 && hp_in_ == 0 && hp_out_ == 0) {
            if (i >= pending_.size()) break;  // at rest, and nothing more to move it
            continue;                         // a cone at rest stays so
        }
        lp1_ += lp_coef_ * (x - lp1_);
        lp2_ += lp_coef_ * (lp1_ - lp2_);
        hp_out_ = lp2_ - hp_in_ + hp_coef_ * hp_out_;
        hp_in_ = lp2_;
        o[i] = static_cast<float>(hp_out_);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(std::min(n, pending_.size())));
    base_ += n;
}

// --- the mix ---------------------------------------------------------------------------

FmChip::FmChip(OplCore core) : opl_(make_fm_core(core)) {}

void FmChip::generate(uint64_t until, FmBlock& out) {
    constexpr uint64_t CHUNK = 1024;  // the core is called as it always was
    if (!used_ && made_ < until) {
        out.silence += until - made_;  // an untouched chip is silent: no need to run its core
        made_ = until;
    }
    while (made_ < until) {
        uint64_t n = std::min(CHUNK, until - made_);
        size_t at = out.samples.size();
        out.samples.resize(at + n);
        opl_->generate(out.samples.data() + at, n);
        made_ += n;
    }
}

void FmChip::port_write(nanos t, uint16_t port, uint8_t value, FmBlock& out) {
    if (port == 0x388) {
        index_ = value;
    } else if (port == 0x389) {
        generate(SoundChip::fm_samples_before(t), out);  // the write takes effect from here on
        used_ = true;
        opl_->write(index_, value);
    }
}

SoundChip::SoundChip(OplCore core, int rate)
    : rate_(rate), fm_(core), resampler_(double(OPL_RATE) / rate), speaker_(rate) {
    dc_coef_ = std::exp(-2 * std::numbers::pi * CARD_HIGH_PASS_HZ / rate);
}

SoundChip::~SoundChip() = default;

uint64_t SoundChip::fm_samples_before(nanos t) { return samples_before(t, OPL_RATE); }

void SoundChip::add_fm(FmBlock& block) {
    constexpr size_t CHUNK = 1024;
    resampler_.push_silence(block.silence);
    for (size_t at = 0; at < block.samples.size(); at += CHUNK) {
        size_t n = std::min(CHUNK, block.samples.size() - at);
        fm_in_.assign(block.samples.begin() + static_cast<long>(at), block.samples.begin() + static_cast<long>(at + n));
        resampler_.push(fm_in_.data(), n);
    }
    resampler_.pull(fm_out_);
    block.silence = 0;
    block.samples.clear();
}

void SoundChip::port_write(nanos t, uint16_t port, uint8_t value) {
    if (port == 0x388 || port == 0x389)
        fm_.port_write(t, port, value, made_);
    else
        speaker_.port_write(t, port, value);
}

namespace {
// True when the eight samples from p on are all +0: tested as bits, at once.
inline bool plus_zeros(const float* p) {
    uint64_t bits[4];
    std::memcpy(bits, p, sizeof bits);
    return (bits[0] | bits[1] | bits[2] | bits[3]) == 0;
}

// Full scale ±1 to 16 bits, rounded half away from zero, as lround does (and
// exactly: a float plus a half is exact in a double), without its call or a
// branch.
inline int16_t to_sample(float v) {
    double x = std::min(std::max(v, -1.0f), 32767.0f / 32768) * 32768;
    return static_cast<int16_t>(x + std::copysign(0.5, x));
}
}  // namespace

void SoundChip::mix(uint64_t count, std::vector<int16_t>& out) {
    size_t at = out.size();
    out.resize(at + count);
    int16_t* o = out.data() + at;
    const float* fm_in = fm_out_.data();
    const float* speaker_in = speaker_out_.data();
    double dc_in = dc_in_, dc_out = dc_out_;  // kept in registers through the loop
    const double dc_coef = dc_coef_;
    for (uint64_t i = 0; i < count; ++i) {
        if (dc_in == 0 && dc_out == 0) {
            // The coupling at rest stays so while the FM chip is silent: the
            // speaker is heard alone (its sum with +0 is itself, or +0).
            uint64_t fm_silent = i;
            while (fm_silent + 8 <= count && plus_zeros(fm_in + fm_silent)) fm_silent += 8;
            while (fm_silent < count && fm_in[fm_silent] == 0) ++fm_silent;
            while (i < fm_silent) {
                if (i + 8 <= fm_silent && plus_zeros(speaker_in + i)) {
                    i += 8;  // the speaker silent too: zeros, as `out` holds
                    continue;
                }
                o[i] = to_sample(speaker_in[i] * SPEAKER_GAIN);
                ++i;
            }
            if (i == count) break;
        }
        float fm = fm_in[i], speaker = speaker_in[i];
        dc_out = fm - dc_in + dc_coef * dc_out;
        dc_in = fm;
        o[i] = to_sample(static_cast<float>(dc_out) * FM_GAIN + speaker * SPEAKER_GAIN);
    }
    dc_in_ = dc_in;
    dc_out_ = dc_out;
    fm_out_.erase(fm_out_.begin(), fm_out_.begin() + static_cast<long>(count));
    speaker_out_.erase(speaker_out_.begin(), speaker_out_.begin() + static_cast<long>(count));
    mixed_ += count;
}

void SoundChip::render(nanos t, std::vector<int16_t>& out) {
    fm_.generate(fm_samples_before(t), made_);
    add_fm(made_);
    mix_to(t, out);
}

void SoundChip::mix_to(nanos t, std::vector<int16_t>& out) {
    speaker_.render(t, speaker_out_);
    // Held back: the run may end within them, and then they fade out.
    size_t ready = std::min(fm_out_.size(), speaker_out_.size());
    mix(ready > FADE_SAMPLES ? ready - FADE_SAMPLES : 0, out);
}

void SoundChip::finish(nanos t, std::vector<int16_t>& out) {
    uint64_t total = samples_before(t, static_cast<uint64_t>(rate_));
    // Run both sources on past t, with nothing more written, until the filters
    // have settled every sample before it.
    uint64_t spare = Resampler::HALF_TAPS + SpeakerSynth::HALF_WIDTH + 2;
    fm_.generate(fm_samples_before(t) + spare * 2, made_);
    add_fm(made_);
    speaker_.render(t + static_cast<nanos>(spare * 1e9 / rate_), speaker_out_);
    uint64_t have = mixed_ + std::min(fm_out_.size(), speaker_out_.size());
    mix(std::min(have, total) - std::min(mixed_, total), out);
    // The card does not fall silent with the program: the last notes, the
    // reset's transient and the coupling's settling would stop with a step.
    size_t n = static_cast<size_t>(std::min<uint64_t>(FADE_SAMPLES, total));
    for (size_t i = 0; i < n; ++i) {
        int16_t& s = out[out.size() - n + i];
        double gain = 0.5 + 0.5 * std::cos(std::numbers::pi * double(i + 1) / double(n));
        s = static_cast<int16_t>(std::lround(s * gain));
    }
}

}  // namespace emu
