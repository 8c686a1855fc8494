// The figure, detection and credit scenes, tick by tick: the values their
// per-tick steps add up to and the captions they leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "data/small_font.h"
#include "display/display.h"
#include "emu/machine.h"
#include "fx3d/fx3d.h"
#include "scenes/scenes.h"
#include "shell/shell.h"
#include "show_run.h"
#include "text_fx/text_fx.h"
#include "timing/timing.h"

namespace {

// The caption as text, read back from caption_buffer up to the cursor.
std::string caption_text() {
    std::string text;
    for (int c = 0; c < korvand::caption_cursor; ++c) {
        char found = '?';
        for (int g = 0; g < 27 && found == '?'; ++g) {
            bool same = true;
            for (int r = 0; r < 5; ++r)
                for (int j = 0; j < 3; ++j)
                    same &= korvand::caption_buffer[(1 + r) * 80 + 4 * c + j] ==
                            korvand::small_font[15 * g + 3 * r + j];
            if (same) found = static_cast<char>('@' + g);
        }
        text += found;
    }
    return text;
}

struct Sample {
    int16_t a_on, a_x, a_y, a_dist, b_x, b_y, b_dist, flags;
    uint16_t mode;
    std::string caption;
    std::vector<uint8_t> buffer;
};

// Calls a scene script for every tick of its slot on an emulated PC and keeps
// the state after each call.
std::vector<Sample> run_slot(int ticks, const std::function<void(int)>& scene) {
    testing_support::reset_show_globals();
    korvand::tall_mode = 1;
    korvand::screen_segment = 0xB800;
    std::memset(korvand::caption_buffer, 0xAE, korvand::BAND_SIZE);  // left by an earlier slot
    korvand::caption_cursor = 3;
    korvand::scene_flags = 3;
    korvand::sprite_a_on = 1;
    std::vector<Sample> samples;
    emu::Machine machine;
    machine.run([&] {
        for (int t = 0; t < ticks; ++t) {
            scene(t);
            samples.push_back({korvand::sprite_a_on, korvand::sprite_a_x, korvand::sprite_a_y,
                               korvand::sprite_a_dist, korvand::sprite_b_x, korvand::sprite_b_y,
                               korvand::sprite_b_dist, korvand::scene_flags, korvand::effect_mode,
                               caption_text(),
                               {korvand::caption_buffer, korvand::caption_buffer + korvand::BAND_SIZE}});
        }
        return 0;
    });
    return samples;
}

}  // namespace

TEST(Scenes3d, PanelFiguresApproachHoldAndRecede) {
    const auto s = run_slot(512, [](int t) { korvand::scene_panel(static_cast<int16_t>(t)); });
    struct Check {
        int t;
        int16_t a_dist, b_dist;
        bool a_on, b_on;
    } checks[] = {
        {0, 0, 0, false, false},      {191, 0, 0, false, false},   {192, 989, 0, true, false},
        {223, 648, 0, true, false},   {224, 637, 989, true, true}, {258, 263, 615, true, true},
        {259, 252, 604, true, true},  {290, 252, 263, true, true}, {291, 252, 252, true, true},
        {363, 252, 252, true, true},  {364, 267, 252, true, true}, {403, 852, 252, true, true},
        {404, 867, 268, true, true},  {511, 2472, 1980, true, true},
    };
    for (const Check& c : checks) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(s[c.t].a_dist, c.a_dist);
        EXPECT_EQ(s[c.t].b_dist, c.b_dist);
        EXPECT_EQ((s[c.t].a_on & 1) != 0, c.a_on);
        EXPECT_EQ((s[c.t].flags & 1) != 0, c.b_on);
    }
    for (int t = 0; t < 512; ++t) {
        ASSERT_EQ(s[t].mode, korvand::MODE_PANEL) << t;
        ASSERT_NE(s[t].a_dist, 1000) << t;
        ASSERT_NE(s[t].b_dist, 1000) << t;
        if (t >= 259 && t <= 363) {
            ASSERT_EQ(s[t].a_dist, 252) << t;
        }
        if (t >= 291 && t <= 403) {
            ASSERT_EQ(s[t].b_dist, 252) << t;
        }
    }
    EXPECT_EQ(s[511].a_x, 40);
    EXPECT_EQ(s[511].a_y, 16);
    EXPECT_EQ(s[511].b_x, 40);
    EXPECT_EQ(s[511].b_y, 36);
}

TEST(Scenes3d, ScanningTurnsTheBeamsOnAndTypesItsCaption) {
    const auto s = run_slot(512, [](int t) { korvand::scene_scanning(static_cast<int16_t>(t)); });
    EXPECT_EQ(s[0].mode, korvand::MODE_LANDSCAPE);
    EXPECT_EQ(s[0].flags, 0);
    EXPECT_EQ(s[0].buffer, std::vector<uint8_t>(korvand::BAND_SIZE, 0)) << "the layout clears it";
    EXPECT_EQ(s[191].flags, 0);
    EXPECT_EQ(s[192].flags, 1);
    struct Check {
        int t;
        const char* caption;
    } checks[] = {{192, ""}, {195, ""}, {196, "S"}, {199, "S"}, {200, "SC"},
                  {264, "SCANNING@FOR@ELITE"}, {268, "SCANNING@FOR@ELITES"},
                  {511, "SCANNING@FOR@ELITES"}};
    for (const Check& c : checks) EXPECT_EQ(s[c.t].caption, c.caption) << c.t;
    EXPECT_EQ(s[511].buffer, s[268].buffer);
    EXPECT_EQ(s[511].flags, 1);
}

TEST(Scenes3d, DetectionPlacesTheCraftAndLetsItDriftAway) {
    const auto s = run_slot(512, [](int t) { korvand::scene_detected(static_cast<int16_t>(t)); });
    EXPECT_EQ(s[0].mode, korvand::MODE_LANDSCAPE);
    struct Check {
        int t;
        int16_t flags, x, dist;
        const char* caption;
    } checks[] = {
        {0, 3, 8, 256, ""},      {127, 3, 8, 256, ""},       {128, 2, 8, 256, ""},
        {132, 2, 8, 256, "E"},   {188, 2, 8, 256, "ELITES@DETECTED"},
        {256, 2, 8, 256, "ELITES@DETECTED"},               {257, 2, 8, 264, "ELITES@DETECTED"},
        {259, 2, 8, 280, "ELITES@DETECTED"},               {260, 2, 9, 288, "ELITES@DETECTED"},
        {507, 2, 70, 2264, "ELITES@DETECTED"},             {508, 2, 71, 2272, "ELITES@DETECTED"},
        {511, 2, 71, 2296, "ELITES@DETECTED"},
    };
    for (const Check& c : checks) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(s[c.t].flags, c.flags);
        EXPECT_EQ(s[c.t].b_x, c.x);
        EXPECT_EQ(s[c.t].b_dist, c.dist);
        EXPECT_EQ(s[c.t].caption, c.caption);
    }
    EXPECT_EQ(s[184].caption, "ELITES@DETECTE");
}

TEST(Scenes3d, CreditsAndGreetingsKeepTheirSchedule) {
    const auto s = run_slot(1024, [](int t) { korvand::scene_credits(static_cast<uint16_t>(t)); });
    EXPECT_EQ(s[0].mode, korvand::MODE_ORBIT);
    EXPECT_EQ(s[0].flags, 0);
    EXPECT_EQ(s[0].buffer, std::vector<uint8_t>(korvand::BAND_SIZE, 0));

    struct Check {
        int t;
        const char* caption;
    } checks[] = {
        {255, ""}, {256, "C"}, {304, "CODE@BY@QUORA"}, {308, "CODE@BY@QUORAX"},
        {351, "CODE@BY@QUORAX"}, {352, "B"}, {408, "BEEPS@BY@QUORAX"},
        {447, "BEEPS@BY@QUORAX"}, {448, "G"}, {480, "GREETINGS"}, {511, "GREETINGS"},
    };
    for (const Check& c : checks) EXPECT_EQ(s[c.t].caption, c.caption) << c.t;

    // After tick 0 only multiples of 4 change anything; the finished credits hold.
    for (int t = 1; t < 1024; ++t) {
        if (t % 4 != 0) {
            ASSERT_EQ(s[t].buffer, s[t - 1].buffer) << t;
        }
    }
    for (int t = 312; t < 352; ++t) ASSERT_EQ(s[t].buffer, s[308].buffer) << t;
    for (int t = 412; t < 448; ++t) ASSERT_EQ(s[t].buffer, s[408].buffer) << t;
    for (int t = 484; t < 512; ++t) ASSERT_EQ(s[t].buffer, s[480].buffer) << t;

    // Greeting lines 32 ticks each in groups, blank between the groups.
    const int line_at[12] = {512, 544, 576, 640, 672, 704, 768, 800, 832, 896, 928, 992};
    for (int blank : {608, 736, 864, 960}) {
        EXPECT_EQ(s[blank].caption, "") << blank;
        EXPECT_EQ(s[blank + 31].buffer, std::vector<uint8_t>(korvand::BAND_SIZE, 0)) << blank;
    }
    std::vector<std::string> lines;
    for (int n = 0; n < 12; ++n) {
        const int t = line_at[n];
        SCOPED_TRACE(testing::Message() << "greeting line " << n + 1);
        lines.push_back(s[t].caption);
        EXPECT_NE(s[t].caption, s[t - 1].caption);
        const int shown_until = n == 11 ? 1023 : t + 31;
        EXPECT_EQ(s[shown_until].buffer, s[t].buffer);
    }
    EXPECT_EQ(s[1023].caption, lines[11]) << "the last line is still up when the show ends";

    // Their form: two names joined by "@@", three on line 9, one on line 11, and
    // two words joined by one "@" on line 12.
    auto names = [](const std::string& line) {
        std::vector<std::string> parts;
        size_t from = 0, at;
        while ((at = line.find("@@", from)) != std::string::npos) {
            parts.push_back(line.substr(from, at - from));
            from = at + 2;
        }
        parts.push_back(line.substr(from));
        return parts;
    };
    for (int n = 0; n < 12; ++n) {
        SCOPED_TRACE(lines[n]);
        EXPECT_LE(lines[n].size(), 15u);
        EXPECT_EQ(lines[n].find_first_not_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
        const auto parts = names(lines[n]);
        const size_t want = n == 8 ? 3 : (n >= 10 ? 1 : 2);
        EXPECT_EQ(parts.size(), want);
        for (const std::string& p : parts) {
            EXPECT_FALSE(p.empty());
            if (n != 11) {
                EXPECT_EQ(p.find('@'), std::string::npos);
            }
        }
    }
    const std::string last = lines[11];
    EXPECT_EQ(std::count(last.begin(), last.end(), '@'), 1);
    EXPECT_NE(last.front(), '@');
    EXPECT_NE(last.back(), '@');
}
