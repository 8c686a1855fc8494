// The window view and live sound, which use SDL2: they live in the module
// korvand2-sdl.so, loaded only by the runs that open one of them.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "shared/audio.h"
#include "shared/output.h"

namespace host {

// The window view (see window/view.h); throws std::runtime_error, one line,
// when it cannot be opened.
std::unique_ptr<shared::Output> open_window_view(std::FILE* out = stdout);

// Live sound on the default output device (see window/live_audio.h); null
// when there is none, with the reason in `why`.
std::unique_ptr<shared::AudioSink> open_live_audio(std::string& why);

}  // namespace host
