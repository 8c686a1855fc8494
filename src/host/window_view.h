// The window view: the emulated VGA's picture from power-on to exit in a
// resizable SDL window, shown at 4:3, refreshed at every retrace; keys typed
// into it reach the emulated keyboard as DOS keys.
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "host/output.h"
#include "host/terminal_keys.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace host {

// Where the 720x400 picture goes in a window of `width` × `height` pixels:
// the largest 4:3 rectangle, centred. `prescale_x` and `prescale_y` are the
// whole multiples of 720 and 400 that fit in it; the picture is enlarged by
// them with sharp pixels, and the rest of the way smoothly.
struct Placement {
    int x, y, width, height;
    int prescale_x, prescale_y;
    bool operator==(const Placement&) const = default;
};
Placement place_picture(int width, int height);

class WindowView : public Output {
public:
    // Opens the window; throws std::runtime_error (one line) when there is
    // no display to open it on. At the end the last screen's text goes to `out`.
    explicit WindowView(std::FILE* out = stdout);
    ~WindowView() override;
    WindowView(const WindowView&) = delete;
    WindowView& operator=(const WindowView&) = delete;

    // Takes the window's events (keys, closing, resizing) and shows the frame.
    void retrace(emu::nanos t, emu::Machine& m) override;
    // Closes the window and prints the last screen's text.
    void finish(emu::Machine& m) override;

    SDL_Window* window() const { return window_; }
    uint64_t frames_shown() const { return frames_shown_; }  // pictures drawn into the window

private:
    void handle(const SDL_Event& e, emu::Machine& m);
    void draw(const emu::Screen& s);
    void redraw_all();  // the window changed: draw the next frame whatever it shows
    void close();

    std::FILE* out_;
    bool video_ = false;  // SDL's video is started
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* picture_ = nullptr;   // 720x400, streamed at every frame
    SDL_Texture* enlarged_ = nullptr;  // the sharp whole-multiple enlargement
    int enlarged_x_ = 0, enlarged_y_ = 0;
    std::vector<uint32_t> pixels_, shown_;  // the frame rendered, and the one in the window
    bool stale_ = true;
    KeyParser text_;
    int64_t last_draw_ns_ = 0;
    uint64_t frames_shown_ = 0;
};

}  // namespace host
