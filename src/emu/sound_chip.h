// The PC's two sound makers as one mixed mono stream: the OPL2 at 388h/389h,
// synthesised by one of AdLib emulator cores, and the speaker, timer channel 2's
// square wave through the gate bits of port 61h. It watches the machine's port
// writes and renders the samples of emulated time up to a given moment.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "emu/fm_core.h"
#include "emu/machine.h"
#include "emu/resampler.h"

namespace emu {

// The speaker: a band-limited square wave, the cone's gentle low-pass.
class SpeakerSynth {
public:
    explicit SpeakerSynth(int rate);
    // Whether a write changes what the speaker plays: port 61h, PIT channel 2
    // and its mode; port_write ignores the others.
    static bool hears(uint16_t port, uint8_t value) {
        return port == 0x61 || port == 0x42 || (port == 0x43 && (value >> 6) == 2);
    }
    void port_write(nanos t, uint16_t port, uint8_t value);
    // Appends the samples the edges before emulated time `t` have settled:
    // everything up to HALF_WIDTH samples short of t.
    void render(nanos t, std::vector<float>& out);
    static constexpr int HALF_WIDTH = 12;  // output samples each side of an edge

private:
    float level() const;    // the speaker's unfiltered level: -1, 0 or +1
    void advance(nanos t);  // the square wave's edges before t
    void edge(double position);  // the level changed at this output sample position
    double position_of_clock(uint64_t clock) const { return double(clock) * rate_ / PIT_HZ; }

    int rate_;
    std::vector<float> blep_;     // the band-limited unit step, BLEP_STEPS points a sample
    std::vector<float> pending_;  // samples from base_ on: the level plus edge residuals
    uint64_t base_ = 0;
    float current_ = 0;  // the level the pending tail holds

    // Port 61h bits 0 (channel 2 gate) and 1 (speaker data), and timer channel 2
    // in mode 3: high for the first half of each count, low for the second.
    uint8_t port61_ = 0;
    uint8_t access_ = 3;
    bool low_next_ = true;
    uint8_t low_ = 0;
    uint32_t divisor_ = 65536, next_divisor_ = 65536;
    bool counting_ = false;  // a mode word stops the counter until its count comes
    bool high_ = true;       // the counter's output
    uint64_t next_edge_ = 0;  // PIT clock of the next output change while counting

    // The cone: two one-pole low-passes and a DC-blocking high-pass.
    double lp1_ = 0, lp2_ = 0, hp_in_ = 0, hp_out_ = 0;
    double lp_coef_, hp_coef_;
};

// What the FM half made for the mix: `silence` samples of a chip still
// untouched, then `samples`, at the chip's own rate.
struct FmBlock {
    uint64_t silence = 0;
    std::vector<int16_t> samples;
};

// The OPL2's register file at 388h/389h and its core, making the chip's own
// samples, each data write in effect from the sample it falls in.
class FmChip {
public:
    explicit FmChip(OplCore core);
    void port_write(nanos t, uint16_t port, uint8_t value, FmBlock& out);  // other ports: ignored
    // Appends the chip's samples from the last call up to `until` (a count
    // from the start).
    void generate(uint64_t until, FmBlock& out);

private:
    std::unique_ptr<FmCore> opl_;
    bool used_ = false;
    uint8_t index_ = 0;
    uint64_t made_ = 0;
};

class SoundChip : public Observer {
public:
    SoundChip(OplCore core, int rate);
    ~SoundChip() override;

    void port_write(nanos t, uint16_t port, uint8_t value) override;
    // Appends the mixed samples from the last call up to emulated time `t`, as
    // far as the filters' look-ahead allows, less the last FADE_SAMPLES;
    // sample n is the sound at n / rate.
    void render(nanos t, std::vector<int16_t>& out);
    // Appends the rest, up to exactly `t`, its last FADE_SAMPLES fading to
    // silence: the run has ended, nothing more will be written to the ports.
    void finish(nanos t, std::vector<int16_t>& out);
    static constexpr size_t FADE_SAMPLES = 480;  // 10 ms at 48 kHz
    uint64_t samples_rendered() const { return mixed_; }

    // The same work on two threads: one runs fm() alone, giving it the FM
    // port writes and making its samples up to fm_samples_before(t); the
    // other adds them, gives the speaker its port writes and mixes up to t.
    FmChip& fm() { return fm_; }
    static uint64_t fm_samples_before(nanos t);
    void add_fm(FmBlock& block);  // takes the block's samples, leaves it empty
    void mix_to(nanos t, std::vector<int16_t>& out);  // render, with the FM samples added

    // Output levels: full-scale fraction per unit of each source.
    static constexpr float FM_GAIN = 1.5f / 32768;
    static constexpr float SPEAKER_GAIN = 0.18f;

private:
    void mix(uint64_t until, std::vector<int16_t>& out);

    int rate_;
    alignas(64) FmChip fm_;  // a cache line of its own: with two threads, one uses it, one the rest
    alignas(64) FmBlock made_;  // by fm_ on this thread, not yet resampled
    Resampler resampler_;
    std::vector<float> fm_out_, speaker_out_;  // rendered, not yet mixed
    SpeakerSynth speaker_;
    uint64_t mixed_ = 0;
    double dc_in_ = 0, dc_out_ = 0, dc_coef_;  // the card's output coupling
    std::vector<float> fm_in_;
};

}  // namespace emu
