// Whether the window draws through SDL's accelerated renderer (the GPU's) or
// on the CPU into its own surface.
#pragma once

#include <string>

struct SDL_Window;
struct SDL_Renderer;

namespace host {

// SDL's renderer where a GPU makes it worth its cost, or where the window has
// no surface of its own; else null. A renderer asked for by name
// (SDL_RENDER_DRIVER) is used as asked. `driver` is SDL's video driver.
SDL_Renderer* accelerated_renderer(SDL_Window* window, const std::string& driver);

}  // namespace host
