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

}  // namespace host
