/*
 * Opens the window view and live sound through functions looked up by name in the SDL module, and
 * runs LaterAudio, which opens a card on its own thread while samples arrive. That thread writes
 * card_ and reason_ and then sets opened_; the other methods touch card_ only after seeing that
 * flag through ready(), or after joining the thread.
 */
#include "host/sdl_module.h"

#include <stdexcept>
#include <string>

#include "host/module.h"

namespace host {

namespace {

void* sdl_entry(const char* name, std::string& why) {
    return module_entry("korvand2-sdl.so", KORVAND_SDL_MODULE, name, why);
}

}  // namespace

std::unique_ptr<shared::Output> open_window_view(std::FILE* out) {
    std::string why;
    auto open = reinterpret_cast<shared::Output* (*)(std::FILE*)>(sdl_entry("korvand_open_window", why));
    if (!open) throw std::runtime_error("cannot open the window: SDL cannot be loaded (" + why + ")");
    return std::unique_ptr<shared::Output>(open(out));
}

std::unique_ptr<shared::AudioSink> open_live_audio(std::string& why) {
    std::string load_error;
    auto open = reinterpret_cast<shared::AudioSink* (*)(std::string*)>(sdl_entry("korvand_open_live_audio", load_error));
    if (!open) {
        why = "SDL cannot be loaded: " + load_error;
        return nullptr;
    }
    return std::unique_ptr<shared::AudioSink>(open(&why));
}

LaterAudio::~LaterAudio() {
    if (thread_.joinable()) thread_.join();
    // Copied after the join, so why_ is never written from the opening thread.
    if (opened_ && !card_) why_ = reason_;
}

void LaterAudio::samples(const int16_t* data, size_t count) {
    // The first block comes at the first retrace, after the first lines.
    if (!thread_.joinable() && !handed_over_)
        thread_ = std::thread([this] {
            card_ = open_(reason_);
            opened_.store(true, std::memory_order_release);
        });
    if (!ready()) {
        held_back_.insert(held_back_.end(), data, data + count);
        if (held_back_.size() > HELD_BACK) held_back_.erase(held_back_.begin(), held_back_.end() - HELD_BACK);
        return;
    }
    if (card_) card_->samples(data, count);
}

void LaterAudio::hold(bool held) {
    held_ = held;
    if (ready() && card_) card_->hold(held);
}

void LaterAudio::finish() {
    if (!thread_.joinable()) return;  // no sound came, nothing to play
    // Once joined, the opening has ended and ready() hands over what was held back, so a sound
    // shorter than the opening is still played.
    thread_.join();
    if (ready() && card_) card_->finish();
}

bool LaterAudio::ready() {
    if (handed_over_) return true;
    if (!opened_.load(std::memory_order_acquire)) return false;
    handed_over_ = true;
    // The hold goes first, so that a paused card does not start on the held-back samples.
    if (card_ && held_) card_->hold(true);
    if (card_ && !held_back_.empty()) card_->samples(held_back_.data(), held_back_.size());
    held_back_ = {};
    return true;
}

std::unique_ptr<shared::AudioSink> open_live_audio_later(std::string& why) {
    return std::make_unique<LaterAudio>(open_live_audio, why);
}

}  // namespace host
