// The sound of the run, fanned out to whoever listens: the live sound card,
// the WAV writer, the video recorder.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "emu/sound_chip.h"
#include "shared/output.h"

namespace shared {

constexpr int AUDIO_RATE = 48000;  // samples a second, mono, signed 16-bit

// Receives consecutive blocks of the run's sound, in emulated-time order,
// AUDIO_RATE samples per emulated second. Sample n of the run is the sound at
// emulated time n / AUDIO_RATE; the blocks lag emulated time by about 10 ms
// (the fade-out held back, SoundChip::FADE_SAMPLES), Audio::LAG retraces more
// when the sound is made on a thread of its own, and when the run ends the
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
//
// `threaded` (for file runs, whose sinks need not hear at once): from the
// program's first FM write on, the FM chip's core makes each retrace's samples
// on a thread of its own while the machine runs on, and LAG retraces later
// they are resampled, mixed with the speaker and handed to the sinks. The
// samples are the same.
class Audio : public Output {
public:
    explicit Audio(emu::OplCore core, bool threaded = false);
    // Retraces the thread may be behind: enough that the machine seldom waits
    // for it, and the thread seldom for the machine. Whichever waits, waits
    // for several retraces' worth: a wake-up costs more than a retrace's sound.
    static constexpr size_t LAG = 16;
    static constexpr size_t WAKE_AFTER = 4;
    ~Audio() override;
    void add_sink(AudioSink* sink) { sinks_.push_back(sink); }

    void port_write(emu::nanos t, uint16_t port, uint8_t value) override;
    void retrace(emu::nanos t, emu::Machine&) override;
    void clock_held(bool held) override {
        for (AudioSink* s : sinks_) s->hold(held);
    }
    // Renders up to the end of the run, then finishes every sink.
    void finish(emu::Machine& m) override;

private:
    struct Write {
        emu::nanos t;
        uint16_t port;
        uint8_t value;
    };
    // A retrace's sound: the FM port writes since the last one, for the
    // thread, and what it made of them; the speaker's, for the mix.
    struct Batch {
        std::vector<Write> fm_writes, speaker_writes;
        emu::nanos until;
        emu::FmBlock fm;
        bool done = false;
    };
    void hand_out(std::vector<int16_t>& block);
    // Until the program first writes to the FM chip its core has nothing to
    // make: the machine's thread makes the sound itself, without a hand-over.
    bool on_thread() const { return worker_.joinable() && fm_heard_; }
    void work();
    void hand_out_oldest();  // waits for it

    // Made when first used (a port write or the first retrace): its filters
    // take milliseconds to compute, which the program's first lines do not
    // wait for. The thread uses only its FM chip (and makes it, if the
    // program's first sound is an FM write); the machine's thread mixes the
    // batches it has done.
    emu::SoundChip& chip() {
        if (!chip_) chip_.emplace(core_, AUDIO_RATE);
        return *chip_;
    }
    emu::OplCore core_;
    std::optional<emu::SoundChip> chip_;
    std::vector<AudioSink*> sinks_;
    std::vector<int16_t> block_;

    std::thread worker_;
    bool fm_heard_ = false;
    std::vector<Write> fm_writes_, speaker_writes_;  // since the last retrace
    std::deque<Batch> batches_;   // oldest first; the thread takes them in turn
    size_t next_ = 0;             // the first batch of batches_ not taken
    size_t done_ = 0;             // the batches of batches_ done, the first ones
    bool flushing_ = false;       // the run has ended: no batch waits for company
    bool closing_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace shared
