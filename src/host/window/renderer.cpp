#include "host/window/renderer.h"

#include <SDL2/SDL.h>
#include <glob.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// Whether the machine has a GPU to draw with: a DRM render node (Mesa's and
// most drivers) or NVIDIA's own device. Without one, SDL's OpenGL renderer is
// a software rasteriser, and just loading it costs tens of megabytes.
bool gpu_present() {
    glob_t found{};
    bool any = glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return any || access("/dev/nvidiactl", F_OK) == 0;
}

}  // namespace

SDL_Renderer* accelerated_renderer(SDL_Window* window, const std::string& driver) {
    // SDL 2 gives only X11 windows (and offscreen ones) a surface of their
    // own; on Wayland or KMS it would draw that through a renderer anyway.
    bool own_surface = driver == "x11" || driver == "offscreen";
    if (std::getenv("SDL_RENDER_DRIVER") || !own_surface) return SDL_CreateRenderer(window, -1, 0);
    if (!gpu_present()) return nullptr;
    SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    SDL_RendererInfo info{};
    if (!r || SDL_GetRendererInfo(r, &info) != 0 || !(info.flags & SDL_RENDERER_ACCELERATED)) {
        if (r) SDL_DestroyRenderer(r);
        return nullptr;
    }
    if (std::strncmp(info.name, "opengl", 6) == 0) {  // opengl, opengles2: whose?
        using GetString = const unsigned char* (*)(unsigned);
        auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const char* name = get ? reinterpret_cast<const char*>(get(0x1F01 /* GL_RENDERER */)) : nullptr;
        if (!name || std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") ||
            std::strstr(name, "Software") || std::strstr(name, "swrast")) {
            SDL_DestroyRenderer(r);
            return nullptr;
        }
    }
    return r;
}

}  // namespace host
