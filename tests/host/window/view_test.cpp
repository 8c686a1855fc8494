// The window view under SDL's offscreen video driver: placement and scaling,
// frames in the window, keys to the emulated keyboard, closing.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "emu/machine.h"
#include "host/window/view.h"
#include "shared/render.h"
#include "shell/shell.h"
#include "show_run.h"

namespace {

using host::Placement;

constexpr host::Area WHOLE{0, 0, shared::SCREEN_WIDTH, shared::SCREEN_HEIGHT};

// No display needed: the window's pixels are in memory we can read back.
// Without a GPU the view draws on the window's surface itself.
struct Offscreen : ::testing::Test {
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        unsetenv("SDL_RENDER_DRIVER");
    }
};

// Waits `n` retraces.
void wait_retraces(emu::Machine& m, int n) {
    for (uint64_t until = m.frames() + static_cast<uint64_t>(n); m.frames() < until;) m.in(0x3DA);
}

SDL_Event text_event(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}

SDL_Event key_event(SDL_Keycode k, uint16_t mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = k;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(k);
    e.key.keysym.mod = mod;
    return e;
}

// Pushes an SDL event into the queue at one retrace, as a user would.
struct EventAt : emu::Observer {
    uint64_t frame;
    SDL_Event event;
    EventAt(uint64_t f, SDL_Event e) : frame(f), event(e) {}
    void retrace(emu::nanos, emu::Machine& m) override {
        if (m.frames() == frame) SDL_PushEvent(&event);
    }
};

// A pixel of the window as shown, through the renderer or on the surface.
uint32_t pixel_at(const host::WindowView& view, int x, int y) {
    uint32_t p = 0;
    SDL_Rect one{x, y, 1, 1};
    if (SDL_Renderer* r = SDL_GetRenderer(view.window())) {
        EXPECT_EQ(SDL_RenderReadPixels(r, &one, SDL_PIXELFORMAT_ARGB8888, &p, 4), 0) << SDL_GetError();
    } else {
        SDL_Surface* s = SDL_GetWindowSurface(view.window());
        SDL_ConvertPixels(1, 1, s->format->format, static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4,
                          s->pitch, SDL_PIXELFORMAT_ARGB8888, &p, 4);
    }
    return p & 0xFFFFFF;
}

void window_size(const host::WindowView& view, int* w, int* h) {
    if (SDL_Renderer* r = SDL_GetRenderer(view.window()))
        SDL_GetRendererOutputSize(r, w, h);
    else
        SDL_GetWindowSizeInPixels(view.window(), w, h);
}

// The enlargement as the GPU path makes it: sharp by whole multiples into a
// picture of its own, then a bilinear filter to the placement's size.
std::vector<uint32_t> two_pass(const std::vector<uint32_t>& picture, const Placement& p) {
    const int sw = shared::SCREEN_WIDTH * p.prescale_x, sh = shared::SCREEN_HEIGHT * p.prescale_y;
    auto sharp = [&](int x, int y) {
        return picture[static_cast<size_t>(y / p.prescale_y * shared::SCREEN_WIDTH + x / p.prescale_x)];
    };
    auto channel = [](uint32_t c, int shift) { return static_cast<double>((c >> shift) & 0xFF); };
    std::vector<uint32_t> out(static_cast<size_t>(p.width * p.height));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            double u = std::clamp((x + 0.5) * sw / p.width - 0.5, 0.0, sw - 1.0);
            double v = std::clamp((y + 0.5) * sh / p.height - 0.5, 0.0, sh - 1.0);
            int x0 = static_cast<int>(u), y0 = static_cast<int>(v);
            int x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
            double fx = u - x0, fy = v - y0;
            uint32_t c = 0xFF000000u;
            for (int shift : {0, 8, 16}) {
                double top = channel(sharp(x0, y0), shift) * (1 - fx) + channel(sharp(x1, y0), shift) * fx;
                double bottom = channel(sharp(x0, y1), shift) * (1 - fx) + channel(sharp(x1, y1), shift) * fx;
                c |= static_cast<uint32_t>(std::lround(top * (1 - fy) + bottom * fy)) << shift;
            }
            out[static_cast<size_t>(y * p.width + x)] = c;
        }
    return out;
}

// The largest difference of a colour channel between two pictures.
int largest_difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift : {0, 8, 16, 24})
            worst = std::max(worst, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
    return worst;
}

}  // namespace

TEST(WindowPlacement, LargestCentredFourByThreeWithWholeMultiplesInside) {
    struct Case {
        int w, h;
        Placement p;
    };
    const Case cases[] = {
        {720, 540, {0, 0, 720, 540, 1, 1}},        // the picture's own 4:3 size
        {960, 720, {0, 0, 960, 720, 1, 1}},        // under twice 720: smooth only
        {1440, 1080, {0, 0, 1440, 1080, 2, 2}},    // 1440x800 sharp, then to 1080 rows
        {1920, 1080, {240, 0, 1440, 1080, 2, 2}},  // a wide screen: bars at the sides
        {800, 800, {0, 100, 800, 600, 1, 1}},      // a tall window: bars above and below
        {3840, 2160, {480, 0, 2880, 2160, 4, 5}},  // each direction its own multiple
        {400, 300, {0, 0, 400, 300, 1, 1}},        // smaller than the picture
        {321, 240, {0, 0, 320, 240, 1, 1}},        // odd sizes round down, centred
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(host::place_picture(c.w, c.h), c.p);
    }
}

TEST(PictureScaler, OnePassAsTheSharpThenSmoothTwoPassesAndOnlyWhatReadsTheChangeRedone) {
    // Stripes and dots of every width, so that both the sharp and the smooth
    // steps show in each direction; rows alike in runs of one to four, and
    // every second row alike, as text cells repeat theirs, so that the alike
    // rows' shortcuts show too.
    std::vector<uint32_t> picture(shared::SCREEN_WIDTH * shared::SCREEN_HEIGHT);
    for (int y = 0; y < shared::SCREEN_HEIGHT; ++y)
        for (int x = 0; x < shared::SCREEN_WIDTH; ++x) {
            const int kind = y / 7 % 5;
            const int run = kind == 4 ? y - y % 7 + y % 2 : y - y % (1 + kind);
            picture[static_cast<size_t>(y * shared::SCREEN_WIDTH + x)] =
                0xFF000000u | shared::PALETTE[(x / (1 + run % 5) + run / 3) % 16];
        }
    const host::Area changes[] = {
        {0, 200, shared::SCREEN_WIDTH, 204},  // four whole rows
        {99, 150, 108, 166},                  // one 9x16 cell
        {0, 0, 9, 8},                         // the first cell of 80x50, at the corner
        {711, 392, 720, 400},                 // the last one
        {300, 10, 301, 390},                  // one column, nearly all the way down
    };
    for (const Placement& p : {host::place_picture(960, 720), host::place_picture(1280, 1024),
                               host::place_picture(1440, 1080), host::place_picture(3840, 2160),
                               host::place_picture(400, 300), host::place_picture(1003, 752)}) {
        SCOPED_TRACE(std::to_string(p.width) + "x" + std::to_string(p.height));
        host::PictureScaler scaler(p);
        std::vector<uint32_t> out(static_cast<size_t>(p.width * p.height));
        EXPECT_EQ(scaler.scale(picture.data(), WHOLE, out.data(), p.width),
                  (host::Area{0, 0, p.width, p.height}));
        EXPECT_LE(largest_difference(out, two_pass(picture, p)), 1);

        for (const host::Area& a : changes) {
            SCOPED_TRACE(std::to_string(a.left) + "," + std::to_string(a.top));
            // Only the rectangle that reads the change is written, and the
            // whole is as if scaled anew.
            std::vector<uint32_t> changed = picture;
            for (int y = a.top; y < a.bottom; ++y)
                for (int x = a.left; x < a.right; ++x) changed[static_cast<size_t>(y * shared::SCREEN_WIDTH + x)] ^= 0x00FFFFFF;
            std::vector<uint32_t> part = out;
            host::Area written = scaler.scale(changed.data(), a, part.data(), p.width);
            auto near = [](int got, int source, int size, int whole) { return std::abs(got - source * size / whole) <= 2; };
            EXPECT_TRUE(near(written.left, a.left, p.width, shared::SCREEN_WIDTH)) << written.left;
            EXPECT_TRUE(near(written.right, a.right, p.width, shared::SCREEN_WIDTH)) << written.right;
            EXPECT_TRUE(near(written.top, a.top, p.height, shared::SCREEN_HEIGHT)) << written.top;
            EXPECT_TRUE(near(written.bottom, a.bottom, p.height, shared::SCREEN_HEIGHT)) << written.bottom;
            for (int y = 0; y < p.height; ++y) {
                const bool band = y >= written.top && y < written.bottom;
                const uint32_t *now = &part[static_cast<size_t>(y * p.width)], *was = &out[static_cast<size_t>(y * p.width)];
                ASSERT_TRUE(band ? std::equal(now, now + written.left, was) &&
                                       std::equal(now + written.right, now + p.width, was + written.right)
                                 : std::equal(now, now + p.width, was))
                    << "row " << y;
            }
            std::vector<uint32_t> anew(out.size());
            host::PictureScaler(p).scale(changed.data(), WHOLE, anew.data(), p.width);
            EXPECT_EQ(part, anew);
        }
    }
}

TEST(PictureScaler, ExactlyTheRoundedBlendWhereTheWeightsAreWhole256ths) {
    // Across 720 to 960 pixels and down 400 to 640 rows every weight is a whole
    // 256th: a picture that changes only in that direction scales to the
    // reference's rounded blend exactly, each byte, the last pixels of a row
    // that is not a multiple of four wide included. Down the columns also as
    // the shades of 80x50 cells are: two rows alternating, a new pair every
    // eight, where the same blends come back (each either way round).
    enum Change { ALONG_ROWS, DOWN_COLUMNS, ALTERNATING_ROWS };
    struct Case {
        Placement p;
        Change change;
    };
    for (const Case& c : {Case{host::place_picture(960, 720), ALONG_ROWS},
                          Case{host::place_picture(854, 640), DOWN_COLUMNS},
                          Case{host::place_picture(854, 640), ALTERNATING_ROWS}}) {
        const char* const changes[] = {"along rows", "down columns", "alternating rows"};
        SCOPED_TRACE(std::to_string(c.p.width) + "x" + std::to_string(c.p.height) + ", " + changes[c.change]);
        std::vector<uint32_t> picture(shared::SCREEN_WIDTH * shared::SCREEN_HEIGHT);
        uint32_t colour = 12345, pair[2] = {};
        for (int y = 0; y < shared::SCREEN_HEIGHT; ++y)
            for (int x = 0; x < shared::SCREEN_WIDTH; ++x) {
                uint32_t& p = picture[static_cast<size_t>(y * shared::SCREEN_WIDTH + x)];
                if (c.change == ALONG_ROWS) {
                    if (y == 0) colour = colour * 1103515245u + 12345u;
                    p = y == 0 ? 0xFF000000u | colour >> 8 : picture[static_cast<size_t>(x)];
                } else if (c.change == DOWN_COLUMNS) {
                    if (x == 0) colour = colour * 1103515245u + 12345u;
                    p = 0xFF000000u | colour >> 8;
                } else {
                    if (x == 0 && y % 8 < 2) pair[y % 2] = colour = colour * 1103515245u + 12345u;
                    p = 0xFF000000u | pair[y % 2] >> 8;
                }
            }
        std::vector<uint32_t> out(static_cast<size_t>(c.p.width * c.p.height));
        host::PictureScaler(c.p).scale(picture.data(), WHOLE, out.data(), c.p.width);
        EXPECT_EQ(largest_difference(out, two_pass(picture, c.p)), 0);
    }
}

TEST_F(Offscreen, TheScreenReachesTheWindowDrawnOnTheCpuOrByARenderer) {
    // SDL's own software renderer stands in for a GPU's here.
    for (const char* renderer : {static_cast<const char*>(nullptr), "software"}) {
        SCOPED_TRACE(renderer ? renderer : "no renderer");
        if (renderer) setenv("SDL_RENDER_DRIVER", renderer, 1);
        host::WindowView view;
        EXPECT_EQ(view.accelerated(), renderer != nullptr);
        emu::Machine m(emu::Config{1.0, true});
        m.add_observer(&view);
        // Left half red, right half green, in full blocks; then the top row blue.
        uint64_t shown = 0;
        int w = 0, h = 0;
        m.run([&] {
            for (int cell = 0; cell < 2000; ++cell) {
                m.poke(0xB800, static_cast<uint16_t>(cell * 2), 0xDB);
                m.poke(0xB800, static_cast<uint16_t>(cell * 2 + 1), cell % 80 < 40 ? 0x44 : 0x22);
            }
            wait_retraces(m, 40);  // past a blink phase with nothing blinking: drawn once
            shown = view.frames_shown();
            window_size(view, &w, &h);
            EXPECT_EQ(w * 3, h * 4);  // opened at 4:3
            for (int y : {h / 8, h / 2, h * 7 / 8}) {
                EXPECT_EQ(pixel_at(view, w / 4, y), shared::PALETTE[4]);
                EXPECT_EQ(pixel_at(view, w * 3 / 4, y), shared::PALETTE[2]);
            }
            for (int col = 0; col < 80; ++col) m.poke(0xB800, static_cast<uint16_t>(col * 2 + 1), 0x11);
            wait_retraces(m, 2);
            return 0;
        });
        EXPECT_EQ(shown, 1u);
        EXPECT_EQ(view.frames_shown(), 2u);
        EXPECT_EQ(pixel_at(view, w / 4, 2), shared::PALETTE[1]);
        EXPECT_EQ(pixel_at(view, w * 3 / 4, h / 2), shared::PALETTE[2]);
        view.finish(m);
        unsetenv("SDL_RENDER_DRIVER");
    }
}

TEST_F(Offscreen, EveryFrameShownIsTheWholeScreenRenderedAndScaledAnew) {
    // The view renders only the cells that changed and scales only what
    // shows them. Through the question (its cursor blinking), the words, the
    // panel, the landscape and the scroller, in 80x50 and in 80x25, and after
    // the window grew, every frame it shows is the whole screen's picture
    // made and scaled anew.
    struct Check : emu::Observer {
        host::WindowView view{std::fopen("/dev/null", "w")};
        uint64_t seen = 0;
        int compared = 0;
        std::vector<uint32_t> picture = std::vector<uint32_t>(shared::SCREEN_WIDTH * shared::SCREEN_HEIGHT);
        void retrace(emu::nanos t, emu::Machine& m) override {
            if (t >= 29'000'000'000) m.request_stop(0);
            // Small windows, for the sanitizers' sake: a smaller one, then a
            // larger one of odd proportions.
            if (m.frames() == 1) SDL_SetWindowSize(view.window(), 400, 300);
            if (m.frames() == 1000) SDL_SetWindowSize(view.window(), 579, 391);
            // The view draws at most once in 5 ms of the wall clock: every
            // seventh retrace comes that much later, so that it draws there
            // at least, over what changed since; every second of those is
            // looked at.
            if (m.frames() % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(6));
            view.retrace(t, m);
            if (view.frames_shown() == seen) return;
            seen = view.frames_shown();
            if (m.frames() % 14 != 0) return;
            SDL_Surface* surface = SDL_GetWindowSurface(view.window());
            ASSERT_EQ(surface->format->BytesPerPixel, 4);
            const Placement p = host::place_picture(surface->w, surface->h);
            shared::render_screen(m.screen(), picture.data());
            std::vector<uint32_t> scaled(static_cast<size_t>(p.width * p.height));
            host::PictureScaler(p).scale(picture.data(), WHOLE, scaled.data(), p.width);
            for (int y = 0; y < p.height; ++y) {
                auto shown = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                                               (p.y + y) * surface->pitch) + p.x;
                ASSERT_TRUE(std::equal(shown, shown + p.width, &scaled[static_cast<size_t>(y * p.width)]))
                    << "frame " << m.frames() << ", " << surface->w << "x" << surface->h << ", row " << y;
            }
            ++compared;
        }
    };
    for (const char* settings : {"e"}) {
        SCOPED_TRACE(settings);
        testing_support::reset_show_globals();
        Check check;
        emu::Machine m(emu::Config{1.0, false});
        m.keyboard().push('0', 1'000'000'000);  // the question answered a second in
        m.add_observer(&check);
        const char* argv[] = {"korvand2", settings};
        EXPECT_EQ(m.run([&] { return korvand::main(2, argv); }), 0);
        EXPECT_GE(m.now(), 29'000'000'000);
        EXPECT_GT(check.compared, 100);
        check.view.finish(m);
    }
}

TEST_F(Offscreen, KeysArriveAsDosKeys) {
    host::WindowView view;
    emu::Machine m(emu::Config{1.0, true});
    m.keyboard().live = true;
    m.add_observer(&view);
    struct Typed {
        SDL_Event event;
        std::vector<uint8_t> bytes;  // what the program reads
    };
    const Typed typed[] = {
        {text_event("a"), {'a'}},
        {text_event("\xC3\xA4"), {0x84}},  // ä, in code page 437
        {key_event(SDLK_ESCAPE), {27}},
        {key_event(SDLK_RETURN), {13}},
        {key_event(SDLK_UP), {0, 0x48}},
        {key_event(SDLK_F1), {0, 0x3B}},
        {key_event(SDLK_DELETE), {0, 0x53}},
        {key_event(SDLK_RETURN, KMOD_LALT), {}},  // full screen, not a key
        {key_event(SDLK_LSHIFT), {}},
        {text_event("Z"), {'Z'}},
    };
    std::vector<uint8_t> expected;
    for (const Typed& t : typed) {
        SDL_Event e = t.event;
        SDL_PushEvent(&e);
        expected.insert(expected.end(), t.bytes.begin(), t.bytes.end());
    }
    std::vector<uint8_t> read;
    int code = m.run([&] {
        for (size_t i = 0; i < expected.size(); ++i) read.push_back(m.dos_read_key());
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read, expected);
    EXPECT_TRUE(m.keyboard().empty());
    EXPECT_TRUE(SDL_GetWindowFlags(view.window()) & SDL_WINDOW_FULLSCREEN);
    view.finish(m);
}

TEST_F(Offscreen, ClosingEndsTheRunAndLeavesTheLastScreensText) {
    // The dialogue waits at its question; the window is closed there.
    testing_support::reset_show_globals();
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    host::WindowView view(out);
    emu::Machine m(emu::Config{1.0, true});
    m.keyboard().live = true;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EventAt close_at(10, quit);
    m.add_observer(&close_at);
    m.add_observer(&view);
    const char* argv[] = {"korvand2", "e"};
    int code = m.run([&] { return korvand::main(2, argv); });
    EXPECT_EQ(code, 130);
    EXPECT_EQ(m.frames(), 10u);
    view.finish(m);
    EXPECT_EQ(view.window(), nullptr);

    std::string text(4096, '\0');
    std::rewind(out);
    text.resize(std::fread(text.data(), 1, text.size(), out));
    std::fclose(out);
    EXPECT_NE(text.find("What are your audio capabilities like?\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find("\n\n"), std::string::npos);  // blank rows are left out
}

TEST_F(Offscreen, SuspendedTheClockStopsAndGoesOnWithoutCatchingUp) {
    using clock = std::chrono::steady_clock;
    auto since = [](clock::time_point t) { return std::chrono::duration<double>(clock::now() - t).count(); };
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const clock::time_point forked = clock::now();
    pid_t pid = fork();  // a child: the stop stops every thread of its process
    if (pid == 0) {
        setpgid(0, 0);  // a group with its parent outside, which job control may stop
        close(ready[0]);
        std::FILE* out = std::fopen("/dev/null", "w");
        host::WindowView view(out);
        emu::Machine m(emu::Config{1.0, true});
        m.add_observer(&view);
        int code = m.run([&] {
            m.poke(0xB800, 0, 'W');
            wait_retraces(m, 2);
            (void)!write(ready[1], "r", 1);
            while (m.now() < 2'000'000'000) m.in(0x3DA);  // two seconds of the PC's time
            return 0;
        });
        view.finish(m);
        _exit(code);
    }
    close(ready[1]);
    struct Reap {
        pid_t pid;
        ~Reap() {
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reap{pid};
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    kill(pid, SIGTSTP);  // as Ctrl-Z in the terminal it was started from
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    const double at_stop = since(forked);  // the PC's time at the stop is no more
    usleep(1'000'000);
    const clock::time_point continued = clock::now();
    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The rest of the two seconds took its own time after `fg`: the second
    // stopped was not made up by rushing through it.
    EXPECT_GE(since(continued), 2.0 - at_stop - 0.05) << "stopped " << at_stop << " s after the fork";
}
