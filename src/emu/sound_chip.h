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

    // Output levels: full-scale fraction per unit of each source.
    static constexpr float FM_GAIN = 1.5f / 32768;
    static constexpr float SPEAKER_GAIN = 0.18f;

private:
    void fm_generate(uint64_t until);  // chip samples [fm_made_, until)
    void mix(uint64_t until, std::vector<int16_t>& out);

    int rate_;
    std::unique_ptr<FmCore> opl_;
    bool fm_used_ = false;
    uint8_t index_ = 0;
    uint64_t fm_made_ = 0;
    Resampler resampler_;
    std::vector<float> fm_out_, speaker_out_;  // rendered, not yet mixed
    SpeakerSynth speaker_;
    uint64_t mixed_ = 0;
    double dc_in_ = 0, dc_out_ = 0, dc_coef_;  // the card's output coupling
    std::vector<int16_t> chunk_;
    std::vector<float> fm_in_;
};

}  // namespace emu
