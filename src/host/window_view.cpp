/*
 * Drives an SDL window from the emulated machine's retraces. Each retrace() first drains SDL's
 * events through handle(), which feeds the machine's keyboard or asks the machine to stop, and
 * then passes the screen to draw(), which renders it into pixels_ and compares that with shown_,
 * the picture last taken for the window. The constructor either leaves window, renderer and
 * picture texture all in place or throws, so draw() does not test for them. After finish() has
 * closed the window, further retraces do nothing.
 */
#include "host/window_view.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "host/render.h"
#include "host/terminal_frame.h"

namespace host {

namespace {

constexpr int64_t MIN_DRAW_GAP_NS = 5'000'000;  // retraces closer than this come in a catch-up burst

// Real time from a clock that never steps back; emulated time would not show that retraces are
// arriving in a burst.
int64_t wall_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The DOS scan code of a key that has no character: DOS gives 0 and then it.
uint8_t extended_scan(SDL_Keycode k) {
    if (k >= SDLK_F1 && k <= SDLK_F10) return static_cast<uint8_t>(0x3B + (k - SDLK_F1));
    switch (k) {
        case SDLK_F11: return 0x85;
        case SDLK_F12: return 0x86;
        case SDLK_UP: return 0x48;
        case SDLK_DOWN: return 0x50;
        case SDLK_LEFT: return 0x4B;
        case SDLK_RIGHT: return 0x4D;
        case SDLK_HOME: return 0x47;
        case SDLK_END: return 0x4F;
        case SDLK_PAGEUP: return 0x49;
        case SDLK_PAGEDOWN: return 0x51;
        case SDLK_INSERT: return 0x52;
        case SDLK_DELETE: return 0x53;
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

}  // namespace

// The cross-multiplied test picks the side that limits the size, in 64 bits so that it cannot
// overflow. A 1920x1080 window gives 5760 >= 4320, so the height limits: the picture is 1440x1080
// at x = 240, with prescales 1440 / 720 = 2 and 1080 / 400 = 2. The prescales stay at 1 when the
// window is smaller than the picture.
Placement place_picture(int width, int height) {
    Placement p{};
    if (int64_t{width} * 3 >= int64_t{height} * 4) {
        p.height = height;
        p.width = height * 4 / 3;
    } else {
        p.width = width;
        p.height = width * 3 / 4;
    }
    p.x = (width - p.width) / 2;
    p.y = (height - p.height) / 2;
    p.prescale_x = std::max(1, p.width / SCREEN_WIDTH);
    p.prescale_y = std::max(1, p.height / SCREEN_HEIGHT);
    return p;
}

WindowView::WindowView(std::FILE* out) : out_(out), pixels_(SCREEN_WIDTH * SCREEN_HEIGHT) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl-C and SIGTERM stay the host's
    // Without a display SDL would fall back to drawing nowhere (and the display
    // libraries it tries on the way complain on stderr); only a driver asked for
    // by name, as the tests do, may draw offscreen.
    bool driver_named = std::getenv("SDL_VIDEODRIVER") != nullptr;
    if (!driver_named && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        throw std::runtime_error("cannot open the window: no display (DISPLAY and WAYLAND_DISPLAY are unset)");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        throw std::runtime_error(std::string("cannot open the window: ") + SDL_GetError());
    video_ = true;
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((driver == "offscreen" || driver == "dummy") && !driver_named) {
        close();
        throw std::runtime_error("cannot open the window: no display to show it on");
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
    if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_)
        picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     SCREEN_WIDTH, SCREEN_HEIGHT);
    // A failed window, renderer or texture all end up here with picture_ null. The message is
    // copied before close(), whose SDL calls could replace it, and close() is called by hand
    // because a constructor that throws gets no destructor call.
    if (!picture_) {
        std::string why = SDL_GetError();
        close();
        throw std::runtime_error("cannot open the window: " + why);
    }
    SDL_SetWindowMinimumSize(window_, 320, 240);
    SDL_StartTextInput();
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
}

WindowView::~WindowView() { close(); }

// Frees in order of dependence: textures, their renderer, the window, then SDL's video. The
// pointers and video_ are reset so that a second call, as from the destructor after finish(), does
// nothing.
void WindowView::close() {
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
    SDL_Event e;
    while (window_ && SDL_PollEvent(&e)) handle(e, m);
    // Events were taken before this test, so closing and keys still work while there is nothing to
    // draw on.
    if (!window_ || (SDL_GetWindowFlags(window_) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN))) return;
    int64_t now = wall_ns();
    // A skipped frame does not touch shown_, so the next retrace past the gap still compares
    // against the picture in the window.
    if (now - last_draw_ns_ < MIN_DRAW_GAP_NS) return;  // only the burst's latest frames are seen
    last_draw_ns_ = now;
    draw(m.screen());
}

// Both are needed: the zeroed time gets the next retrace past the minimum gap, and stale_ gets
// draw() past its comparison with shown_.
void WindowView::redraw_all() {
    last_draw_ns_ = 0;
    stale_ = true;
}

void WindowView::handle(const SDL_Event& e, emu::Machine& m) {
    emu::Keyboard& keyboard = m.keyboard();
    switch (e.type) {
        // 130 is 128 + 2, the shell's exit status for a program ended by SIGINT.
        case SDL_QUIT: m.request_stop(130); break;  // closed: ends like Ctrl-C
        case SDL_TEXTINPUT: {
            std::vector<Key> keys;
            text_.feed(reinterpret_cast<const uint8_t*>(e.text.text), std::strlen(e.text.text), keys);
            for (const Key& k : keys) {
                if (k.extended)
                    keyboard.push_extended(k.code);
                else
                    keyboard.push(k.code);
            }
            break;
        }
        case SDL_KEYDOWN: {
            SDL_Keycode k = e.key.keysym.sym;
            uint16_t mod = e.key.keysym.mod;
            // Tested ahead of control_byte(), which would otherwise type a 13 for Alt-Enter.
            // Repeats are dropped so that holding the keys does not flip the mode back and forth.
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
                // A key that gives 0 in both tables, such as a letter, is ignored here; its
                // character arrives as SDL_TEXTINPUT, and pushing it here too would type it twice.
                keyboard.push_extended(scan);
            }
            break;
        }
        case SDL_WINDOWEVENT: redraw_all(); break;  // exposed, resized, moved to another screen
        default: break;
    }
}

void WindowView::draw(const emu::Screen& s) {
    render_screen(s, pixels_.data());
    // An unchanged picture in an unchanged window is not drawn again.
    if (!stale_ && pixels_ == shown_) return;
    stale_ = false;
    shown_ = pixels_;
    SDL_UpdateTexture(picture_, nullptr, pixels_.data(), SCREEN_WIDTH * 4);
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) return;
    Placement p = place_picture(w, h);

    SDL_Texture* source = picture_;
    // Enlarges in two steps: nearest-pixel copying to a whole multiple, then smooth scaling to the
    // final size. In a 1920x1080 output the 720x400 picture becomes 1440x800 and is then stretched
    // to 1440x1080.
    if ((p.prescale_x > 1 || p.prescale_y > 1) && SDL_RenderTargetSupported(renderer_)) {
        // The enlarged texture is kept between frames and rebuilt only when a multiple changes.
        if (!enlarged_ || enlarged_x_ != p.prescale_x || enlarged_y_ != p.prescale_y) {
            if (enlarged_) SDL_DestroyTexture(enlarged_);
            enlarged_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                          SCREEN_WIDTH * p.prescale_x, SCREEN_HEIGHT * p.prescale_y);
            enlarged_x_ = p.prescale_x;
            enlarged_y_ = p.prescale_y;
            if (enlarged_) SDL_SetTextureScaleMode(enlarged_, SDL_ScaleModeLinear);
        }
        SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
        if (enlarged_ && SDL_SetRenderTarget(renderer_, enlarged_) == 0) {
            SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
            // Drawing must go back to the window before the clear and the final copy, or both
            // would land in the texture.
            SDL_SetRenderTarget(renderer_, nullptr);
            source = enlarged_;
        }
    }
    // Without a usable enlargement the picture is scaled directly; smoothing is set again because
    // the attempt above may have left it on nearest.
    if (source == picture_) SDL_SetTextureScaleMode(picture_, SDL_ScaleModeLinear);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    // Blackens the bars that the centred picture leaves uncovered.
    SDL_RenderClear(renderer_);
    SDL_Rect to{p.x, p.y, p.width, p.height};
    SDL_RenderCopy(renderer_, source, nullptr, &to);
    SDL_RenderPresent(renderer_);
    ++frames_shown_;
}

void WindowView::finish(emu::Machine& m) {
    close();
    // Like a DOS prompt after the program: its last screen's text stays behind.
    std::string text = closing_text(m.screen());
    std::string lines;
    // Carriage returns are dropped, so a CR LF pair goes out as a plain newline.
    for (char c : text)
        if (c != '\r') lines += c;
    std::fputs(lines.c_str(), out_);
    std::fflush(out_);
}

}  // namespace host

// The caller owns the returned view and must delete it; the constructor's exceptions pass straight
// through.
extern "C" host::Output* korvand_open_window(std::FILE* out) { return new host::WindowView(out); }
