// The PC's sound as samples: the FM cores after a note-on, the speaker's
// band-limited square wave, and the resampler between the two rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <tuple>
#include <vector>

#include "emu/resampler.h"
#include "emu/sound_chip.h"

namespace {

constexpr int RATE = 48000;
constexpr emu::nanos MS = 1'000'000;

// Power spectrum of a Hann-windowed block whose size is a power of two.
std::vector<double> power_spectrum(const std::vector<float>& x) {
    size_t n = x.size();
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i)
        a[i] = x[i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n)));
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        std::complex<double> w = std::polar(1.0, -2 * std::numbers::pi / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> v = 1;
            for (size_t k = 0; k < len / 2; ++k, v *= w) {
                auto u = a[i + k], t = a[i + k + len / 2] * v;
                a[i + k] = u + t;
                a[i + k + len / 2] = u - t;
            }
        }
    }
    std::vector<double> p(n / 2);
    for (size_t i = 0; i < n / 2; ++i) p[i] = std::norm(a[i]);
    return p;
}

double band(const std::vector<double>& p, double rate, double lo, double hi) {
    double bin = rate / (2.0 * double(p.size())), sum = 0;
    for (size_t i = 0; i < p.size(); ++i)
        if (double(i) * bin >= lo && double(i) * bin < hi) sum += p[i];
    return sum;
}

double rms(const std::vector<int16_t>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from)) / 32768;
}

void opl(emu::SoundChip& chip, emu::nanos t, uint8_t reg, uint8_t value) {
    chip.port_write(t, 0x388, reg);
    chip.port_write(t + 7'000, 0x389, value);
}

TEST(SoundChip, EveryFmCoreSoundsFromItsNoteOn) {
    for (emu::OplCore core : {emu::OplCore::nuked, emu::OplCore::mame, emu::OplCore::woody}) {
        SCOPED_TRACE(static_cast<int>(core));
        emu::SoundChip chip(core, RATE);
        std::vector<int16_t> out;
        // The song's instrument on channel 0, then F-number 343 in block 4.
        const uint8_t regs[] = {0x01, 0x20, 0x23, 0x60, 0x63, 0x80, 0x83, 0xE0, 0xE3, 0xC0, 0x40, 0x43};
        const uint8_t vals[] = {0x20, 0x21, 0x22, 0xFF, 0xFF, 0x0F, 0x0F, 0x02, 0x01, 0x01, 0x02, 0x02};
        emu::nanos t = 1 * MS;
        for (size_t i = 0; i < sizeof regs; ++i, t += 43'000) opl(chip, t, regs[i], vals[i]);
        chip.render(50 * MS, out);
        opl(chip, 50 * MS, 0xA0, 0x57);
        opl(chip, 50 * MS + 43'000, 0xB0, 0x31);
        chip.finish(300 * MS, out);
        ASSERT_EQ(out.size(), 300u * RATE / 1000);
        size_t on = 50 * RATE / 1000;
        EXPECT_LT(rms(out, 0, on - 48), 1e-5) << "silent before the key";
        EXPECT_GT(rms(out, on + 96, on + 2400), 0.05);  // within 2 ms of the write
        EXPECT_GT(rms(out, out.size() - 4800, out.size()), 0.05);  // and held
        // The modulator at 343 × 49716 / 2^16 Hz, the carrier an octave above.
        std::vector<float> tail(out.end() - 8192, out.end());
        std::vector<double> p = power_spectrum(tail);
        double f0 = 343.0 * emu::OPL_RATE / 65536;
        double total = band(p, RATE, 0, RATE / 2.0);
        EXPECT_GT(band(p, RATE, f0 - 15, f0 + 15) + band(p, RATE, 2 * f0 - 15, 2 * f0 + 15), 0.3 * total);
    }
}

TEST(SoundChip, RunEndsFadingToSilenceWhateverWasSounding) {
    // A held FM note (its waveforms never go negative, so the coupling is far
    // from rest) and the speaker's tone, both still on when the run ends.
    std::vector<int16_t> whole, blocks;
    for (std::vector<int16_t>* out : {&whole, &blocks}) {
        emu::SoundChip chip(emu::OplCore::nuked, RATE);
        const uint8_t regs[] = {0x20, 0x23, 0x60, 0x63, 0xE0, 0xE3, 0x01, 0xA0, 0xB0};
        const uint8_t vals[] = {0x21, 0x22, 0xFF, 0xFF, 0x02, 0x01, 0x20, 0x57, 0x31};
        emu::nanos t = 1 * MS;
        for (size_t i = 0; i < sizeof regs; ++i, t += 43'000) opl(chip, t, regs[i], vals[i]);
        chip.port_write(t, 0x61, 0x03);
        chip.port_write(t, 0x43, 0xB6);
        chip.port_write(t, 0x42, 0xCB);
        chip.port_write(t, 0x42, 0x06);
        // Blocks at each retrace, or none before the end: the same samples.
        if (out == &blocks)
            for (emu::nanos r = 14'268'000; r < 200 * MS; r += 14'268'000) chip.render(r, *out);
        chip.finish(200 * MS, *out);
    }
    ASSERT_EQ(whole.size(), 200u * RATE / 1000);
    EXPECT_EQ(blocks, whole);
    size_t fade = emu::SoundChip::FADE_SAMPLES, n = whole.size();
    EXPECT_GT(rms(whole, n - 3 * fade, n - fade), 0.05) << "sounding up to the fade";
    EXPECT_EQ(whole.back(), 0);
    EXPECT_LT(rms(whole, n - fade / 8, n), rms(whole, n - 3 * fade, n - fade) / 30);
}

TEST(SoundChip, UntouchedChipAndSpeakerAreSilentToTheLastSample) {
    emu::SoundChip chip(emu::OplCore::nuked, RATE);
    std::vector<int16_t> out;
    chip.render(500 * MS, out);
    chip.finish(1000 * MS + 1, out);  // sample n is the sound at n / rate: 48001 before this
    ASSERT_EQ(out.size(), 48001u);
    for (int16_t s : out) ASSERT_EQ(s, 0);
}

// The speaker at 1193182 / 560 = 2130.7 Hz for one second.
std::vector<float> speaker_tone(uint16_t divisor) {
    emu::SpeakerSynth speaker(RATE);
    speaker.port_write(0, 0x61, 0x03);
    speaker.port_write(1'000, 0x43, 0xB6);
    speaker.port_write(2'000, 0x42, divisor & 0xFF);
    speaker.port_write(3'000, 0x42, divisor >> 8);
    std::vector<float> out;
    speaker.render(1200 * MS, out);
    return std::vector<float>(out.begin() + 9600, out.begin() + 9600 + 32768);
}

TEST(SoundChip, SpeakerSquareWaveIsBandLimited) {
    std::vector<double> p = power_spectrum(speaker_tone(560));
    double f = 1193182.0 / 560;
    double fundamental = band(p, RATE, f - 30, f + 30);
    // A square wave has only odd harmonics; everything between them below
    // 12 kHz would be a harmonic above 24 kHz folded back.
    double between = 0;
    for (int k = 1; (k + 1) * f < 12000; k += 2) between += band(p, RATE, k * f + 60, (k + 2) * f - 60);
    between += band(p, RATE, 60, f - 60);
    EXPECT_LT(10 * std::log10(between / fundamental), -60);
    // The third harmonic is there, a square wave's third less the cone's roll-off.
    double third = band(p, RATE, 3 * f - 30, 3 * f + 30);
    EXPECT_GT(10 * std::log10(third / fundamental), -20);
    EXPECT_LT(10 * std::log10(third / fundamental), -10);
}

TEST(SoundChip, SpeakerFollowsGateBitsAndDivisor) {
    emu::SpeakerSynth speaker(RATE);
    std::vector<float> out;
    auto loudness = [&](emu::nanos until) {
        size_t from = out.size();
        speaker.render(until, out);
        double s = 0;
        for (size_t i = from + 2400; i < out.size(); ++i) s += out[i] * out[i];  // past the switch
        return std::sqrt(s / double(out.size() - from - 2400));
    };
    speaker.port_write(0, 0x43, 0xB6);
    speaker.port_write(1'000, 0x42, 0xCB);  // 1739: 686 Hz
    speaker.port_write(2'000, 0x42, 0x06);
    EXPECT_LT(loudness(100 * MS), 1e-3) << "gate and data off";
    speaker.port_write(100 * MS, 0x61, 0x02);
    EXPECT_LT(loudness(200 * MS), 1e-3) << "data on, counter not gated: a steady level";
    speaker.port_write(200 * MS, 0x61, 0x03);
    EXPECT_GT(loudness(300 * MS), 0.5) << "both on";
    speaker.port_write(300 * MS, 0x61, 0x00);
    EXPECT_LT(loudness(400 * MS), 1e-3) << "off again";
}

TEST(Resampler, ChipRateToOutputRateKeepsTheBandAndDropsWhatCannotBeShown) {
    struct Case {
        double hz, gain_min, gain_max;
    } cases[] = {{440, 0.99, 1.01}, {10000, 0.99, 1.01}, {19000, 0.97, 1.01}, {24600, 0, 0.01}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        emu::Resampler r(double(emu::OPL_RATE) / RATE);
        std::vector<float> in(emu::OPL_RATE), out;
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<float>(std::sin(2 * std::numbers::pi * c.hz * double(i) / emu::OPL_RATE));
        r.push(in.data(), in.size());
        r.pull(out);
        EXPECT_NEAR(double(out.size()), RATE - emu::Resampler::HALF_TAPS, 20);
        double peak = 0;
        for (size_t i = 1000; i < out.size() - 1000; ++i) peak = std::max(peak, std::abs(double(out[i])));
        EXPECT_GE(peak, c.gain_min);
        EXPECT_LE(peak, c.gain_max);
        // In time with the input: output k is input position k × step.
        if (c.hz < 15000) {
            size_t k = 20000;
            double expected = std::sin(2 * std::numbers::pi * c.hz * double(k) / RATE);
            EXPECT_NEAR(out[k], expected, 0.02);
        }
    }
}

TEST(Resampler, EachPointIsTheFilterAtItsPositionWhateverPiecesTheInputCameIn) {
    // Noise through the resampler in one piece and in pieces of every size
    // (points made four at a time or one by one): the same bits. Each point
    // is the windowed sinc centred on its position k × step, summed in double.
    const double step = double(emu::OPL_RATE) / RATE, cutoff = 0.88 * RATE / emu::OPL_RATE;
    constexpr int HALF = emu::Resampler::HALF_TAPS;
    std::vector<float> in(5000);
    uint32_t seed = 7;
    for (float& x : in) x = static_cast<float>(static_cast<int16_t>((seed = seed * 1103515245 + 12345) >> 16));
    auto run = [&](size_t piece) {
        emu::Resampler r(step);
        std::vector<float> out;
        for (size_t at = 0; at < in.size(); at += piece) {
            r.push(in.data() + at, std::min(piece, in.size() - at));
            r.pull(out);
        }
        return out;
    };
    std::vector<float> whole = run(in.size());
    ASSERT_GT(whole.size(), 4000u);
    for (size_t piece : {1, 2, 3, 5, 6, 7, 29, 1024}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(run(piece), whole);
    }
    for (size_t k = HALF; k < whole.size(); k += 37) {
        SCOPED_TRACE(k);
        double pos = double(k) * step, sum = 0, weight = 0;
        for (int64_t j = static_cast<int64_t>(std::floor(pos)) - HALF + 1; j <= static_cast<int64_t>(pos) + HALF; ++j) {
            double w = emu::windowed_sinc(double(j) - pos, cutoff, HALF);
            weight += w;
            sum += w * in[static_cast<size_t>(j)];
        }
        EXPECT_NEAR(whole[k], sum / weight, 32768 * 2e-5);
    }
}

}  // namespace

TEST(Resampler, SoundAfterLongSilenceComesOutInPlaceAndSilenceIsExactZero) {
    // Silence is passed over without filtering: the sound after it must land
    // where the filter puts it, however the silence came (pushed as zeros or
    // as silence, in one piece or many, pulled between or not), and with
    // steps that the silence's own stepping takes in its different ways:
    // the card's, whole units of a double's grid, a sum rounding at every
    // step past 2, a step of one, and below one.
    constexpr size_t ONSET = 200'003;  // input index of the burst
    for (double step : {double(emu::OPL_RATE) / RATE, 1.5, 1.999999999, 1 + 0x1p-40, 1.0, 0.987654321}) {
        SCOPED_TRACE(step);
        std::vector<float> burst(300);
        for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<float>(std::cos(double(i) * 0.3));
        auto run = [&](size_t chunk, bool as_silence, bool pull_between, float quiet = 0.0f) {
            emu::Resampler r(step);
            std::vector<float> out, zeros(chunk, quiet);
            for (size_t at = 0; at < ONSET;) {
                size_t n = std::min(chunk, ONSET - at);
                if (as_silence)
                    r.push_silence(n);
                else
                    r.push(zeros.data(), n);
                at += n;
                if (pull_between) r.pull(out);
            }
            r.push(burst.data(), burst.size());
            std::vector<float> after(50'000, 0.0f);
            r.push(after.data(), after.size());
            r.pull(out);
            return out;
        };
        std::vector<float> reference = run(ONSET, false, false);
        for (auto [chunk, as_silence, pull_between] :
             {std::tuple{ONSET, true, false}, {1024, false, true}, {1024, true, true}, {7, true, true}}) {
            SCOPED_TRACE(chunk);
            EXPECT_EQ(run(chunk, as_silence, pull_between), reference);
        }
        // Output k sits at input k × step, its window HALF_TAPS each side: the
        // burst's first and last output are where the window meets it.
        size_t first = reference.size(), last = 0;
        for (size_t k = 0; k < reference.size(); ++k)
            if (reference[k] != 0 || std::signbit(reference[k])) {
                first = std::min(first, k);
                last = k;
            }
        const double half = emu::Resampler::HALF_TAPS;
        EXPECT_NEAR(double(first), (double(ONSET) - half) / step, 1.0);
        EXPECT_NEAR(double(last), (double(ONSET + burst.size() - 1) + half - 1) / step, 1.0);
        // The same with the silence a whisper too faint to change a float sum of
        // the burst: filtered all the way, the burst comes out the same to the bit.
        std::vector<float> filtered = run(ONSET, false, false, 1e-30f);
        ASSERT_EQ(filtered.size(), reference.size());
        for (size_t k = first; k <= last; ++k) ASSERT_EQ(filtered[k], reference[k]) << k;
        // The burst passes through the filter: in its middle, output k is the
        // input's wave at k × step.
        for (size_t k = first + 100; k < last - 100; k += 7)
            EXPECT_NEAR(reference[k], std::cos((double(k) * step - double(ONSET)) * 0.3), 0.02) << k;
    }
}
