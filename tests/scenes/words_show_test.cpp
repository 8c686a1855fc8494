// The whole show on the emulated PC: the screen at chosen ticks of the word and
// scroller slots, against the word band and the scroller's own account.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "display/display.h"
#include "scenes/scenes.h"
#include "shell/shell.h"
#include "show_run.h"
#include "text_fx/text_fx.h"
#include "text_fx_bands.h"
#include "timing/timing.h"

using namespace testing_support;

namespace {

// Counts the ticks of the show's clock (one per timer interrupt once its handler
// is in place) and keeps the first screen shown at or after each chosen tick,
// with the state the next frames will be painted from.
struct TickScreens : emu::Observer {
    struct Shot {
        emu::Screen screen;
        uint16_t scroll_pos, mode_start_tick;
    };
    std::vector<int> wanted;
    std::map<int, Shot> shots;
    bool hooked = false;
    int ticks = 0;
    void interrupt_call(emu::nanos, uint8_t number, uint16_t ax) override {
        if (number == 0x21 && ax == 0x2508) hooked = true;
    }
    void irq(emu::nanos) override {
        if (hooked) ++ticks;
    }
    void retrace(emu::nanos, emu::Machine& m) override {
        for (int t : wanted)
            if (ticks >= t && shots.count(t) == 0)
                shots[t] = Shot{m.screen(), korvand::scroll_pos, korvand::mode_start_tick};
    }
};

// A words screen with the first `portraits` portraits drawn on it.
emu::Screen words_screen(int portraits) {
    emu::Machine m;
    on_pc(m, [&] {
        korvand::set_screen_layout(korvand::MODE_WORDS);
        for (int n = 0; n < portraits; ++n) korvand::show_portrait(static_cast<uint8_t>(n));
    });
    return m.screen();
}

emu::Screen picture_screen(uint8_t n) {
    emu::Machine m;
    on_pc(m, [&] {
        korvand::set_screen_layout(korvand::MODE_PICTURE);
        korvand::show_picture(n);
    });
    return m.screen();
}

bool rows_equal(const emu::Screen& a, const emu::Screen& b, int first, int last) {
    return std::memcmp(a.cells.data() + first * 160, b.cells.data() + first * 160, (last - first + 1) * 160) == 0;
}

// The screen shows a frame painted a little before it was taken: it must be the
// frame of one of the last `window` ticks (or scroll steps) before it.
constexpr int WINDOW = 8;

}  // namespace

TEST(ShowScreens, WordAndScrollerSlotsAtChosenTicks) {
    struct WordCheck {
        int tick;
        const char* word;
        int portraits;  // -1: not looked at
    };
    struct Run {
        std::string settings;
        double speed;  // 1000: layouts and pictures take several ticks, frames most of one
        const char* scroll_text;
        std::vector<WordCheck> words;
        std::vector<int> scroller_ticks;
    } runs[] = {
        {"", 1, korvand::scroll_text_fi,
         {{24, "jos", 0}, {216, "hAneen", 1}, {232, "hAneen", 2}, {264, "hAneen", 3}, {3072 + 40, "kolme", -1}},
         {1536 + 2, 1536 + 100, 1536 + 301, 1536 + 480}},
        {"e", 1, korvand::scroll_text_en,
         {{24, "if`you", 0}, {264, "him", 3}, {3072 + 8, "like", -1}},
         {1536 + 2, 1536 + 301}},
        {"e", 1000, korvand::scroll_text_en, {{136, "world", -1}, {3072 + 200, "evil", -1}}, {1536 + 100, 1536 + 301}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE("settings '" + run.settings + "' speed " + std::to_string(run.speed));
        TickScreens screens;
        for (const WordCheck& w : run.words) screens.wanted.push_back(w.tick);
        for (int t : run.scroller_ticks) screens.wanted.push_back(t);
        reset_show_globals();
        emu::Config config;
        config.speed = run.speed;
        emu::Machine m(config);
        m.add_observer(&screens);
        m.keyboard().push('0');
        std::vector<const char*> argv{"korvand2"};
        if (!run.settings.empty()) argv.push_back(run.settings.c_str());
        int code = m.run([&] { return korvand::main(static_cast<int>(argv.size()), argv.data()); });
        ASSERT_EQ(code, 0) << m.message();
        ASSERT_EQ(screens.shots.size(), screens.wanted.size());

        for (const WordCheck& w : run.words) {
            SCOPED_TRACE(w.tick);
            const TickScreens::Shot& shot = screens.shots[w.tick];
            Band band = word_band(shot.screen);
            bool found = false;
            for (int f = w.tick - WINDOW; f <= w.tick && !found; ++f)
                found = band == drawn(w.word, fade_mask(f - shot.mode_start_tick));
            EXPECT_TRUE(found) << "mode_start_tick " << shot.mode_start_tick;
            EXPECT_FALSE(shot.screen.blink);
            EXPECT_EQ(shot.screen.rows, 25);
            if (w.portraits >= 0) {
                emu::Screen expected = words_screen(w.portraits);
                EXPECT_TRUE(rows_equal(shot.screen, expected, 0, 5));
                EXPECT_TRUE(rows_equal(shot.screen, expected, 13, 24));
            }
        }

        emu::Screen picture = picture_screen(0);
        for (int t : run.scroller_ticks) {
            SCOPED_TRACE(t);
            const TickScreens::Shot& shot = screens.shots[t];
            EXPECT_TRUE(rows_equal(shot.screen, picture, 7, 24));
            Band band = scroll_band(shot.screen);
            int steps = shot.scroll_pos, match = -1;
            for (int back = 0; back <= WINDOW && match < 0; ++back)
                if (steps - back >= 0 && band == scroll_band_after(run.scroll_text, steps - back))
                    match = steps - back;
            EXPECT_GE(match, 0) << "scroll step " << steps;
            // Nothing on the band before the first character's fifth step.
            EXPECT_EQ(band == Band{}, match < 6);
        }
    }
}
