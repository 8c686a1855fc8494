// The window view: the emulated VGA's picture from power-on to exit in a
// resizable SDL window, shown at 4:3, refreshed at every retrace that changes
// it; keys typed into it reach the emulated keyboard as DOS keys. Suspended
// by job control, it holds the emulated PC's clock until it is continued.
// With a GPU the picture goes through SDL's accelerated renderer; without one
// (a software OpenGL such as Mesa's llvmpipe is none) it is scaled on the CPU
// straight into the window's surface, only what shows the cells that changed.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "host/window/scaler.h"
#include "shared/key_parser.h"
#include "shared/output.h"
#include "shared/render.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
union SDL_Event;

namespace host {

class WindowView : public shared::Output {
public:
    // Opens the window; throws std::runtime_error (one line) when there is
    // no display to open it on. At the end the last screen's text goes to `out`.
    explicit WindowView(std::FILE* out = stdout);
    ~WindowView() override;
    WindowView(const WindowView&) = delete;
    WindowView& operator=(const WindowView&) = delete;

    // Takes the window's events (keys, closing, resizing) and shows the frame.
    void retrace(emu::nanos t, emu::Machine& m) override;
    // Closes the window and prints the last screen's text, once, however the
    // run ended (also after an error).
    void finish(emu::Machine& m) override;

    SDL_Window* window() const { return window_; }
    bool accelerated() const { return renderer_ != nullptr; }  // else drawn on the CPU
    uint64_t frames_shown() const { return frames_shown_; }  // pictures drawn into the window

private:
    void handle(const SDL_Event& e, emu::Machine& m);
    void draw(const emu::Screen& s);
    void present_accelerated(const Area& changed);
    void present_on_surface(const std::vector<Area>& changed);
    void redraw_all();  // the window changed: draw the next frame whatever it shows
    void close();

    std::FILE* out_;
    bool finished_ = false;
    bool video_ = false;  // SDL's video is started
    bool suspends_ = false;  // takes SIGTSTP
    SDL_Window* window_ = nullptr;
    // With a GPU:
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* picture_ = nullptr;   // 720x400, updated at every changed frame
    SDL_Texture* enlarged_ = nullptr;  // the sharp whole-multiple enlargement
    int enlarged_x_ = 0, enlarged_y_ = 0;
    // Without:
    std::unique_ptr<PictureScaler> scaler_;
    Placement placed_{};
    SDL_Surface* staging_ = nullptr;  // for a window surface of another pixel format

    emu::Screen drawn_;  // the screen last drawn, as look_of gives it
    std::vector<uint32_t> pixels_;  // the picture of drawn_
    std::array<bool, 80 * shared::SCREEN_HEIGHT / 8> changed_cells_{};  // whether each cell changed at the last draw
    std::vector<Area> changed_areas_;  // those cells' pixels, as the rectangles to scale
    bool stale_ = true;
    shared::KeyParser text_;
    int64_t last_draw_ns_ = 0;
    uint64_t frames_shown_ = 0;
};

}  // namespace host
