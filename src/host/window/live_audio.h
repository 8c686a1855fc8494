// Live sound through SDL's audio (and nothing else of SDL): the run's blocks
// queued to the sound card, held at a short, steady latency.
#pragma once

#include <SDL2/SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "shared/audio.h"

namespace host {

// Plays a stream a fraction of a percent faster or slower: each output sample
// is read `step` input samples after the last, between input samples by cubic
// (Catmull-Rom) interpolation. For steps this near 1 that is as clean as a
// long filter (the error stays far below hearing) at a tenth of the work.
class DriftStretch {
public:
    void set_step(double step) { step_ = step; }
    // Appends the output the input so far allows: output sample k is input
    // position k × step (at step 1, the input itself), each needing the two
    // input samples after it.
    void process(const int16_t* in, size_t n, std::vector<int16_t>& out);

private:
    double step_ = 1;
    double position_ = 1;              // of the next output sample, in window_
    std::vector<float> window_ = {0};  // the input from one sample before position_ on
};

class LiveAudio : public shared::AudioSink {
public:
    // Opens the default output device; when there is none, says so in one line
    // on standard error and returns null: the run goes on silent.
    static std::unique_ptr<LiveAudio> open(std::string& why);
    ~LiveAudio() override;

    void samples(const int16_t* data, size_t count) override;
    void finish() override;
    void hold(bool held) override { SDL_PauseAudioDevice(device_, held || !playing_); }

    // The queue the card plays from is kept near TARGET samples: the emulated
    // PC follows the wall clock, the card its own crystal, and a fraction of a
    // percent of resampling takes up the difference.
    static constexpr int DEVICE_SAMPLES = 480;  // the card's own buffer, 10 ms
    static constexpr int TARGET = 1200;         // 25 ms queued
    static constexpr int LIMIT = 2 * TARGET;    // beyond this blocks are dropped

private:
    explicit LiveAudio(SDL_AudioDeviceID device);
    SDL_AudioDeviceID device_;
    DriftStretch drift_;
    double fill_ = TARGET;  // smoothed queue level
    bool playing_ = false;
    std::vector<int16_t> pcm_;
};

}  // namespace host
