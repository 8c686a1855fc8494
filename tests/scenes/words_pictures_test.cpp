// The scroller and picture scenes, driven tick by tick with one frame after every tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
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

// Scroll steps fed by ticks 0 to t: one each, and a second on odd ticks.
int steps_after(int t) { return t + 1 + (t + 1) / 2; }

}  // namespace

TEST(ScrollerScene, TextsAndTheirCharacters) {
    EXPECT_EQ(std::strlen(korvand::scroll_text_en), 135u);
    EXPECT_EQ(std::strlen(korvand::scroll_text_fi), 136u);
    for (const char* text : {korvand::scroll_text_en, korvand::scroll_text_fi})
        for (const char* p = text; *p != 0; ++p) {
            uint8_t ch = static_cast<uint8_t>(*p);
            ASSERT_TRUE((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '`' || ch == '{' || ch == '|')
                << *p;
        }
}

TEST(ScrollerScene, BandFollowsTheTextOverPictureZero) {
    struct Case {
        uint8_t english;
        const char* text;
        int last_fed, last_shown;  // ticks: the last character goes in, its columns leave
        int last_lit;              // the last tick with a pixel lit ("!" leaves a blank column)
    } cases[] = {{1, korvand::scroll_text_en, 449, 505, 504}, {0, korvand::scroll_text_fi, 453, 508, 508}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english ? "English" : "Finnish");
        // The screen picture 0 leaves, for the rows below the band.
        load_show_state(c.english);
        emu::Machine ref;
        on_pc(ref, [] {
            korvand::set_screen_layout(korvand::MODE_PICTURE);
            korvand::show_picture(0);
        });
        emu::Screen picture = ref.screen();

        load_show_state(c.english);
        emu::Machine m;
        VideoCalls calls;
        m.add_observer(&calls);
        int text_length = static_cast<int>(std::strlen(c.text));
        on_pc(m, [&] {
            for (int t = 0; t < 512; ++t) {
                korvand::scene_scroller(static_cast<uint16_t>(t));
                korvand::render_frame(static_cast<uint8_t>(korvand::effect_mode), static_cast<uint16_t>(1536 + t));
                emu::Screen s = m.screen();
                SCOPED_TRACE(t);
                ASSERT_EQ(korvand::effect_mode, korvand::MODE_SCROLLER);
                ASSERT_EQ(korvand::scroll_pos, steps_after(t));
                ASSERT_EQ(scroll_band(s), scroll_band_after(c.text, steps_after(t)));
                ASSERT_EQ(korvand::scroll_text_pos, std::min(steps_after(t) / 5, text_length));
                ASSERT_EQ(std::memcmp(s.cells.data() + 1120, picture.cells.data() + 1120, 4000 - 1120), 0);
                for (int i = 0; i < 560; ++i) ASSERT_EQ(s.cells[2 * i], 0xDF);
                ASSERT_FALSE(s.blink);
                bool band_empty = scroll_band(s) == Band{};
                ASSERT_EQ(band_empty, t < 3 || t > c.last_lit);
            }
        });
        EXPECT_EQ(calls.ax, (std::vector<uint16_t>{0x0003, 0x1003}));
        // The last character goes in on its tick, not before.
        EXPECT_LT(steps_after(c.last_fed - 1), 5 * text_length);
        EXPECT_GE(steps_after(c.last_fed), 5 * text_length);
        // Its five columns are on screen from the step after it went in, for 84 steps.
        EXPECT_LE(steps_after(c.last_shown), 5 * text_length + 84);
        EXPECT_GT(steps_after(c.last_shown + 1), 5 * text_length + 84);
    }
}

TEST(PictureScene, PicturesOnlyAtTheirTicks) {
    load_show_state(0);
    // Each picture as show_picture leaves the 80x25 screen.
    std::vector<std::vector<uint8_t>> pictures;
    for (uint8_t n = 0; n < 6; ++n) {
        emu::Machine ref;
        on_pc(ref, [&] { korvand::show_picture(n); });
        emu::Screen s = ref.screen();
        pictures.emplace_back(s.cells.begin(), s.cells.begin() + 4000);
    }
    // A cell no picture can draw (background 15) shows whether the screen was redrawn.
    emu::Machine m;
    VideoCalls calls;
    m.add_observer(&calls);
    std::vector<int> redrawn, shown;
    on_pc(m, [&] {
        for (int t = 0; t < 512; ++t) {
            pc::poke16(0xB800, 0, 0xF101);
            korvand::scene_pictures(static_cast<uint16_t>(t));
            korvand::render_frame(static_cast<uint8_t>(korvand::effect_mode), static_cast<uint16_t>(2560 + t));
            if (m.read8(0xB8001) == 0xF1) continue;
            redrawn.push_back(t);
            emu::Screen s = m.screen();
            std::vector<uint8_t> now(s.cells.begin(), s.cells.begin() + 4000);
            auto it = std::find(pictures.begin(), pictures.end(), now);
            shown.push_back(it == pictures.end() ? -1 : static_cast<int>(it - pictures.begin()));
        }
    });
    EXPECT_EQ(redrawn, (std::vector<int>{0, 64, 192, 256, 320, 384}));
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(korvand::effect_mode, korvand::MODE_PICTURE);
    EXPECT_EQ(calls.ax, std::vector<uint16_t>{0x0003});
}
