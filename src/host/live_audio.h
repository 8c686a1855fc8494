// Live sound through SDL's audio (and nothing else of SDL): the run's blocks
// queued to the sound card, held at a short, steady latency.
#pragma once

#include <SDL2/SDL.h>

#include <memory>
#include <vector>

#include "host/audio.h"
#include "pc/resampler.h"

namespace host {

class LiveAudio : public AudioSink {
public:
    // Opens the default output device; when there is none, says so in one line
    // on standard error and returns null: the run goes on silent.
    static std::unique_ptr<LiveAudio> open();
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
    emu::Resampler drift_;
    double fill_ = TARGET;  // smoothed queue level
    bool playing_ = false;
    std::vector<float> in_, out_;
    std::vector<int16_t> pcm_;
};

}  // namespace host
