#include "host/window/view.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "host/window/quiet_stderr.h"
#include "shared/render.h"
#include "host/signals.h"

namespace host {

namespace {

constexpr int64_t MIN_DRAW_GAP_NS = 5'000'000;  // retraces closer than this come in a catch-up burst

// The DOS scan code of a key that has no character: DOS gives 0 and then it.
uint8_t extended_scan(SDL_Keycode k) {
    using namespace shared;
    if (k >= SDLK_F1 && k <= SDLK_F10) return static_cast<uint8_t>(SCAN_F1 + (k - SDLK_F1));
    switch (k) {
        case SDLK_F11: return SCAN_F11;
        case SDLK_F12: return SCAN_F12;
        case SDLK_UP: return SCAN_UP;
        case SDLK_DOWN: return SCAN_DOWN;
        case SDLK_LEFT: return SCAN_LEFT;
        case SDLK_RIGHT: return SCAN_RIGHT;
        case SDLK_HOME: return SCAN_HOME;
        case SDLK_END: return SCAN_END;
        case SDLK_PAGEUP: return SCAN_PGUP;
        case SDLK_PAGEDOWN: return SCAN_PGDN;
        case SDLK_INSERT: return SCAN_INSERT;
        case SDLK_DELETE: return SCAN_DELETE;
        default: return 0;
    }
}

// The byte of a key that types a control character (text input brings the rest).
uint8_t control_byte(SDL_Keycode k) {
    switch (k) {
        case SDLK_ESCAPE: return 27;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return 13;
        case SDLK_BACKSPACE: return 8;
        case SDLK_TAB: return 9;
        default: return 0;
    }
}

// SIGTSTP (Ctrl-Z where the program was started): the next retrace suspends
// the run, on the program's thread, which holds the emulated PC's clock.
std::atomic<bool> suspend_requested{false};

void request_suspend() { suspend_requested.store(true); }

// Xlib's own handlers of a lost connection or a destroyed window print their
// complaint and exit the program on the spot, its files unfinished. Ours
// only note it: the next retrace ends the run in order with one line.
const char* window_lost = nullptr;
Window window_id = 0;

int on_x_error(Display*, XErrorEvent* e) {
    if (e->resourceid == window_id && (e->error_code == BadWindow || e->error_code == BadDrawable))
        window_lost = "the window was destroyed from outside";
    return 0;
}

int on_connection_lost(Display*) {
    window_lost = "the window's connection to the display was closed";
    return 0;
}

void go_on(Display*, void*) {}  // Xlib's calls on the dead connection return from now on

// Takes the X connection's errors from Xlib, which SDL loads by itself. An
// Xlib without XSetIOErrorExitHandler (before 1.7) keeps its own handlers.
void watch_x_connection(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!xlib) return;
    auto set_error = reinterpret_cast<XErrorHandler (*)(XErrorHandler)>(dlsym(xlib, "XSetErrorHandler"));
    auto set_io = reinterpret_cast<XIOErrorHandler (*)(XIOErrorHandler)>(dlsym(xlib, "XSetIOErrorHandler"));
    auto set_io_exit = reinterpret_cast<void (*)(Display*, XIOErrorExitHandler, void*)>(
        dlsym(xlib, "XSetIOErrorExitHandler"));
    if (set_error && set_io && set_io_exit) {
        window_lost = nullptr;
        window_id = info.info.x11.window;
        set_error(on_x_error);
        set_io(on_connection_lost);
        set_io_exit(info.info.x11.display, go_on, nullptr);
    }
    dlclose(xlib);
}

// The display the environment names, for the error line.
std::string named_display() {
    if (const char* d = std::getenv("DISPLAY")) return std::string("DISPLAY=") + d;
    if (const char* w = std::getenv("WAYLAND_DISPLAY")) return std::string("WAYLAND_DISPLAY=") + w;
    return "none named";
}

// Whether the machine has a GPU to draw with: a DRM render node (Mesa's and
// most drivers) or NVIDIA's own device. Without one, SDL's OpenGL renderer is
// a software rasteriser, and just loading it costs tens of megabytes.
bool gpu_present() {
    glob_t found{};
    bool any = glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return any || access("/dev/nvidiactl", F_OK) == 0;
}

// SDL's renderer where a GPU makes it worth its cost, or where the window has
// no surface of its own; else null. A renderer asked for by name
// (SDL_RENDER_DRIVER) is used as asked.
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

}  // namespace

WindowView::WindowView(std::FILE* out) : out_(out), pixels_(shared::SCREEN_WIDTH * shared::SCREEN_HEIGHT) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl-C and SIGTERM stay the host's
    // Without a display SDL would fall back to drawing nowhere (and the display
    // libraries it tries on the way complain on stderr); only a driver asked for
    // by name, as the tests do, may draw offscreen.
    bool driver_named = std::getenv("SDL_VIDEODRIVER") != nullptr;
    if (!driver_named && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        throw std::runtime_error("cannot open the window: no display (DISPLAY and WAYLAND_DISPLAY are unset)");
    int started;
    {
        QuietStderr quiet;
        started = SDL_InitSubSystem(SDL_INIT_VIDEO);
    }
    if (started != 0 && driver_named)
        throw std::runtime_error(std::string("cannot open the window: ") + SDL_GetError());
    video_ = started == 0;
    std::string driver = video_ && SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (!video_ || ((driver == "offscreen" || driver == "dummy") && !driver_named)) {
        close();
        throw std::runtime_error("cannot open the window: cannot connect to the display (" + named_display() + ")");
    }
    // 960x720 where the screen has room for it, else the picture's own 720x540.
    int w = 960, h = 720;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && (usable.w < w || usable.h < h)) {
        w = 720;
        h = 540;
    }
    window_ = SDL_CreateWindow("korvand2", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_) {
        if (driver == "x11") watch_x_connection(window_);
        renderer_ = accelerated_renderer(window_, driver);
    }
    if (renderer_)
        picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     shared::SCREEN_WIDTH, shared::SCREEN_HEIGHT);
    // Without a GPU the window's own surface, not SDL's renderer behind it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (renderer_ ? !picture_ : !(window_ && SDL_GetWindowSurface(window_))) {
        std::string why = SDL_GetError();
        close();
        throw std::runtime_error("cannot open the window: " + why);
    }
    SDL_SetWindowMinimumSize(window_, 320, 240);
    SDL_StartTextInput();
    suspend_requested.store(false);
    signals::set_suspend(request_suspend);
    suspends_ = true;
    if (renderer_) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
    }
}

WindowView::~WindowView() { close(); }

void WindowView::close() {
    // A window gone from outside is left to the end of the process: over a
    // dead connection SDL would wait forever for it to go, and Xlib's own
    // handlers, which SDL puts back on the way, would complain of it.
    if (window_lost) {
        video_ = false;
        window_ = nullptr;
        renderer_ = nullptr;
        picture_ = enlarged_ = nullptr;
    }
    if (suspends_) signals::set_suspend(nullptr);
    suspends_ = false;
    if (staging_) SDL_FreeSurface(staging_);
    staging_ = nullptr;
    if (enlarged_) SDL_DestroyTexture(enlarged_);
    if (picture_) SDL_DestroyTexture(picture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_ = false;
    enlarged_ = picture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
}

void WindowView::retrace(emu::nanos, emu::Machine& m) {
    if (suspend_requested.exchange(false)) {
        m.held_while(signals::stop_program);  // the time stopped is not made up after `fg`
        redraw_all();
    }
    SDL_Event e;
    while (window_ && SDL_PollEvent(&e)) handle(e, m);
    if (window_ && window_lost) throw std::runtime_error(window_lost);
    if (!window_ || (SDL_GetWindowFlags(window_) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN))) return;
    int64_t now = emu::wall_ns();
    if (now - last_draw_ns_ < MIN_DRAW_GAP_NS) return;  // only the burst's latest frames are seen
    last_draw_ns_ = now;
    draw(m.screen());
}

void WindowView::redraw_all() {
    last_draw_ns_ = 0;
    stale_ = true;
}

void WindowView::handle(const SDL_Event& e, emu::Machine& m) {
    emu::Keyboard& keyboard = m.keyboard();
    switch (e.type) {
        case SDL_QUIT: m.request_stop(130); break;  // closed: ends like Ctrl-C
        case SDL_TEXTINPUT: {
            std::vector<shared::Key> keys;
            text_.feed(reinterpret_cast<const uint8_t*>(e.text.text), std::strlen(e.text.text), keys);
            for (const shared::Key& k : keys) shared::push_key(keyboard, k);
            break;
        }
        case SDL_KEYDOWN: {
            SDL_Keycode k = e.key.keysym.sym;
            uint16_t mod = e.key.keysym.mod;
            if ((k == SDLK_RETURN || k == SDLK_KP_ENTER) && (mod & KMOD_ALT)) {
                if (e.key.repeat) break;
                bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN;
                SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
                redraw_all();
            } else if (k == SDLK_c && (mod & KMOD_CTRL)) {
                m.request_stop(130);
            } else if (uint8_t b = control_byte(k)) {
                keyboard.push(b);
            } else if (uint8_t scan = extended_scan(k)) {
                keyboard.push_extended(scan);
            }
            break;
        }
        case SDL_WINDOWEVENT: redraw_all(); break;  // exposed, resized, moved to another screen
        default: break;
    }
}

void WindowView::draw(const emu::Screen& s) {
    // A screen that looks as drawn is not rendered again.
    emu::Screen look = shared::look_of(s);
    if (!stale_ && look == drawn_) return;
    drawn_ = look;
    shared::render_screen(s, pixels_.data());
    int first = 0, last = shared::SCREEN_HEIGHT - 1;
    auto same_row = [&](int r) {
        return std::memcmp(&pixels_[r * shared::SCREEN_WIDTH], &shown_[r * shared::SCREEN_WIDTH], shared::SCREEN_WIDTH * 4) == 0;
    };
    if (!stale_) {
        while (first <= last && same_row(first)) ++first;
        while (last >= first && same_row(last)) --last;
        if (first > last) return;
    }
    shown_ = pixels_;
    if (renderer_)
        present_accelerated();
    else
        present_on_surface(first, last);
    stale_ = false;
    ++frames_shown_;
}

void WindowView::present_on_surface(int first, int last) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);  // made anew after a resize
    if (!surface || surface->w <= 0 || surface->h <= 0) return;
    Placement p = place_picture(surface->w, surface->h);
    if (!scaler_ || !(p == placed_)) {
        scaler_ = std::make_unique<PictureScaler>(p);
        placed_ = p;
        if (staging_) SDL_FreeSurface(staging_);
        staging_ = nullptr;
    }
    if (stale_) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    // The scaler writes 0xFFRRGGBB; most X and Wayland surfaces take it as is.
    const SDL_PixelFormat* f = surface->format;
    bool direct = f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 && f->Bmask == 0xFF;
    if (!direct && !staging_)
        staging_ = SDL_CreateRGBSurfaceWithFormat(0, p.width, p.height, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface* target = direct ? surface : staging_;
    if (!target || SDL_LockSurface(target) != 0) return;
    const int stride = target->pitch / 4;
    uint32_t* origin = static_cast<uint32_t*>(target->pixels);
    if (direct) origin += p.y * stride + p.x;
    int top = 0, bottom = 0;
    scaler_->scale(pixels_.data(), first, last, origin, stride, &top, &bottom);
    SDL_UnlockSurface(target);
    SDL_Rect band{p.x, p.y + top, p.width, bottom - top};
    if (!direct) {
        SDL_Rect from{0, top, p.width, bottom - top};
        SDL_BlitSurface(staging_, &from, surface, &band);
    }
    if (stale_)
        SDL_UpdateWindowSurface(window_);
    else
        SDL_UpdateWindowSurfaceRects(window_, &band, 1);
}

void WindowView::present_accelerated() {
    SDL_UpdateTexture(picture_, nullptr, pixels_.data(), shared::SCREEN_WIDTH * 4);
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) return;
    Placement p = place_picture(w, h);

    SDL_Texture* source = picture_;
    if ((p.prescale_x > 1 || p.prescale_y > 1) && SDL_RenderTargetSupported(renderer_)) {
        if (!enlarged_ || enlarged_x_ != p.prescale_x || enlarged_y_ != p.prescale_y) {
            if (enlarged_) SDL_DestroyTexture(enlarged_);
            enlarged_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                          shared::SCREEN_WIDTH * p.prescale_x, shared::SCREEN_HEIGHT * p.prescale_y);
            enlarged_x_ = p.prescale_x;
            enlarged_y_ = p.prescale_y;
            if (enlarged_) SDL_SetTextureScaleMode(enlarged_, SDL_ScaleModeLinear);
        }
        SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
        if (enlarged_ && SDL_SetRenderTarget(renderer_, enlarged_) == 0) {
            SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            source = enlarged_;
        }
    }
    if (source == picture_) SDL_SetTextureScaleMode(picture_, SDL_ScaleModeLinear);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_Rect to{p.x, p.y, p.width, p.height};
    SDL_RenderCopy(renderer_, source, nullptr, &to);
    SDL_RenderPresent(renderer_);
}

void WindowView::finish(emu::Machine& m) {
    if (finished_) return;
    finished_ = true;
    close();
    // Like a DOS prompt after the program: its last screen's text stays behind.
    std::string text = shared::closing_text(m.screen());
    std::string lines;
    for (char c : text)
        if (c != '\r') lines += c;
    std::fputs(lines.c_str(), out_);
    std::fflush(out_);
}

}  // namespace host

extern "C" shared::Output* korvand_open_window(std::FILE* out) { return new host::WindowView(out); }
