// The window view and live sound, which use SDL2: they live in the module
// korvand2-sdl.so, loaded only by the runs that open one of them.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shared/audio.h"
#include "shared/output.h"

namespace host {

// The window view (see window/view.h); throws std::runtime_error, one line,
// when it cannot be opened.
std::unique_ptr<shared::Output> open_window_view(std::FILE* out = stdout);

// Live sound on the default output device (see window/live_audio.h); null
// when there is none, with the reason in `why`.
std::unique_ptr<shared::AudioSink> open_live_audio(std::string& why);

// The same, the module loaded and the device opened on a thread of its own
// from the first sound on (the first retrace), so that the program's first
// lines do not wait for SDL's libraries. The sound until then is held back
// (its latest moments) and played once the device is open; a run without one
// goes on silent, and `why` has the reason once the sink is gone.
std::unique_ptr<shared::AudioSink> open_live_audio_later(std::string& why);

// That sink, over a function that opens the card (or returns null and why not).
class LaterAudio : public shared::AudioSink {
public:
    using Open = std::unique_ptr<shared::AudioSink> (*)(std::string& why);
    LaterAudio(Open open, std::string& why) : open_(open), why_(why) {}
    ~LaterAudio() override;
    void samples(const int16_t* data, size_t count) override;
    void hold(bool held) override;
    void finish() override;

    // The latest samples kept while the card opens: a retrace or two, as long
    // as SDL takes to load; older ones would only be played late.
    static constexpr size_t HELD_BACK = shared::AUDIO_RATE / 20;

private:
    // Whether the card is open (or known to be missing); the first time, it
    // is given what came meanwhile.
    bool ready();

    Open open_;
    std::string& why_;
    std::string reason_;  // the opening thread's
    std::unique_ptr<shared::AudioSink> card_;
    std::atomic<bool> opened_{false};
    std::vector<int16_t> held_back_;
    bool held_ = false, handed_over_ = false;
    std::thread thread_;
};

}  // namespace host
