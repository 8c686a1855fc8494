// The sound of the run, fanned out to whoever listens: the live sound card,
// the WAV writer, the video recorder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "emu/sound_chip.h"
#include "shared/output.h"

namespace shared {

constexpr int AUDIO_RATE = 48000;  // samples a second, mono, signed 16-bit

// Receives consecutive blocks of the run's sound, in emulated-time order,
// AUDIO_RATE samples per emulated second. Sample n of the run is the sound at
// emulated time n / AUDIO_RATE; the blocks lag emulated time by about 10 ms
// (the fade-out held back, SoundChip::FADE_SAMPLES), and when the run ends the
// last block brings them to its end, fading to silence.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual void samples(const int16_t* data, size_t count) = 0;
    // The run's sound is complete. Throws FileError.
    virtual void finish() {}
    // The run's clock stops (the program is suspended) or goes on again.
    virtual void hold(bool /*held*/) {}
};

// Renders the PC's sound at every vertical retrace and hands each block to
// every sink. Add it to the machine before the outputs that are also sinks, so
// that at each retrace and at the end they already have the sound up to then.
class Audio : public Output {
public:
    explicit Audio(emu::OplCore core) : core_(core) {}
    void add_sink(AudioSink* sink) { sinks_.push_back(sink); }

    void port_write(emu::nanos t, uint16_t port, uint8_t value) override {
        chip().port_write(t, port, value);
    }
    void retrace(emu::nanos t, emu::Machine&) override;
    void clock_held(bool held) override {
        for (AudioSink* s : sinks_) s->hold(held);
    }
    // Renders up to the end of the run, then finishes every sink.
    void finish(emu::Machine& m) override;

private:
    void hand_out();
    // Made when first used (a port write or the first retrace): its filters
    // take milliseconds to compute, which the program's first lines do not
    // wait for.
    emu::SoundChip& chip() {
        if (!chip_) chip_.emplace(core_, AUDIO_RATE);
        return *chip_;
    }
    emu::OplCore core_;
    std::optional<emu::SoundChip> chip_;
    std::vector<AudioSink*> sinks_;
    std::vector<int16_t> block_;
};

}  // namespace shared
