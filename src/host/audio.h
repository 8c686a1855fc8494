// The sound of the run, fanned out to whoever listens: the live sound card,
// the WAV writer, the video recorder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

constexpr int AUDIO_RATE = 48000;  // samples a second, mono, signed 16-bit

// Receives consecutive blocks of the run's sound, in emulated-time order,
// AUDIO_RATE samples per emulated second.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual void samples(const int16_t* data, size_t count) = 0;
};

}  // namespace host
