/*
 * Hooks Xlib's error callbacks so that losing the window or its connection leaves a reason in
 * `lost`, which window_lost() hands out. watch_x_connection() needs an existing window, since it
 * reads the X window id from SDL, and it does nothing when SDL uses another backend.
 */
#include "host/window/x11_watch.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

namespace host {

namespace {

const char* lost = nullptr;
Window window_id = 0;

int on_x_error(Display*, XErrorEvent* e) {
    if (e->resourceid == window_id && (e->error_code == BadWindow || e->error_code == BadDrawable))
        lost = "the window was destroyed from outside";
    return 0;
}

int on_connection_lost(Display*) {
    lost = "the window's connection to the display was closed";
    return 0;
}

void go_on(Display*, void*) {}  // Xlib's calls on the dead connection return from now on

}  // namespace

void watch_x_connection(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // RTLD_NOLOAD finds only a copy already in the process, the one SDL talks through; dlclose()
    // below gives back just this reference.
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!xlib) return;
    auto set_error = reinterpret_cast<XErrorHandler (*)(XErrorHandler)>(dlsym(xlib, "XSetErrorHandler"));
    auto set_io = reinterpret_cast<XIOErrorHandler (*)(XIOErrorHandler)>(dlsym(xlib, "XSetIOErrorHandler"));
    auto set_io_exit = reinterpret_cast<void (*)(Display*, XIOErrorExitHandler, void*)>(
        dlsym(xlib, "XSetIOErrorExitHandler"));
    // All three or none: without the exit handler, Xlib would still end the program after
    // on_connection_lost() returns.
    if (set_error && set_io && set_io_exit) {
        lost = nullptr;
        window_id = info.info.x11.window;
        set_error(on_x_error);
        set_io(on_connection_lost);
        set_io_exit(info.info.x11.display, go_on, nullptr);
    }
    dlclose(xlib);
}

const char* window_lost() { return lost; }

}  // namespace host
