// The shown screen of each 3D mode, from a file run of the program, against the
// frame composed here for the tick it was drawn at.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "display/display.h"
#include "fx3d/fx3d.h"
#include "host_process.h"
#include "shell/shell.h"
#include "text_fx/text_fx.h"
#include "timing/timing.h"

namespace {

constexpr double TICK_SECONDS = 16384.0 / 1193182.0;
// The tick clock starts about a millisecond into the run, after the dialogue and
// the tables. A dump in the middle of a tick shows the last frame presented: one
// drawn for that tick or for one of the few before it, never a later one.
constexpr double SHOW_START = 0.001 + TICK_SECONDS / 2;
constexpr int FRAME_LAG = 3;

struct Moment {
    const char* name;
    uint16_t tick;  // show tick of the dump; the scene's values hold around it
    std::function<void()> scene_state;  // what the scene has set by then
    std::function<void(uint16_t)> frame;
};

const Moment MOMENTS[] = {
    {"panel: both figures held at 252", 512 + 330,
     [] {
         korvand::sprite_a_on = 1;
         korvand::sprite_a_x = 40;
         korvand::sprite_a_y = 16;
         korvand::sprite_a_dist = 252;
         korvand::scene_flags = 1;
         korvand::sprite_b_x = 40;
         korvand::sprite_b_y = 36;
         korvand::sprite_b_dist = 252;
         korvand::caption_clear();
     },
     [](uint16_t t) { korvand::draw_panel_frame(t); }},
    {"landscape: the craft placed, the detection typed", 2048 + 222,
     [] {
         korvand::scene_flags = 2;
         korvand::sprite_b_x = 8;
         korvand::sprite_b_dist = 256;
         korvand::caption_show("ELITES@DETECTED");
     },
     [](uint16_t t) { korvand::draw_landscape_frame(t); }},
    {"orbit: the first credit typed", 3584 + 330,
     [] { korvand::caption_show("CODE@BY@QUORAX"); },
     [](uint16_t t) {
         korvand::tick_count = t;
         korvand::draw_orbit_frame();
     }},
};

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void screens_match_their_frames(const std::string& settings, uint8_t tall) {
    const host_test::TempDir dir;
    std::string command = std::string(KORVAND_BINARY) + " --display=none --keys=0";
    for (size_t m = 0; m < std::size(MOMENTS); ++m) {
        char when[64];
        std::snprintf(when, sizeof when, "%.3f", SHOW_START + MOMENTS[m].tick * TICK_SECONDS);
        command += " --screendump=" + std::string(when) + ":" + (dir / ("dump" + settings + std::to_string(m)));
    }
    command += " " + settings + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    // The tables as the program built them at start-up.
    korvand::tall_mode = tall;
    korvand::random_state = 1;
    korvand::build_heightmap();
    korvand::build_depth_tables();
    const int cells = tall ? 4000 : 2000;
    for (size_t m = 0; m < std::size(MOMENTS); ++m) {
        const Moment& moment = MOMENTS[m];
        SCOPED_TRACE(moment.name);
        const std::vector<uint8_t> dump = read_file(dir / ("dump" + settings + std::to_string(m)));
        ASSERT_EQ(dump.size(), static_cast<size_t>(2 * cells));
        std::vector<uint8_t> shown;
        for (int i = 0; i < cells; ++i) {
            ASSERT_EQ(dump[2 * i], 0xB0) << "cell " << i << " keeps the light shade";
            shown.push_back(dump[2 * i + 1]);
        }
        int matches = 0;
        for (int t = moment.tick - FRAME_LAG; t <= moment.tick; ++t) {
            moment.scene_state();
            std::memset(korvand::canvas, 0, korvand::CANVAS_SIZE);
            moment.frame(static_cast<uint16_t>(t));
            matches += std::equal(shown.begin(), shown.end(), korvand::canvas);
        }
        EXPECT_GE(matches, 1) << "no tick near " << moment.tick << " gives the shown frame";
    }
    korvand::tall_mode = 1;
    korvand::scene_flags = korvand::sprite_a_on = 0;
    korvand::caption_clear();
}

}  // namespace

TEST(Scenes3dScreen, ShownFramesIn80x50) { screens_match_their_frames("", 1); }

TEST(Scenes3dScreen, ShownFramesIn80x25) { screens_match_their_frames("2", 0); }
