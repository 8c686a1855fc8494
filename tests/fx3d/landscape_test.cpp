// The landscape frame: its per-frame values, the beams, the craft and the lit terrain.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data/images.h"
#include "display/display.h"
#include "fx3d/fx3d.h"
#include "shell/shell.h"
#include "text_fx/text_fx.h"

using korvand::canvas;

namespace {

// Fills the canvas before a draw to show which cells stay untouched. It works only while no drawn
// colour equals it; the random beam colour cannot, because the mask 0xEE clears bit 4, which is
// set in 0x5A.
constexpr uint8_t MARK = 0x5A;

// Prepares one row mode. The depth tables are built after tall_mode is set and must be built again
// when it changes. The fixed generator state gives each case the same start.
void set_up_tables(uint8_t tall) {
    korvand::tall_mode = tall;
    korvand::random_state = 1;
    korvand::build_heightmap();
    korvand::build_depth_tables();
}

std::vector<uint8_t> current_canvas() { return {canvas, canvas + korvand::CANVAS_SIZE}; }

struct Beam {
    uint8_t column;  // start column; the row, the end and the colours are shared
};

// One tick with its scene settings, and the values that the frame should derive from them. The
// test passes those values straight to the drawing functions, so a wrong one shows up as different
// cells.
struct FrameCase {
    const char* name;
    uint16_t t;
    uint8_t tall;
    // Bit 0 of flags turns the beams on. The two cases at t 2048 also set bit 1, and there craft_x
    // 8 and craft_dist 256 come back as column 8 and step 256.
    int16_t flags, craft_x, craft_dist;
    // What the frame must come to:
    uint16_t camera;
    uint8_t light_column, light_slice;
    uint8_t column, row;
    uint16_t step;
    // In these cases size is 16384 / step rounded down (16384 / 678 gives 24), and hr is size / 4
    // in 80x50 or size / 8 in 80x25, giving 6 and 3.
    uint8_t size, hr;
    uint8_t target_row;
    bool second_beam;  // false when column + size passes 79
};

class Landscape : public ::testing::Test {
protected:
    // Puts back the mode, the flags and the caption only. The depth tables, the heightmap and the
    // generator state keep what the last test left, so a test has to build the ones it depends on.
    void TearDown() override {
        korvand::tall_mode = 1;
        korvand::scene_flags = 0;
        korvand::caption_clear();
    }
};

}  // namespace

// Each case is drawn twice: once step by step from the expected values, once by
// draw_landscape_frame from the tick. Equal canvases prove the values and the drawing order, but
// not the drawing functions themselves, which both sides share.
TEST_F(Landscape, FrameComesFromItsTickInBothRowModes) {
    const FrameCase cases[] = {
        {"t 1024, own path", 1024, 1, 0, 0, 0, 24, 56, 7, 16, 18, 1002, 16, 4, 0, false},
        {"t 1024, own path, 80x25", 1024, 0, 0, 0, 0, 24, 56, 7, 16, 9, 1002, 16, 2, 0, false},
        {"t 2048, placed craft, beams", 2048, 1, 3, 8, 256, 24, 56, 7, 8, 13, 256, 64, 16, 28, true},
        {"t 2048, 80x25", 2048, 0, 3, 8, 256, 24, 56, 7, 8, 6, 256, 64, 8, 14, true},
        {"t 1152, own path at its largest, beams", 1152, 1, 1, 0, 0, 8216, 56, 7, 16, 18, 243, 67,
         16, 28, false},
        {"t 1152, 80x25", 1152, 0, 1, 0, 0, 8216, 56, 7, 16, 9, 243, 67, 8, 14, false},
        {"t 1056: light column 24, light slice 6", 1056, 1, 0, 0, 0, 2094, 24, 6, 16, 24, 924, 17,
         4, 0, false},
        {"t 1087: light column 55, light slice 4, beams", 1087, 1, 1, 0, 0, 4087, 55, 4, 15, 15,
         678, 24, 6, 20, true},
        {"t 1087, 80x25", 1087, 0, 1, 0, 0, 4087, 55, 4, 15, 7, 678, 24, 3, 10, true},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_up_tables(c.tall);
        korvand::scene_flags = c.flags;
        korvand::sprite_b_x = c.craft_x;
        korvand::sprite_b_dist = c.craft_dist;
        korvand::sprite_b_y = 99;  // not read here
        korvand::caption_show("SCAN");

        // The frame composed by hand from the values it must use.
        std::memset(canvas, MARK, korvand::CANVAS_SIZE);
        std::memcpy(canvas, korvand::caption_buffer, korvand::BAND_SIZE);
        const int cleared_rows = c.tall ? 36 : 11;
        std::memset(canvas + korvand::BAND_SIZE, 0, cleared_rows * 80);
        korvand::draw_terrain(c.camera, c.light_column, c.light_slice);
        // Taken after the terrain but handed to the complete frame further down. This fits because
        // draw_terrain must leave the generator alone; if it took a number, the beams would
        // differ.
        const uint32_t state = korvand::random_state;
        const bool beams = c.flags & 1;
        if (beams) {
            // The colour takes the first random number and the third beam's column the second.
            // Swapping these two lines would change both.
            const uint8_t colour = korvand::next_random() & 0xEE;
            // Falls within the craft's width: with column 8 and size 64 it lies in 8..71.
            const uint8_t third = static_cast<uint8_t>(c.column + korvand::next_random() % c.size);
            const uint8_t start_row = static_cast<uint8_t>(c.row + c.hr);
            korvand::draw_line(c.column, start_row, c.light_column, c.target_row, 0xFF);
            // A start column past 79 would land in the next canvas row. 8 + 64 = 72 still fits,
            // while 16 + 67 = 83 does not, so that beam is left out.
            if (c.second_beam)
                korvand::draw_line(c.column + c.size, start_row, c.light_column, c.target_row, 0xFF);
            korvand::draw_line(third, start_row, c.light_column, c.target_row, colour);
        }
        const uint32_t state_after = korvand::random_state;
        // The craft comes last and so lies over the beams where they meet. Size and mode flag
        // share one argument.
        korvand::blit_scaled(c.row * 80 + c.column, korvand::craft_image,
                             (c.tall ? 0 : korvand::BLIT_SHORT) | c.size, c.step);
        const std::vector<uint8_t> want = current_canvas();

        // Winds the generator back so that the real frame draws the same random numbers as the one
        // composed above.
        korvand::random_state = state;
        std::memset(canvas, MARK, korvand::CANVAS_SIZE);
        korvand::draw_landscape_frame(c.t);
        EXPECT_EQ(current_canvas(), want);
        EXPECT_EQ(korvand::random_state, beams ? state_after : state)
            << "two generator draws with the beams on, none without";

        // The rows below the cleared ones are repainted in every frame.
        const int used = c.tall ? 4000 : 2000;
        for (int i = 0; i < used; ++i) ASSERT_NE(canvas[i], MARK) << "cell " << i;
        // The canvas is larger than the rows in use (50 or 25 rows of 80), and the frame must not
        // write past them.
        for (int i = used; i < korvand::CANVAS_SIZE; ++i) ASSERT_EQ(canvas[i], MARK) << "cell " << i;
    }
}

TEST_F(Landscape, TerrainBandsAndLightingOnAFlatField) {
    // On a flat field of height 0 the slices rise by their lift alone, so slices 5..11
    // each show as a band over the one before: 8, 6, 6, 2, 2, 2, 1 rows in 80x50;
    // 4, 3, 3, 1, 1, 1 and slice 11 hidden in 80x25.
    struct Band {
        int rows;
        uint8_t colour;
    };
    struct Case {
        const char* name;
        uint8_t tall;
        int16_t flags;
        int column;
        std::vector<Band> bands;  // from the bottom row up
    } cases[] = {
        {"light column - 1: the light slice at level 0", 1, 1, 39,
         {{8, 0x39}, {6, 0x37}, {6, 0x78}, {2, 0x07}, {2, 0x01}, {2, 0x03}, {1, 0x00}}},
        {"the next column on the left is lit alike", 1, 1, 38,
         {{8, 0x39}, {6, 0x37}, {6, 0x78}, {2, 0x07}, {2, 0x01}, {2, 0x03}, {1, 0x00}}},
        {"four to the right: shade 1", 1, 1, 43,
         {{8, 0x39}, {6, 0x13}, {6, 0x13}, {2, 0x03}, {2, 0x01}, {2, 0x01}, {1, 0x00}}},
        {"sixteen to the right: unlit", 1, 1, 55,
         {{8, 0x19}, {6, 0x11}, {6, 0x10}, {2, 0x01}, {2, 0x00}, {2, 0x01}, {1, 0x00}}},
        {"beams off: unlit", 1, 0, 39,
         {{8, 0x19}, {6, 0x11}, {6, 0x10}, {2, 0x01}, {2, 0x00}, {2, 0x01}, {1, 0x00}}},
        {"80x25, light column - 1", 0, 1, 39,
         {{4, 0x39}, {3, 0x37}, {3, 0x78}, {1, 0x07}, {1, 0x01}, {1, 0x03}}},
        {"80x25, beams off", 0, 0, 39,
         {{4, 0x19}, {3, 0x11}, {3, 0x10}, {1, 0x01}, {1, 0x00}, {1, 0x01}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korvand::tall_mode = c.tall;
        // Needed in each case, because the list goes from 80x50 to 80x25 and the tables depend on
        // the mode.
        korvand::build_depth_tables();
        std::memset(korvand::heightmap, 0, korvand::HEIGHTMAP_SIZE);
        korvand::scene_flags = c.flags;
        std::memset(canvas, MARK, korvand::CANVAS_SIZE);
        // The light stands at column 40, slice 7, which is the third band from the bottom. With
        // the whole field at height 0, the camera position has no effect on the heights sampled.
        korvand::draw_terrain(1234, 40, 7);
        // Walks up from the bottom row, one step for each band row. In 80x50 the bands add up to
        // 27 rows, so the walk ends at row 22.
        int row = c.tall ? 49 : 24;
        for (const Band& b : c.bands)
            for (int n = 0; n < b.rows; ++n, --row)
                EXPECT_EQ(canvas[row * 80 + c.column], b.colour) << "row " << row;
        // Everything above the last band must be untouched: the terrain does not clear the sky
        // itself.
        for (; row >= 0; --row) EXPECT_EQ(canvas[row * 80 + c.column], MARK) << "row " << row;
    }
}

TEST_F(Landscape, ColumnsSampleTheirGroupsRightToLeft) {
    // Raise the one cell that slice 0 samples for lateral positions 27..29
    // (groups 67..69): canvas columns 12, 11 and 10 rise to 32 rows of the nearest
    // colour, hiding every farther slice; the index wraps below 0.
    korvand::tall_mode = 1;
    korvand::build_depth_tables();
    std::memset(korvand::heightmap, 0, korvand::HEIGHTMAP_SIZE);
    const uint16_t camera = 100;
    // The cell raised below is the right one only if this offset holds, so the test stops here
    // when the table differs.
    ASSERT_EQ(korvand::ray_offsets[69][0], 266);
    // 100 - 266 is -166, and the mask turns it into 3930, near the end of the 4096 cells.
    korvand::heightmap[(camera - 266) & 0x0FFF] = 36;
    korvand::scene_flags = 0;
    std::memset(canvas, MARK, korvand::CANVAS_SIZE);
    korvand::draw_terrain(camera, 40, 7);
    // All 80 columns are checked, so a rise that spreads to column 9 or 13 fails too.
    for (int column = 0; column < 80; ++column) {
        const bool raised = column >= 10 && column <= 12;
        // Rows 18..49 are the 32 raised rows; rows 23..49 are the 27 rows of a flat column.
        const int top_row = raised ? 49 - 31 : 49 - 26;
        EXPECT_EQ(canvas[top_row * 80 + column], raised ? 0x99 : 0x00) << column;
        // The cell just above must still hold the mark, which fixes the exact height and not just
        // a minimum.
        EXPECT_EQ(canvas[(top_row - 1) * 80 + column], MARK) << column;
        EXPECT_EQ(canvas[49 * 80 + column], raised ? 0x99 : 0x19) << column;
    }
}
