// The orbiting figures: where each figure goes, which pass draws it, the
// lettering between the passes and its colour.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "data/images.h"
#include "display/display.h"
#include "fx3d/fx3d.h"
#include "shell/shell.h"
#include "text_fx/text_fx.h"
#include "timing/timing.h"

using korvand::canvas;

namespace {

std::vector<uint8_t> current_canvas() { return {canvas, canvas + korvand::CANVAS_SIZE}; }

// a and b are the orbit values given to draw_orbiter; row, column and size are where the figure
// should then appear. The sizes listed are 16384 / (2b + 256) rounded down: b = 40 gives 16384 /
// 336, so 48.
struct Figure {
    int16_t a, b;
    int row, column, size;
};

// The figure blitted where it must go: a narrow image, step 2b + 256.
void blit_figure_at(const Figure& f, uint8_t tall) {
    // A larger b makes a larger step through the image and goes with a smaller size, so the figure
    // looks farther away.
    korvand::blit_scaled(static_cast<uint16_t>(f.row * 80 + f.column), korvand::orbit_image,
                         (tall ? 0 : korvand::BLIT_SHORT) | korvand::BLIT_NARROW | f.size,
                         static_cast<uint16_t>(2 * f.b + 256));
}

// The lettering starts at row 16 in 80x50 and at row 8 in 80x25. Each mode has its own picture and
// span count, which must be used together.
void draw_picture(uint8_t tall, uint8_t colour) {
    if (tall)
        korvand::fill_spans(1280, korvand::span_picture_tall, 65, colour);
    else
        korvand::fill_spans(640, korvand::span_picture_short, 33, colour);
}

class Orbit : public ::testing::Test {
protected:
    // Resets the globals these tests change, so that a later test does not start in 80x25 or at a
    // late tick.
    void TearDown() override {
        korvand::tall_mode = 1;
        korvand::tick_count = 0;
        korvand::caption_clear();
    }
};

// T is used in two ways: as an argument of draw_orbiter for single figures, and as tick_count for
// the whole of draw_orbit.
struct Scene {
    const char* name;
    uint16_t T;
    uint8_t tall;
    std::vector<Figure> back, front;  // in drawing order
    uint8_t colour;
};

// The figures listed as back have b of 128 or more, those in front 40 or less. Rows for 80x25 are
// not just the tall rows halved and cut: 23 goes with 11, but 29 goes with 15. Columns and sizes
// stay the same in both modes.
const Scene SCENES[] = {
    {"T 0", 0, 1,
     {{0, 254, 23, 35, 21}, {63, 131, 29, 34, 31}, {-64, 128, 14, 33, 32}},
     {{1, 1, 18, 31, 63}}, 0xEE},
    {"T 0 in 80x25", 0, 0,
     {{0, 254, 11, 35, 21}, {63, 131, 15, 34, 31}, {-64, 128, 7, 33, 32}},
     {{1, 1, 9, 31, 63}}, 0xEE},
    {"T 3584, where the scene begins, as T 0", 3584, 1,
     {{0, 254, 23, 35, 21}, {63, 131, 29, 34, 31}, {-64, 128, 14, 33, 32}},
     {{1, 1, 18, 31, 63}}, 0xEE},
    {"T 3600", 3600, 1,
     {{44, 219, 26, 36, 23}, {-45, 217, 20, 36, 23}},
     {{45, 40, 31, 35, 48}, {-44, 38, 7, 35, 49}}, 0xEE},
};

}  // namespace

TEST_F(Orbit, EachFigureIsPlacedByItsOrbitValues) {
    for (const Scene& s : SCENES) {
        std::vector<Figure> all = s.back;
        all.insert(all.end(), s.front.begin(), s.front.end());
        for (const Figure& f : all) {
            SCOPED_TRACE(testing::Message() << s.name << " a " << f.a << " b " << f.b);
            korvand::tall_mode = s.tall;
            // Each figure gets an empty canvas of its own, so a misplaced one cannot be hidden by
            // another.
            std::memset(canvas, 0, korvand::CANVAS_SIZE);
            blit_figure_at(f, s.tall);
            const std::vector<uint8_t> want = current_canvas();
            std::memset(canvas, 0, korvand::CANVAS_SIZE);
            korvand::draw_orbiter(s.T, f.a, f.b);
            EXPECT_EQ(current_canvas(), want);
        }
    }
}

TEST_F(Orbit, FarFiguresGoBehindTheLetteringAndNearOnesInFront) {
    for (const Scene& s : SCENES) {
        SCOPED_TRACE(s.name);
        korvand::tall_mode = s.tall;
        std::memset(canvas, 0, korvand::CANVAS_SIZE);
        // Later drawing covers earlier drawing, so the three steps must keep this order: far
        // figures, lettering, near figures.
        for (const Figure& f : s.back) blit_figure_at(f, s.tall);
        draw_picture(s.tall, s.colour);
        for (const Figure& f : s.front) blit_figure_at(f, s.tall);
        const std::vector<uint8_t> want = current_canvas();

        korvand::tick_count = s.T;
        // draw_orbit paints over what is already there, so both sides must start from the same
        // empty canvas.
        std::memset(canvas, 0, korvand::CANVAS_SIZE);
        korvand::draw_orbit();
        EXPECT_EQ(current_canvas(), want);
    }
}

// Here the expected canvas gets its caption and black rows by hand before draw_orbit runs, while
// draw_orbit_frame has to lay them itself over a canvas full of 0x33. Cells past the used rows
// must keep that 0x33.
TEST_F(Orbit, FrameDrawsOverTheCaptionAndBlackUsedRows) {
    // In 80x25 at T 3600 the top figure starts at row 3, over the caption.
    for (uint8_t tall : {1, 0}) {
        SCOPED_TRACE(int(tall));
        korvand::tall_mode = tall;
        korvand::caption_show("GREETINGS");
        korvand::tick_count = 3600;
        const int used = tall ? 4000 : 2000;
        std::memset(canvas, 0x33, korvand::CANVAS_SIZE);
        std::memcpy(canvas, korvand::caption_buffer, korvand::BAND_SIZE);
        std::memset(canvas + korvand::BAND_SIZE, 0, used - korvand::BAND_SIZE);
        korvand::draw_orbit();
        const std::vector<uint8_t> want = current_canvas();
        if (!tall) {
            // Makes sure a figure really covers the caption at this cell, index 280. Without such
            // an overlap the comparison could not tell whether the caption was drawn before or
            // after the figures.
            EXPECT_NE(want[3 * 80 + 40], korvand::caption_buffer[3 * 80 + 40]);
        }

        std::memset(canvas, 0x33, korvand::CANVAS_SIZE);
        korvand::draw_orbit_frame();
        EXPECT_EQ(current_canvas(), want);
    }
}

TEST_F(Orbit, LetteringColourStepsEvery64Ticks) {
    // The colour is the one most lettering cells show (the figures cover only a few).
    struct Case {
        uint16_t T;
        // The colour follows T / 64 modulo 8: 3647 / 64 is 56 and gives the first, 3648 / 64 is 57
        // and gives the second, and 4096 / 64 is 64, the first again. The ticks on both sides of a
        // step pin down its exact place.
        uint8_t colour;
    } cases[] = {{3584, 0xEE}, {3647, 0xEE}, {3648, 0xAE}, {3711, 0xAE}, {3712, 0xCC},
                 {3776, 0xAA}, {3840, 0xEC}, {3904, 0xCD}, {3968, 0xEF}, {4032, 0xAB},
                 {4095, 0xAB}, {4096, 0xEE}};
    korvand::tall_mode = 1;
    std::memset(canvas, 0, korvand::CANVAS_SIZE);
    // Draws the lettering alone in a known colour to collect its cells. They stay valid for all
    // the cases because the picture does not move.
    draw_picture(1, 0x01);
    std::vector<int> lettering;
    for (int i = 0; i < korvand::CANVAS_SIZE; ++i)
        if (canvas[i] == 0x01) lettering.push_back(i);
    for (const Case& c : cases) {
        korvand::tick_count = c.T;
        std::memset(canvas, 0, korvand::CANVAS_SIZE);
        korvand::draw_orbit();
        std::map<uint8_t, int> seen;
        // Counts the colours found on the lettering cells only, so the black ground cannot win.
        for (int i : lettering) ++seen[canvas[i]];
        auto most = seen.begin();
        // Finds the colour with the highest count; on a tie the lower colour value stays, since
        // the map is in ascending order. It relies on at least one lettering cell having been
        // found.
        for (auto it = seen.begin(); it != seen.end(); ++it)
            if (it->second > most->second) most = it;
        EXPECT_EQ(most->first, c.colour) << "T " << c.T;
    }
}
