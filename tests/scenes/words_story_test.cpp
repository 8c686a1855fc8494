// The word scenes, driven tick by tick with one frame after every tick.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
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

// Runs ticks `from` to `to` of a word slot starting at show tick `slot_start`,
// each followed by one frame, calling `after` with the screen after every frame.
template <class F>
void drive(emu::Machine& m, void (*scene)(uint16_t), uint16_t slot_start, int from, int to, F after) {
    on_pc(m, [&] {
        for (int t = from; t <= to; ++t) {
            korvand::tick_count = static_cast<uint16_t>(slot_start + t);
            scene(static_cast<uint16_t>(t));
            korvand::render_frame(static_cast<uint8_t>(korvand::effect_mode),
                                  static_cast<uint16_t>(slot_start + t));
            after(t, m.screen());
        }
    });
}

bool cells_equal(const emu::Screen& a, const emu::Screen& b, int first_row, int last_row) {
    return std::memcmp(a.cells.data() + first_row * 160, b.cells.data() + first_row * 160,
                       (last_row - first_row + 1) * 160) == 0;
}

}  // namespace

TEST(IntroWords, FirstWordFadesOnTheSixteenTickRhythm) {
    for (uint8_t english : {0, 1}) {
        SCOPED_TRACE(english ? "English" : "Finnish");
        load_show_state(english);
        emu::Machine m;
        VideoCalls calls;
        m.add_observer(&calls);
        const char* first = english ? "if`you" : "jos";
        drive(m, korvand::scene_intro_words, 0, 0, 31, [&](int t, const emu::Screen& s) {
            SCOPED_TRACE(t);
            EXPECT_EQ(korvand::effect_mode, korvand::MODE_WORDS);
            EXPECT_FALSE(s.blink);
            EXPECT_EQ(word_band(s), t < 16 ? Band{} : drawn(first, fade_mask(t - 16)));
            for (int i = 0; i < 2000; ++i) {
                bool band_attr = i >= 480 && i < 1040;
                ASSERT_EQ(s.cells[2 * i], 0xDF) << i;
                if (band_attr) continue;
                ASSERT_EQ(s.cells[2 * i + 1], 0) << i;
            }
        });
        EXPECT_EQ(calls.ax, (std::vector<uint16_t>{0x0003, 0x1003}));
        EXPECT_EQ(korvand::mode_start_tick, 0);
    }
}

TEST(IntroWords, PortraitsAppearWithTheThreeHims) {
    // What the portraits draw on a fresh words screen, one after another.
    load_show_state(0);
    emu::Machine ref;
    std::vector<emu::Screen> with;
    on_pc(ref, [&] {
        korvand::set_screen_layout(korvand::MODE_WORDS);
        with.push_back(ref.screen());
        for (uint8_t n = 0; n < 3; ++n) {
            korvand::show_portrait(n);
            with.push_back(ref.screen());
        }
    });

    load_show_state(0);
    emu::Machine m;
    drive(m, korvand::scene_intro_words, 0, 0, 300, [&](int t, const emu::Screen& s) {
        SCOPED_TRACE(t);
        size_t shown = t < 208 ? 0 : t < 224 ? 1 : t < 256 ? 2 : 3;
        EXPECT_TRUE(cells_equal(s, with[shown], 13, 24));
        if (t == 208 || t == 224 || t == 256) {
            EXPECT_EQ(word_band(s), drawn("hAneen", 0xFF));
        }
    });
}

TEST(IntroWords, LastTickClearsTheBufferUnseen) {
    // A slow machine: the last frame of the slot was painted at tick 500, while
    // "society" was light grey; ticks 501 to 511 are caught up before the next frame.
    load_show_state(1);
    emu::Machine m;
    VideoCalls calls;
    emu::Screen at500;
    drive(m, korvand::scene_intro_words, 0, 0, 500, [&](int, const emu::Screen& s) { at500 = s; });
    EXPECT_EQ(word_band(at500), drawn("society", fade_mask(4)));
    m.add_observer(&calls);
    on_pc(m, [&] {
        for (uint16_t t = 501; t <= 511; ++t) {
            korvand::tick_count = t;
            korvand::scene_intro_words(t);
        }
        korvand::render_frame(static_cast<uint8_t>(korvand::effect_mode), 511);
    });
    // The band keeps the colours it had; only the buffer behind it is empty.
    EXPECT_EQ(m.screen().cells, at500.cells);
    EXPECT_EQ(korvand::effect_mode, korvand::MODE_PICTURE);
    EXPECT_TRUE(calls.ax.empty());
    Band now;
    std::memcpy(now.data(), korvand::word_buffer, 560);
    EXPECT_EQ(now, Band{});
}

TEST(OutroWords, LayoutAndFirstWordInOneTickThenTwoBlankPauses) {
    for (uint8_t english : {0, 1}) {
        SCOPED_TRACE(english ? "English" : "Finnish");
        load_show_state(english);
        std::memset(korvand::word_buffer, 0x5A, sizeof korvand::word_buffer);
        korvand::effect_mode = korvand::MODE_ORBIT;
        emu::Machine m;
        VideoCalls calls;
        m.add_observer(&calls);
        drive(m, korvand::scene_outro_words, 3072, 0, 511, [&](int t, const emu::Screen& s) {
            SCOPED_TRACE(t);
            Band band = word_band(s);
            if (t < 16) {
                EXPECT_EQ(band, drawn(english ? "like" : "tAllA", fade_mask(t)));
            }
            if (t >= 128 && t < 144) {
                EXPECT_EQ(band, drawn(english ? "protect" : "tulevaisuuden", fade_mask(t)));
            }
            if ((t >= 240 && t < 256) || t >= 480) {
                EXPECT_EQ(band, Band{});
            }
            if (t >= 464 && t < 480) {
                EXPECT_EQ(band, drawn(english ? "hands" : "kynsiinsA", fade_mask(t)));
            }
            EXPECT_EQ(korvand::effect_mode, korvand::MODE_WORDS);
        });
        EXPECT_EQ(calls.ax, (std::vector<uint16_t>{0x0003, 0x1003}));
        EXPECT_EQ(korvand::mode_start_tick, 3072);
    }
}

TEST(WordScenes, OnlyTheChosenTicksLeaveTheBandBlank) {
    struct Case {
        void (*scene)(uint16_t);
        std::vector<int> blank;  // word ticks that draw no word
    } cases[] = {{korvand::scene_intro_words, {0}}, {korvand::scene_outro_words, {240, 480, 496}}};
    for (uint8_t english : {0, 1}) {
        for (const Case& c : cases) {
            load_show_state(english);
            emu::Machine m;
            std::vector<int> blank;
            drive(m, c.scene, 0, 0, 511, [&](int t, const emu::Screen&) {
                if ((t & 15) != 0) return;
                Band now;
                std::memcpy(now.data(), korvand::word_buffer, 560);
                if (now == Band{}) blank.push_back(t);
            });
            EXPECT_EQ(blank, c.blank);
        }
    }
}
