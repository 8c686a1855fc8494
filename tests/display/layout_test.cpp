// Screen layouts: the BIOS calls, the cell fill and the per-layout state of every id.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/display.h"
#include "fx3d/fx3d.h"
#include "shell/shell.h"
#include "show_run.h"
#include "text_fx/text_fx.h"
#include "text_fx_bands.h"
#include "timing/timing.h"

using testing_support::on_pc;
using testing_support::VideoCalls;

namespace {

// Each test builds a fresh emulated PC, resets the show's globals, runs set_screen_layout through
// on_pc and then compares screen memory, globals and recorded video BIOS calls with what is
// expected. The korvand globals outlive a Machine, so they are reset before each run, and the
// observer has to be attached before the layout runs or its calls go unrecorded. The two tests
// that look for state left alone also scribble over memory and globals first, so an untouched
// value can be told from a cleared one.
constexpr uint32_t TEXT = 0xB8000;

// A screen and show state that no layout produces, so every change shows.
void scribble(emu::Machine& m) {
    // The byte pattern makes each cell's attribute its character plus 7, modulo 256: cell 0 is 03h
    // with 0Ah. None of the fills expected below has that relation, so a scribbled cell can't pass
    // for a filled one. The 8000 bytes cover 80 x 50 cells, the tall screen.
    for (uint32_t i = 0; i < 8000; ++i) m.write8(TEXT + i, static_cast<uint8_t>(i * 7 + 3));
    korvand::mode_start_tick = 0xABCD;
    korvand::sprite_a_on = 1;
    korvand::scene_flags = 3;
    korvand::scroll_pos = 77;
    korvand::scroll_text_pos = 9;
    std::memset(korvand::scroll_ring, 0x5A, sizeof korvand::scroll_ring);
    std::memset(korvand::caption_buffer, 0x5A, sizeof korvand::caption_buffer);
    korvand::caption_cursor = 7;
    std::memset(korvand::word_buffer, 0x33, sizeof korvand::word_buffer);
}

bool all_bytes(const uint8_t* p, size_t n, uint8_t v) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != v) return false;
    return true;
}

// What lies beyond the filled cells: blanks of 0720h left by the mode set, or the scribbled bytes
// as they were.
enum Rest { CLEARED_BY_MODE_SET, UNTOUCHED };

// One row of expectations for an id and a tall_mode value. In the table tall_mode matters only to
// ids 2, 3 and 5, where the font call 1112h replaces the mode set 0003h, so nothing clears the
// screen first and the fill has to cover all 4000 cells.
struct LayoutCase {
    uint8_t id;
    uint8_t tall;
    // AX of each call, in the order made. The rows with 1003h are those that expect blink off.
    std::vector<uint16_t> video_calls;
    // 560 is seven rows of 80, 2000 is 25 rows and 4000 is 50 rows.
    uint16_t cells;  // filled from the screen's start
    uint16_t cell;   // character, attribute << 8
    Rest rest;
    uint8_t rows;
    bool blink;
    bool figures_reset, caption_cleared, scroller_reset, start_tick_set;
};

}  // namespace

TEST(ScreenLayout, EveryIdInBothHeights) {
    const LayoutCase cases[] = {
        {0, 0, {0x0003}, 2000, 0x0720, CLEARED_BY_MODE_SET, 25, true, false, false, false, false},
        {0, 1, {0x0003}, 2000, 0x0720, CLEARED_BY_MODE_SET, 25, true, false, false, false, false},
        {1, 0, {0x0003, 0x1003}, 2000, 0x00DF, CLEARED_BY_MODE_SET, 25, false, false, false, false, true},
        {1, 1, {0x0003, 0x1003}, 2000, 0x00DF, CLEARED_BY_MODE_SET, 25, false, false, false, false, true},
        {2, 0, {0x0003, 0x1003}, 2000, 0x00B0, CLEARED_BY_MODE_SET, 25, false, true, false, false, false},
        {2, 1, {0x1112, 0x1003}, 4000, 0x00B0, UNTOUCHED, 50, false, true, false, false, false},
        {3, 0, {0x0003, 0x1003}, 2000, 0x00B0, CLEARED_BY_MODE_SET, 25, false, true, true, false, false},
        {3, 1, {0x1112, 0x1003}, 4000, 0x00B0, UNTOUCHED, 50, false, true, true, false, false},
        {4, 0, {0x1003}, 560, 0x00DF, UNTOUCHED, 25, false, false, false, true, false},
        {4, 1, {0x1003}, 560, 0x00DF, UNTOUCHED, 25, false, false, false, true, false},
        {5, 0, {0x0003, 0x1003}, 2000, 0x00B0, CLEARED_BY_MODE_SET, 25, false, true, true, false, false},
        {5, 1, {0x1112, 0x1003}, 4000, 0x00B0, UNTOUCHED, 50, false, true, true, false, false},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << int(c.id) << " tall_mode " << int(c.tall));
        testing_support::reset_show_globals();
        korvand::screen_segment = 0xB800;
        korvand::tall_mode = c.tall;
        emu::Machine m;
        VideoCalls calls;
        m.add_observer(&calls);
        scribble(m);
        // The copy is taken after the scribble and before the layout runs, as the reference for
        // UNTOUCHED cells.
        std::vector<uint8_t> before(8000);
        for (uint32_t i = 0; i < 8000; ++i) before[i] = m.read8(TEXT + i);
        on_pc(m, [&] {
            // Differs from the scribbled ABCDh, so a start tick taken from tick_count shows.
            korvand::tick_count = 1234;
            korvand::set_screen_layout(c.id);
        });

        EXPECT_EQ(calls.ax, c.video_calls);
        emu::Screen s = m.screen();
        EXPECT_EQ(s.rows, c.rows);
        EXPECT_EQ(s.blink, c.blink);
        // All 4000 cells are compared even when 25 rows show, so a fill that runs past its end is
        // caught. For layout 4, cell 560 must still hold AAA3h, from bytes 1120 and 1121.
        for (uint32_t i = 0; i < 4000; ++i) {
            uint8_t ch = m.read8(TEXT + 2 * i), attr = m.read8(TEXT + 2 * i + 1);
            uint16_t want = c.cell;
            if (i >= c.cells)
                want = c.rest == UNTOUCHED ? static_cast<uint16_t>(before[2 * i] | before[2 * i + 1] << 8)
                                           : 0x0720;
            // ASSERT leaves the whole test at the first wrong cell instead of reporting thousands;
            // the remaining cases then don't run.
            ASSERT_EQ(ch | attr << 8, want) << "cell " << i;
        }

        EXPECT_EQ(korvand::sprite_a_on, c.figures_reset ? 0 : 1);
        EXPECT_EQ(korvand::scene_flags, c.figures_reset ? 0 : 3);
        EXPECT_EQ(korvand::caption_cursor, c.caption_cleared ? 0 : 7);
        EXPECT_TRUE(all_bytes(korvand::caption_buffer, 560, c.caption_cleared ? 0 : 0x5A));
        EXPECT_EQ(korvand::scroll_pos, c.scroller_reset ? 0 : 77);
        EXPECT_EQ(korvand::scroll_text_pos, c.scroller_reset ? 0 : 9);
        EXPECT_TRUE(all_bytes(korvand::scroll_ring, sizeof korvand::scroll_ring, c.scroller_reset ? 0 : 0x5A));
        EXPECT_EQ(korvand::mode_start_tick, c.start_tick_set ? 1234 : 0xABCD);
        // No layout clears the word band's buffer.
        EXPECT_TRUE(all_bytes(korvand::word_buffer, 560, 0x33));
    }
}

TEST(ScreenLayout, UnknownIdsChangeNothing) {
    // 6 is the first id past the table's last, and 128 and 255 have the top bit set. They are ints
    // so that the trace prints numbers, not characters.
    for (int id : {6, 7, 128, 255}) {
        SCOPED_TRACE(id);
        testing_support::reset_show_globals();
        korvand::screen_segment = 0xB800;
        korvand::tall_mode = 1;
        emu::Machine m;
        VideoCalls calls;
        m.add_observer(&calls);
        scribble(m);
        emu::Screen before = m.screen();
        on_pc(m, [&] { korvand::set_screen_layout(static_cast<uint8_t>(id)); });
        emu::Screen after = m.screen();
        EXPECT_TRUE(calls.ax.empty());
        EXPECT_EQ(after.cells, before.cells);
        EXPECT_EQ(after.blink, before.blink);
        EXPECT_EQ(korvand::mode_start_tick, 0xABCD);
        EXPECT_EQ(korvand::scroll_pos, 77);
        EXPECT_EQ(korvand::caption_cursor, 7);
        EXPECT_EQ(korvand::scene_flags, 3);
    }
}

TEST(ScreenLayout, ScrollerBandOverAPictureKeepsModeAndFont) {
    // In 50 rows the scroller layout must not fall back to 25.
    testing_support::reset_show_globals();
    korvand::screen_segment = 0xB800;
    emu::Machine m;
    VideoCalls calls;
    m.add_observer(&calls);
    on_pc(m, [] {
        // The test's own font call is recorded too, so it heads the expected list. A mode set by
        // the layout would show there as 0003h.
        korvand::video_bios(0x1112);
        korvand::set_screen_layout(korvand::MODE_SCROLLER);
    });
    EXPECT_EQ(calls.ax, (std::vector<uint16_t>{0x1112, 0x1003}));
    EXPECT_EQ(m.screen().rows, 50);
}

TEST(ScreenLayout, FillsTheMonoScreenWhenChosen) {
    testing_support::reset_show_globals();
    korvand::screen_segment = 0xB000;
    emu::Machine m;
    on_pc(m, [] { korvand::set_screen_layout(korvand::MODE_WORDS); });
    emu::Screen s = m.screen();
    EXPECT_EQ(s.segment, 0xB000);
    // Character DFh in attribute 00h, the cell that layout 1 fills with in the table above.
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) ASSERT_EQ(s.ch(col, row) | s.attr(col, row) << 8, 0x00DF);
}
