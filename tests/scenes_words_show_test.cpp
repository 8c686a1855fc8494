// The whole show on the emulated PC: the screen at chosen ticks of the word and
// scroller slots, against the word band and the scroller's own account.
#include <gtest/gtest.h>

#include <array>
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

using namespace testing_support;

namespace {

// Counts the ticks of the show's clock (one per timer interrupt once its handler
// is in place) and keeps the first screen shown at or after each chosen tick.
struct TickScreens : emu::Observer {
    std::vector<int> wanted;
    std::map<int, emu::Screen> screens;
    std::map<int, uint16_t> scroll_steps;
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
            if (ticks >= t && screens.count(t) == 0) {
                screens[t] = m.screen();
                scroll_steps[t] = korvand::scroll_pos;
            }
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

}  // namespace

TEST(ShowScreens, WordAndScrollerSlotsAtChosenTicks) {
    struct WordCheck {
        int tick;  // eight ticks into a word: light grey, whatever tick the frame was for
        const char* word;
        int portraits;
    };
    struct Run {
        std::string settings;
        const char* scroll_text;
        std::vector<WordCheck> words;
    } runs[] = {
        {"", korvand::scroll_text_fi,
         {{24, "jos", 0}, {216, "hAneen", 1}, {232, "hAneen", 2}, {264, "hAneen", 3}, {3072 + 40, "kolme", -1}}},
        {"e", korvand::scroll_text_en, {{24, "if`you", 0}, {264, "him", 3}, {3072 + 8, "like", -1}}},
    };
    const int scroller_ticks[] = {1536 + 2, 1536 + 100, 1536 + 301, 1536 + 480};
    for (const Run& run : runs) {
        SCOPED_TRACE("settings '" + run.settings + "'");
        TickScreens screens;
        for (const WordCheck& w : run.words) screens.wanted.push_back(w.tick);
        for (int t : scroller_ticks) screens.wanted.push_back(t);
        testing_support::reset_show_globals();
        emu::Machine m;
        m.add_observer(&screens);
        m.keyboard().push('0');
        std::vector<const char*> argv{"korvand2"};
        if (!run.settings.empty()) argv.push_back(run.settings.c_str());
        int code = m.run([&] { return korvand::main(static_cast<int>(argv.size()), argv.data()); });
        ASSERT_EQ(code, 0) << m.message();
        ASSERT_EQ(screens.screens.size(), screens.wanted.size());

        for (const WordCheck& w : run.words) {
            SCOPED_TRACE(w.tick);
            const emu::Screen& s = screens.screens[w.tick];
            EXPECT_EQ(word_band(s), drawn(w.word, 0x77));
            EXPECT_FALSE(s.blink);
            EXPECT_EQ(s.rows, 25);
            if (w.portraits >= 0) {
                emu::Screen expected = words_screen(w.portraits);
                EXPECT_TRUE(rows_equal(s, expected, 0, 5));
                EXPECT_TRUE(rows_equal(s, expected, 13, 24));
            }
        }

        emu::Screen picture = picture_screen(0);
        for (int t : scroller_ticks) {
            SCOPED_TRACE(t);
            const emu::Screen& s = screens.screens[t];
            EXPECT_TRUE(rows_equal(s, picture, 7, 24));
            // The frame on screen was painted a few scroll steps ago at most.
            Band band = scroll_band(s);
            int steps = screens.scroll_steps[t], match = -1;
            for (int back = 0; back <= 6 && match < 0; ++back)
                if (steps - back >= 0 && band == scroll_band_after(run.scroll_text, steps - back))
                    match = steps - back;
            EXPECT_GE(match, 0) << "scroll step " << steps;
            // Nothing on the band before the first character's fifth step; the text mid-slot.
            if (t <= scroller_ticks[2]) {
                EXPECT_EQ(band == Band{}, t == scroller_ticks[0]);
            }
        }
    }
}
