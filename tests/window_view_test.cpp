// The window view under SDL's offscreen video driver: placement, frames in the
// window, keys to the emulated keyboard, closing.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>

#include "host/render.h"
#include "host/window_view.h"
#include "pc/machine.h"
#include "shell/shell.h"
#include "show_run.h"

namespace {

using host::Placement;

// No display needed: the software renderer draws into memory we can read
// back (and no GL library is loaded behind it).
struct Offscreen : ::testing::Test {
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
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

uint32_t pixel_at(SDL_Renderer* r, int x, int y) {
    uint32_t p = 0;
    SDL_Rect one{x, y, 1, 1};
    EXPECT_EQ(SDL_RenderReadPixels(r, &one, SDL_PIXELFORMAT_ARGB8888, &p, 4), 0) << SDL_GetError();
    return p & 0xFFFFFF;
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

TEST_F(Offscreen, TheScreenReachesTheWindow) {
    host::WindowView view;
    emu::Machine m(emu::Config{1.0, true});
    m.add_observer(&view);
    // Left half red, right half green, in full blocks.
    m.run([&] {
        for (int cell = 0; cell < 2000; ++cell) {
            m.poke(0xB800, static_cast<uint16_t>(cell * 2), 0xDB);
            m.poke(0xB800, static_cast<uint16_t>(cell * 2 + 1), cell % 80 < 40 ? 0x44 : 0x22);
        }
        wait_retraces(m, 5);
        return 0;
    });
    EXPECT_GE(view.frames_shown(), 1u);
    SDL_Renderer* r = SDL_GetRenderer(view.window());
    ASSERT_NE(r, nullptr);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(r, &w, &h);
    EXPECT_EQ(w * 3, h * 4);  // opened at 4:3
    for (int y : {h / 8, h / 2, h * 7 / 8}) {
        EXPECT_EQ(pixel_at(r, w / 4, y), host::PALETTE[4]);
        EXPECT_EQ(pixel_at(r, w * 3 / 4, y), host::PALETTE[2]);
    }
    view.finish(m);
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
