// The song and its sequencer: the position through patterns and the order
// list, and the first rows of the song as they reach the OPL2.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "../tools/song_sheet.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "sound_ports.h"

using namespace korvand;
using sound_testing::PortLog;
using sound_testing::RegWrites;
using sound_testing::run_on_pc;

namespace {

// song_pattern holds a copy of the order list's entry, so it has to move together with
// song_order_pos. Setting the position alone would leave the old pattern in place.
void set_position(uint8_t order_pos, uint8_t row) {
    song_order_pos = order_pos;
    song_pattern = song_order[order_pos];
    song_row = row;
}

struct Position {
    uint8_t order_pos, pattern, row;
    bool operator==(const Position&) const = default;
};
// Without the casts the uint8_t fields would print as characters. A failure now reads like 0/2/63:
// order position, pattern, row.
std::ostream& operator<<(std::ostream& o, const Position& p) {
    return o << int(p.order_pos) << "/" << int(p.pattern) << "/" << int(p.row);
}
Position position() { return {song_order_pos, song_pattern, song_row}; }

class Sequencer : public ::testing::Test {
protected:
    // The speaker actions only store frequencies, so the position can be run
    // through without a machine.
    void SetUp() override {
        sound_on = 1;
        use_adlib = 0;
        set_position(0, 0);
    }
    // A hold keeps whatever frequency is stored, so a value left here could carry over into the
    // next test.
    void TearDown() override {
        sound_on = 0;
        set_position(0, 0);
        speaker_freq[0] = speaker_freq[1] = 0;
    }
};

TEST_F(Sequencer, StartsAtPatternTwoAndCrossesPatternAndOrderEnds) {
    EXPECT_EQ(song_order[0], 2);
    // One call plays one row, and a pattern has 64. From the start, 1152 calls are 18 whole
    // patterns, which ends on order position 18, row 0; 64 * 20 calls pass all 20 entries and wrap
    // to the first.
    struct Case {
        Position from;
        int calls;
        Position to;
    } cases[] = {
        {{0, 2, 0}, 1, {0, 2, 1}},
        {{0, 2, 0}, 63, {0, 2, 63}},
        {{0, 2, 0}, 64, {1, 3, 0}},
        {{0, 2, 0}, 64 * 20, {0, 2, 0}},       // the whole order list, and back
        {{19, 5, 63}, 1, {0, 2, 0}},           // ORDER_END is passed in the same call
        {{18, 4, 63}, 1, {19, 5, 0}},
        {{0, 2, 0}, 1152, {18, 4, 0}},         // a full show of 4608 ticks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " +" << c.calls);
        set_position(c.from.order_pos, c.from.row);
        for (int i = 0; i < c.calls; ++i) music_step();
        EXPECT_EQ(position(), c.to);
    }
}

TEST_F(Sequencer, TheOrderListIsPlayedInFull) {
    const uint8_t order[] = {2, 3, 0, 1, 4, 5, 6, 7, 0, 1, 4, 5, 2, 3, 6, 7, 4, 5, 4, 5, 99};
    EXPECT_EQ(std::memcmp(song_order, order, sizeof order), 0);
    std::vector<uint8_t> played;
    // One pattern more than the 20 in the list, so that the return to the first entry is recorded
    // too.
    for (int i = 0; i < 64 * 21; ++i) {
        // This looks before the step, because the step moves on from row 0 and, at a pattern's
        // end, changes song_pattern as well.
        if (song_row == 0) played.push_back(song_pattern);
        music_step();
    }
    std::vector<uint8_t> expected(order, order + 20);
    expected.push_back(2);
    EXPECT_EQ(played, expected);
}

TEST_F(Sequencer, FirstRowsOfTheSongOnTheOpl) {
    use_adlib = 1;
    std::memset(opl_cache, 0, sizeof opl_cache);
    // Row by row, pattern 2: C-7/C-7, rests, C-5/hold, rest/hold, C-6/C-7,
    // rests, C-5/hold, rest/hold.
    const RegWrites rows[8] = {
        {{0x43, 0x02}, {0x40, 0x02}, {0xB0, 0x2D}, {0xA0, 0x57},
         {0x44, 0x02}, {0x41, 0x02}, {0xB1, 0x31}, {0xA1, 0x57}},
        {{0x43, 0x0F}, {0x44, 0x0F}},
        {{0x43, 0x02}, {0xB0, 0x25}},
        {{0x43, 0x0F}},
        {{0x43, 0x02}, {0xB0, 0x29}, {0x44, 0x02}},
        {{0x43, 0x0F}, {0x44, 0x0F}},
        {{0x43, 0x02}, {0xB0, 0x25}},
        {{0x43, 0x0F}},
    };
    // The rows must run in order, since each builds on the position and the opl_cache left by the
    // one before. In row 2 channel 0 goes from C-7 to C-5: 0xA0 already holds 0x57 and is not sent
    // again, while 0xB0 changes from 0x2D to 0x25. In row 4 channel 1 returns to the C-7 it had
    // before its rest, so only its carrier level, 0x44, is written.
    for (int r = 0; r < 8; ++r) {
        SCOPED_TRACE(r);
        PortLog log;
        run_on_pc(log, [&] {
            // The reset has to happen once, before the first row, and its own writes are dropped
            // so that the log holds just the step's. Repeating it for later rows would clear the
            // cached notes they rely on.
            if (r == 0) {
                sound_init();
                log.writes.clear();
            }
            music_step();
        });
        EXPECT_EQ(log.opl(), rows[r]);
    }
    EXPECT_EQ(position(), (Position{0, 2, 8}));
}

TEST_F(Sequencer, HoldKeepsAVoiceAndRestsTouchOnlyTheirChannel) {
    // Pattern 2, rows 0..4 on the speaker: C-7/C-7, rests, C-5/hold, rest/hold, C-6/C-7.
    struct Row {
        // Zero means "leave it as it is". 999 is no frequency the song produces in these rows, so
        // finding it again after rows 2 and 3 proves that the hold stored nothing. The next note,
        // C-7, then replaces it with 686.
        uint16_t before1;  // channel 1's frequency going in, when set (a sounding voice)
        uint16_t after0, after1;
    } rows[] = {
        {0, 686, 686},
        {0, 0, 0},
        {999, 0, 999},  // octave 5 silences channel 0; the hold keeps channel 1
        {0, 0, 999},    // the rest on channel 0 leaves channel 1 alone
        {0, 343, 686},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(int(song_row));
        if (r.before1 != 0) speaker_freq[1] = r.before1;
        music_step();
        EXPECT_EQ(speaker_freq[0], r.after0);
        EXPECT_EQ(speaker_freq[1], r.after1);
    }
}

// The sheet under art/ is what the show plays, and keeps the song's limits.
TEST(SongSheet, CompiledSongMatchesTheSheetAndItsLimits) {
    std::ifstream in(KORVAND_SOURCE_DIR "/art/song.txt");
    std::stringstream text;
    text << in.rdbuf();
    song_sheet::Song song = song_sheet::parse(text.str());
    // The parsed order includes the closing 99, so the end marker is compared as well.
    EXPECT_EQ(std::memcmp(song.order.data(), song_order, song.order.size()), 0);
    EXPECT_EQ(std::memcmp(song.patterns.data(), song_patterns, sizeof song_patterns), 0);

    const uint8_t pattern2[8][2] = {{0x70, 0x70}, {0xFE, 0xFE}, {0x50, 0xFF}, {0xFE, 0xFF},
                                    {0x60, 0x70}, {0xFE, 0xFE}, {0x50, 0xFF}, {0xFE, 0xFF}};
    EXPECT_EQ(std::memcmp(song_patterns + 2 * PATTERN_BYTES, pattern2, sizeof pattern2), 0);
    for (int p = 0; p < PATTERN_COUNT; ++p)
        for (int ch = 0; ch < 2; ++ch)
            for (int r = 0; r < PATTERN_ROWS; ++r) {
                // Each row holds two bytes, channel 0 first. Pattern 2, row 4, channel 1 is at 2 *
                // 128 + 4 * 2 + 1 = 265 and holds 0x70, octave 7 and note 0, a C.
                uint8_t n = song_patterns[p * PATTERN_BYTES + r * 2 + ch];
                // Rest (0xFE) and hold (0xFF) are the two highest values, so one comparison skips
                // both.
                if (n >= NOTE_REST) continue;
                SCOPED_TRACE(testing::Message() << p << "/" << r << "/" << ch);
                // The scale: C, D, D#, F, G, G#, A, A# and B.
                EXPECT_NE((0b111110101101 >> (n & 0x0F)) & 1, 0) << std::hex << int(n);
                EXPECT_GE(n >> 4, 5);
                EXPECT_LE(n >> 4, 8);
                // Row 63 has no next row in its pattern: the index would land in the following
                // pattern, or past the array for the last one.
                if (r < 63) {
                    EXPECT_NE(song_patterns[p * PATTERN_BYTES + (r + 1) * 2 + ch], NOTE_HOLD);
                }
            }
}

// The tune's shape: how many notes each channel plays, how low, how short,
// and where channel 1 runs through every row.
TEST(SongSheet, BassPulsesAndTheMelodyRunsAtThreePatternEnds) {
    auto at = [](int p, int r, int ch) { return song_patterns[p * PATTERN_BYTES + r * 2 + ch]; };
    struct Channel {
        int notes, octave5, then_rest;
    } const expected[2] = {{247, 180, 243}, {230, 27, 210}};
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        Channel got{0, 0, 0};
        for (int p = 0; p < PATTERN_COUNT; ++p)
            for (int r = 0; r < PATTERN_ROWS; ++r) {
                if (at(p, r, ch) >= NOTE_REST) continue;
                ++got.notes;
                // The shift binds tighter than the comparison, so this adds 1 when the octave
                // nibble is 5.
                got.octave5 += at(p, r, ch) >> 4 == 5;
                // A note on row 63 never counts as followed by a rest, whatever the next pattern
                // starts with.
                got.then_rest += r < 63 && at(p, r + 1, ch) == NOTE_REST;
            }
        EXPECT_EQ(got.notes, expected[ch].notes);
        EXPECT_EQ(got.octave5, expected[ch].octave5);
        EXPECT_EQ(got.then_rest, expected[ch].then_rest);
    }
    for (int p = 0; p < PATTERN_COUNT; ++p) {
        SCOPED_TRACE(p);
        // Counts channel 1's unbroken notes backwards from row 63. With notes in rows 60 to 63 and
        // a rest in row 59 the run is 4; a rest or hold in row 63 gives 0.
        int run = 0;
        while (run < PATTERN_ROWS && at(p, 63 - run, 1) < NOTE_REST) ++run;
        if (p == 3 || p == 5 || p == 7) {
            EXPECT_GE(run, 4);
            EXPECT_LE(run, 8);
        } else {
            EXPECT_EQ(run, 0);
        }
    }
}

TEST(SongSheet, ConverterRejectsWhatTheSongCannotHold) {
    // Builds a full sheet of eight patterns in which only the very last row's channel 0 cell
    // varies, so a bad cell is the sheet's single error and the parser has to get through
    // everything before it.
    auto sheet = [](const std::string& cell, const std::string& order = "2 3 0 1 end") {
        std::string s = "order " + order + "\n";
        for (int p = 0; p < 8; ++p) {
            s += "pattern " + std::to_string(p) + "\n";
            for (int r = 0; r < 64; ++r)
                s += std::to_string(r) + " " + (p == 7 && r == 63 ? cell : "---") + " off\n";
        }
        return s;
    };
    EXPECT_EQ(song_sheet::parse(sheet("A#8")).patterns[7 * 128 + 63 * 2], 0x8A);
    EXPECT_EQ(song_sheet::parse(sheet("off")).order, (std::vector<uint8_t>{2, 3, 0, 1, 99}));
    // The error is matched as a part of the message. The sheet cut at its last "63 " keeps rows 0
    // to 62, hence 63 rows; the final one jumps from row 0 to row 2.
    struct Bad {
        std::string text, error;
    } bad[] = {
        {sheet("C#6"), "outside the song's scale"},
        {sheet("E-6"), "outside the song's scale"},
        {sheet("F#7"), "outside the song's scale"},
        {sheet("C-4"), "octave must be 5 to 8"},
        {sheet("G-9"), "octave must be 5 to 8"},
        {sheet("H-6"), "is not a note"},
        {sheet("C6"), "is not a note"},
        {sheet("off", "2 3 8 end"), "no pattern 0 to 7"},
        {sheet("off", "2 3 0"), "finish with end"},
        {sheet("off", "2 end 3"), "after end"},
        {sheet("off").substr(0, sheet("off").rfind("63 ")), "pattern 7 has 63 rows"},
        {"order 2 end\npattern 0\n0 C-5 off\n2 C-5 off\n", "expected row 1"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.error);
        try {
            song_sheet::parse(b.text);
            // Reached only when parse did not throw, which is itself the failure.
            ADD_FAILURE() << "accepted";
        } catch (const song_sheet::SheetError& e) {
            EXPECT_NE(e.message.find(b.error), std::string::npos) << e.what();
        }
    }
}

}  // namespace
