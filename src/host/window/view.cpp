#include "host/window/view.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "host/signals.h"
#include "host/window/keys.h"
#include "host/window/quiet_stderr.h"
#include "host/window/renderer.h"
#include "host/window/x11_watch.h"
#include "shared/render.h"

namespace host {

namespace {

constexpr int64_t MIN_DRAW_GAP_NS = 5'000'000;  // retraces closer than this come in a catch-up burst

// SIGTSTP (Ctrl-Z where the program was started): the next retrace suspends
// the run, on the program's thread, which holds the emulated PC's clock.
std::atomic<bool> suspend_requested{false};

void request_suspend() { suspend_requested.store(true); }

// The display the environment names, for the error line.
std::string named_display() {
    if (const char* d = std::getenv("DISPLAY")) return std::string("DISPLAY=") + d;
    if (const char* w = std::getenv("WAYLAND_DISPLAY")) return std::string("WAYLAND_DISPLAY=") + w;
    return "none named";
}

// The pixels of the changed cells as rectangles to scale anew: row by row
// the runs of changed cells, a gap of fewer than BRIDGED cells joined (each
// rectangle more is a pass of the scaler and a request to the display); a
// run right below one of the same columns makes that one taller.
constexpr int BRIDGED = 4;
void changed_areas(const bool* changed, const shared::CellRect& cells, int cell_height, std::vector<Area>& areas) {
    areas.clear();
    for (int row = cells.top; row < cells.bottom; ++row) {
        const bool* flag = changed + row * 80;
        for (int col = cells.left; col < cells.right;) {
            if (!flag[col]) {
                ++col;
                continue;
            }
            int end = col + 1;
            for (int c = end; c < cells.right && c < end + BRIDGED; ++c)
                if (flag[c]) end = c + 1;
            const Area run{col * shared::CELL_WIDTH, row * cell_height, end * shared::CELL_WIDTH,
                           (row + 1) * cell_height};
            auto above = std::find_if(areas.begin(), areas.end(), [&](const Area& a) {
                return a.bottom == run.top && a.left == run.left && a.right == run.right;
            });
            if (above != areas.end())
                above->bottom = run.bottom;
            else
                areas.push_back(run);
            col = end;
        }
    }
}

}  // namespace

WindowView::WindowView(std::FILE* out)
    : out_(out), pixels_(shared::SCREEN_WIDTH * shared::SCREEN_HEIGHT) {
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
    if (window_lost()) {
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
    if (window_ && window_lost()) throw std::runtime_error(window_lost());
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
    // A screen that looks as drawn is not rendered again; of one that does
    // not, only the cells that changed are, and only what shows them is
    // scaled and sent to the window.
    emu::Screen look = shared::look_of(s);
    if (!stale_ && look == drawn_) return;
    shared::CellRect cells = shared::render_changes(stale_ ? nullptr : &drawn_, look, pixels_.data(),
                                                    shared::ARGB_COLOURS, changed_cells_.data());
    drawn_ = look;
    if (cells.empty()) return;
    const int width = shared::CELL_WIDTH, height = shared::cell_height(look);
    if (renderer_) {
        present_accelerated({cells.left * width, cells.top * height, cells.right * width, cells.bottom * height});
    } else {
        changed_areas(changed_cells_.data(), cells, height, changed_areas_);
        present_on_surface(changed_areas_);
    }
    stale_ = false;
    ++frames_shown_;
}

void WindowView::present_on_surface(const std::vector<Area>& changed) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);  // made anew after a resize
    if (!surface || surface->w <= 0 || surface->h <= 0) return;
    Placement p = place_picture(surface->w, surface->h);
    bool anew = stale_ || !scaler_ || !(p == placed_);
    if (!scaler_ || !(p == placed_)) {
        scaler_ = std::make_unique<PictureScaler>(p);
        placed_ = p;
        if (staging_) SDL_FreeSurface(staging_);
        staging_ = nullptr;
    }
    const std::vector<Area> whole{{0, 0, shared::SCREEN_WIDTH, shared::SCREEN_HEIGHT}};
    if (anew) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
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
    std::vector<SDL_Rect> rects;
    for (const Area& area : anew ? whole : changed) {
        Area band = scaler_->scale(pixels_.data(), area, origin, stride);
        if (!band.empty())
            rects.push_back({p.x + band.left, p.y + band.top, band.right - band.left, band.bottom - band.top});
    }
    SDL_UnlockSurface(target);
    if (!direct)
        for (SDL_Rect& rect : rects) {
            SDL_Rect from{rect.x - p.x, rect.y - p.y, rect.w, rect.h};
            SDL_BlitSurface(staging_, &from, surface, &rect);
        }
    if (anew)
        SDL_UpdateWindowSurface(window_);
    else if (!rects.empty())
        SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
}

void WindowView::present_accelerated(const Area& changed) {
    SDL_Rect rect{changed.left, changed.top, changed.right - changed.left, changed.bottom - changed.top};
    SDL_UpdateTexture(picture_, &rect, &pixels_[static_cast<size_t>(changed.top * shared::SCREEN_WIDTH + changed.left)],
                      shared::SCREEN_WIDTH * 4);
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
