// Parts of the program that pull in large libraries (FFmpeg for the video
// recorder, SDL2 for the window and live sound) live in modules beside the
// program, loaded by the runs that use them: linking those libraries into
// every run would cost each start milliseconds and megabytes.
#pragma once

#include <string>

namespace host {

// The entry point `name` of the module `file` (say "korvand2-sdl.so"), looked
// for beside the program, then where the build made it (`built_at`). The
// module is loaded on first use and kept for the rest of the process; the
// modules take the host's code from the program that loads them. Null when it
// cannot be loaded, with the reason in `why`.
void* module_entry(const char* file, const char* built_at, const char* name, std::string& why);

}  // namespace host
