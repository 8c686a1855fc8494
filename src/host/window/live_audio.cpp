#include "host/window/live_audio.h"

#include <algorithm>
#include <cmath>

#include "host/window/quiet_stderr.h"

namespace host {

namespace {

constexpr double MAX_CORRECTION = 0.005;  // half a percent, far below hearing a pitch change
constexpr double GAIN = 2e-5;             // correction per queued sample off target
constexpr double SMOOTHING = 0.05;        // weight of each new queue reading

}  // namespace

void DriftStretch::process(const int16_t* in, size_t n, std::vector<int16_t>& out) {
    window_.insert(window_.end(), in, in + n);
    const size_t size = window_.size();
    size_t i = static_cast<size_t>(position_);
    for (; i + 2 < size; i = static_cast<size_t>(position_)) {
        const float f = static_cast<float>(position_ - static_cast<double>(i));
        const float x0 = window_[i - 1], x1 = window_[i], x2 = window_[i + 1], x3 = window_[i + 2];
        float y = x1 + 0.5f * f * (x2 - x0 + f * (2 * x0 - 5 * x1 + 4 * x2 - x3 + f * (3 * (x1 - x2) + x3 - x0)));
        out.push_back(static_cast<int16_t>(std::lround(std::clamp(y, -32768.0f, 32767.0f))));
        position_ += step_;
    }
    // Keep the sample before the next position and all after it.
    window_.erase(window_.begin(), window_.begin() + static_cast<ptrdiff_t>(i - 1));
    position_ -= static_cast<double>(i - 1);
}

std::unique_ptr<LiveAudio> LiveAudio::open(std::string& why) {
    SDL_AudioDeviceID dev = 0;
    {
        QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            SDL_AudioSpec want{}, have{};
            want.freq = shared::AUDIO_RATE;
            want.format = AUDIO_S16SYS;
            want.channels = 1;
            want.samples = DEVICE_SAMPLES;
            dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            // Without a device SDL's audio is left up: stopping it would wait
            // for its ALSA hotplug thread's next wake, a tenth of a second.
        }
    }
    if (dev == 0) {
        why = SDL_GetError();
        return nullptr;
    }
    return std::unique_ptr<LiveAudio>(new LiveAudio(dev));
}

LiveAudio::LiveAudio(SDL_AudioDeviceID device) : device_(device) {}

LiveAudio::~LiveAudio() {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void LiveAudio::samples(const int16_t* data, size_t count) {
    int queued = static_cast<int>(SDL_GetQueuedAudioSize(device_) / sizeof(int16_t));
    if (playing_) {
        fill_ += SMOOTHING * (queued - fill_);
        drift_.set_step(1 + std::clamp(GAIN * (fill_ - TARGET), -MAX_CORRECTION, MAX_CORRECTION));
    }
    pcm_.clear();
    drift_.process(data, count, pcm_);
    // A host that fell behind and caught up in a burst would pile up delay:
    // what comes beyond the limit is dropped.
    if (queued + static_cast<int>(pcm_.size()) > LIMIT) return;
    SDL_QueueAudio(device_, pcm_.data(), static_cast<Uint32>(pcm_.size() * sizeof(int16_t)));
    if (!playing_ && queued + static_cast<int>(pcm_.size()) >= TARGET) {
        playing_ = true;
        SDL_PauseAudioDevice(device_, 0);
    }
}

void LiveAudio::finish() {
    // Let the last blocks play, a moment at most.
    if (!playing_) SDL_PauseAudioDevice(device_, 0);
    for (int i = 0; i < 20 && SDL_GetQueuedAudioSize(device_) > 0; ++i) SDL_Delay(5);
}

}  // namespace host

extern "C" shared::AudioSink* korvand_open_live_audio(std::string* why) {
    auto card = host::LiveAudio::open(*why);
    // SDL frees what it keeps for a thread (its error text) only on threads
    // of its own, and this may be one of ours.
    SDL_TLSCleanup();
    return card.release();
}
