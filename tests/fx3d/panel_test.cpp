// The rotating panel: its edges, the half-height and texture column of every
// screen column, the clipping of a column, and the two figures over it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data/images.h"
#include "display/display.h"
#include "fx3d/fx3d.h"
#include "shell/shell.h"

using korvand::canvas;

namespace {

// Copies the whole canvas, so a picture can still be compared after the next draw overwrites the
// shared buffer.
std::vector<uint8_t> current_canvas() { return {canvas, canvas + korvand::CANVAS_SIZE}; }

// Reads 50 rows whatever tall_mode says, so in 80x25 the rows below the picture are compared too.
std::vector<uint8_t> canvas_column(const std::vector<uint8_t>& c, int column) {
    std::vector<uint8_t> v;
    for (int row = 0; row < 50; ++row) v.push_back(c[row * 80 + column]);
    return v;
}

// The cells one panel column with this half-height and texture column draws.
std::vector<uint8_t> panel_column(int column, int half_height, int u) {
    // The clear isolates this column but wipes the shared canvas, so a caller copies its own
    // picture out first. The row mode is whatever tall_mode holds.
    std::memset(canvas, 0, korvand::CANVAS_SIZE);
    korvand::draw_panel_column(static_cast<uint8_t>(column), static_cast<uint8_t>(half_height),
                               static_cast<uint8_t>(u));
    return canvas_column(current_canvas(), column);
}

struct Column {
    int column, half_height, u;
};

class Panel : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so no later test inherits 80x25 or a figure switched on.
    void TearDown() override {
        korvand::tall_mode = 1;
        korvand::sprite_a_on = korvand::scene_flags = 0;
    }
};

}  // namespace

// Half-heights and texture columns are checked through their effect: each listed column must equal
// the same column drawn alone with the expected values.
TEST_F(Panel, ColumnsTakeTheirHalfHeightAndTextureColumnFromTheTick) {
    struct Case {
        const char* name;
        uint16_t t;
        uint8_t tall;
        int first, last;              // the screen columns the panel covers
        std::vector<Column> columns;  // some of them, as drawn
    } cases[] = {
        {"t 32: edges at 70 and 9, the texture counting up", 32, 1, 9, 69,
         {{9, 12, 0}, {10, 11, 0}, {11, 11, 0}, {12, 11, 1}, {13, 11, 1}, {14, 11, 2}, {69, 11, 29}}},
        {"t 96: the other face, the texture counting down", 96, 1, 8, 71,
         {{8, 12, 0}, {9, 12, 31}, {10, 12, 31}, {11, 12, 30}, {12, 12, 30}, {13, 12, 29}, {71, 12, 0}}},
        {"t 8: the near edge off screen, clipped at the top", 8, 1, 0, 45, {{0, 41, 1}}},
        {"t 32 in 80x25", 32, 0, 9, 69,
         {{9, 5, 0}, {10, 5, 0}, {11, 5, 1}, {12, 5, 1}, {13, 5, 2}, {69, 5, 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korvand::tall_mode = c.tall;
        std::memset(canvas, 0, korvand::CANVAS_SIZE);
        korvand::draw_panel(c.t);
        const std::vector<uint8_t> drawn = current_canvas();
        for (const Column& col : c.columns)
            EXPECT_EQ(canvas_column(drawn, col.column), panel_column(col.column, col.half_height, col.u))
                << "column " << col.column;
        const std::vector<uint8_t> empty(50, 0);
        for (int x = 0; x < 80; ++x) {
            // The range is inclusive and stops short of the right edge: at t 32 the edges are 9
            // and 70, and the last column drawn is 69.
            const bool covered = x >= c.first && x <= c.last;
            EXPECT_EQ(canvas_column(drawn, x) != empty, covered) << "column " << x;
        }
    }
}

TEST_F(Panel, EdgeOnPanelDrawsNothing) {
    // Multiples of 64; 1088 is 17 × 64 and does not fit in a byte, so ticks beyond 255 are covered
    // too.
    for (uint16_t t : {0, 64, 128, 192, 1024 + 64}) {
        std::memset(canvas, 0, korvand::CANVAS_SIZE);
        korvand::draw_panel(t);
        EXPECT_EQ(current_canvas(), std::vector<uint8_t>(korvand::CANVAS_SIZE, 0)) << "t " << t;
    }
}

TEST_F(Panel, ColumnSpreadsTheTextureOverItsRowsAndClipsThem) {
    auto texel = [](int u, int row) { return korvand::panel_texture[32 * row + u]; };
    // The rows run from centre − half_height to centre + half_height − 1, then are clipped. Around
    // row 24, half-height 12 gives 12..35, while 41 would give −17..64 and is cut to 0..48. Around
    // row 12 in 80x25, 5 gives 7..16.
    struct Case {
        const char* name;
        uint8_t tall;
        int half_height, u;
        int top, bottom;                // rows drawn
        std::vector<int> texture_rows;  // texture row shown from the top row on (a prefix)
    } cases[] = {
        {"clipped at row 0: start 102 (texture row 3), down to row 48", 1, 41, 1, 0, 48,
         {3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 5}},
        {"half-height 12 around row 24", 1, 12, 5, 12, 35, {0, 0, 0, 1, 1, 2, 3, 3, 4}},
        {"never row 49", 1, 30, 0, 0, 48, {2, 2, 2, 2, 2, 3}},
        {"80x25: around row 12, rows 0..24", 0, 5, 7, 7, 16, {0, 0, 1, 3, 4, 6, 7, 9, 11, 12}},
        {"80x25: clipped at both ends", 0, 20, 7, 0, 24, {3, 3, 3, 4, 4, 4, 5}},
        {"only the low five bits of u count", 1, 12, 5 + 64, 12, 35, {0, 0, 0, 1, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korvand::tall_mode = c.tall;
        const std::vector<uint8_t> col = panel_column(33, c.half_height, c.u);
        for (int row = 0; row < 50; ++row) {
            const bool drawn = row >= c.top && row <= c.bottom;
            // A zero cell counts as not drawn, so this relies on the sampled texture cells being
            // non-zero.
            EXPECT_EQ(col[row] != 0, drawn) << "row " << row;
        }
        // Only the listed prefix is matched to exact texels. The mask keeps the lookup inside the
        // 32-wide texture row: 5 + 64 = 69, and 69 & 31 = 5.
        for (size_t k = 0; k < c.texture_rows.size(); ++k)
            EXPECT_EQ(col[c.top + k], texel(c.u & 31, c.texture_rows[k])) << "row " << c.top + k;
    }
}

// The expected sizes fit 16384 / dist rounded down: 1000 gives 16, 252 gives 65, 2472 gives 6. The
// column is x − size / 2, so 40 − 32 = 8 at the nearest. The row is y − size / 8, or y / 2 − size
// / 32 in 80x25: for y 36 and size 65 that is 28 or 16.
TEST_F(Panel, FiguresArePlacedBySizeAndRowMode) {
    struct Case {
        const char* name;
        uint8_t tall;
        int16_t x, y, dist;
        int column, row, size;
    } cases[] = {
        {"A at distance 1000", 1, 40, 16, 1000, 32, 14, 16},
        {"A at distance 1000, 80x25", 0, 40, 16, 1000, 32, 8, 16},
        {"A at its nearest", 1, 40, 16, 252, 8, 8, 65},
        {"A at its nearest, 80x25", 0, 40, 16, 252, 8, 6, 65},
        {"B at its nearest", 1, 40, 36, 252, 8, 28, 65},
        {"B at its nearest, 80x25", 0, 40, 36, 252, 8, 16, 65},
        {"A at its farthest", 1, 40, 16, 2472, 37, 16, 6},
        {"only the low bytes of x and y", 1, 256 + 40, 256 + 36, 1000, 32, 34, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korvand::tall_mode = c.tall;
        std::memset(canvas, 0, korvand::CANVAS_SIZE);
        // The reference takes the corner and size directly; the size shares its argument with the
        // row-mode flag.
        korvand::blit_scaled(c.row * 80 + c.column, korvand::panel_image_a,
                             (c.tall ? 0 : korvand::BLIT_SHORT) | c.size, c.dist);
        const std::vector<uint8_t> want = current_canvas();
        std::memset(canvas, 0, korvand::CANVAS_SIZE);
        korvand::blit_figure(korvand::panel_image_a, c.x, c.y, c.dist);
        EXPECT_EQ(current_canvas(), want);
        // Without this, two blank canvases would pass as a match.
        EXPECT_NE(want, std::vector<uint8_t>(korvand::CANVAS_SIZE, 0));
    }
}

TEST_F(Panel, FrameIsThePanelWithTheFiguresOredOver) {
    for (uint8_t tall : {1, 0}) {
        SCOPED_TRACE(int(tall));
        korvand::tall_mode = tall;
        const uint16_t t = 32;
        korvand::sprite_a_x = korvand::sprite_b_x = 40;
        korvand::sprite_a_y = 16;
        korvand::sprite_b_y = 36;
        korvand::sprite_a_dist = 300;
        korvand::sprite_b_dist = 400;

        // Draws one layer on a blank canvas and returns a copy, so the layers can be combined by
        // hand below. The figures' literal arguments must match the sprite globals set above.
        auto alone = [&](auto draw) {
            std::memset(canvas, 0, korvand::CANVAS_SIZE);
            draw();
            return current_canvas();
        };
        const auto panel = alone([&] { korvand::draw_panel(t); });
        const auto a = alone([] { korvand::blit_figure(korvand::panel_image_a, 40, 16, 300); });
        const auto b = alone([] { korvand::blit_figure(korvand::panel_image_b, 40, 36, 400); });

        struct Case {
            int16_t a_on, flags;
            // Only bit 0 of each value counts: 3 shows a figure and 2 does not.
            bool with_a, with_b;
        } cases[] = {{0, 0, false, false}, {1, 0, true, false}, {0, 1, false, true},
                     {3, 3, true, true},   {2, 2, false, false}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "a_on " << c.a_on << " flags " << c.flags);
            korvand::sprite_a_on = c.a_on;
            korvand::scene_flags = c.flags;
            std::memset(canvas, 0x77, korvand::CANVAS_SIZE);  // cleared by the frame
            korvand::draw_panel_frame(t);
            std::vector<uint8_t> want(korvand::CANVAS_SIZE, 0x77);
            // In 80x25 the frame may touch only the first 2000 cells; the rest must keep the 0x77
            // fill.
            const int used = tall ? 4000 : 2000;
            for (int i = 0; i < used; ++i)
                want[i] = panel[i] | (c.with_a ? a[i] : 0) | (c.with_b ? b[i] : 0);
            EXPECT_EQ(current_canvas(), want);
        }
    }
}
