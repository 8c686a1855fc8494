// The OPL2 output: raw writes with their delays, the cache, the reset and the
// rest and note actions.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/shell.h"
#include "sound/sound.h"
#include "sound_ports.h"

using namespace korvand;
using sound_testing::PortLog;
using sound_testing::RegWrites;
using sound_testing::run_on_pc;

namespace {

class Adlib : public ::testing::Test {
protected:
    void SetUp() override {
        sound_on = 1;
        use_adlib = 1;
        std::memset(opl_cache, 0, sizeof opl_cache);
    }
    void TearDown() override {
        sound_on = 0;
        use_adlib = 0;
    }
    // The register writes of `body`, run after a sound_init that is not logged.
    RegWrites after_init(const std::function<void()>& body) {
        PortLog log;
        size_t skip = 0;
        run_on_pc(log, [&] {
            sound_init();
            skip = log.writes.size();
            body();
        });
        log.writes.erase(log.writes.begin(), log.writes.begin() + static_cast<long>(skip));
        return log.opl();
    }
};

TEST_F(Adlib, WriteIsIndexThenDataWithTheirSettleReads) {
    PortLog log;
    run_on_pc(log, [] {
        opl_write(0xB0, 0x29);
        opl_write(0xA0, 0x57);
    });
    ASSERT_EQ(log.writes.size(), 4u);
    const uint16_t ports[] = {0x388, 0x389, 0x388, 0x389};
    const uint8_t values[] = {0xB0, 0x29, 0xA0, 0x57};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(log.writes[i].port, ports[i]);
        EXPECT_EQ(log.writes[i].value, values[i]);
    }
    // A port access is one microsecond: the data write comes after six status
    // reads, the next index write after 35 more.
    EXPECT_EQ(log.writes[1].t - log.writes[0].t, 7'000u);
    EXPECT_EQ(log.writes[2].t - log.writes[1].t, 36'000u);
}

TEST_F(Adlib, SetSendsOnlyChangedValues) {
    PortLog log;
    run_on_pc(log, [] {
        opl_set(0x20, 0x00);  // the cache starts at 0
        opl_set(0x20, 0x21);
        opl_set(0x20, 0x21);
        opl_set(0x21, 0x21);
    });
    EXPECT_EQ(log.opl(), (RegWrites{{0x20, 0x21}, {0x21, 0x21}}));
    EXPECT_EQ(opl_cache[0x20], 0x21);
    EXPECT_EQ(opl_cache[0x21], 0x21);
}

TEST_F(Adlib, InitClearsEveryRegisterThenLoadsBothChannels) {
    for (int round = 0; round < 2; ++round) {  // the second finds zeros cached and still writes them
        SCOPED_TRACE(round);
        PortLog log;
        run_on_pc(log, [] { sound_init(); });
        RegWrites w = log.opl();
        ASSERT_EQ(w.size(), 261u);
        for (int reg = 0; reg < 0xF0; ++reg) EXPECT_EQ(w[reg], std::make_pair(uint8_t(reg), uint8_t(0)));
        EXPECT_EQ(w[240], std::make_pair(uint8_t(0x01), uint8_t(0x20)));
        RegWrites instrument(w.begin() + 241, w.end());
        EXPECT_EQ(instrument, (RegWrites{{0x20, 0x21}, {0x23, 0x22}, {0x60, 0xFF}, {0x63, 0xFF},
                                         {0x80, 0x0F}, {0x83, 0x0F}, {0xE0, 0x02}, {0xE3, 0x01},
                                         {0xC0, 0x01}, {0x40, 0x42},
                                         {0x21, 0x21}, {0x24, 0x22}, {0x61, 0xFF}, {0x64, 0xFF},
                                         {0x81, 0x0F}, {0x84, 0x0F}, {0xE1, 0x02}, {0xE4, 0x01},
                                         {0xC1, 0x01}, {0x41, 0x42}}));
    }
}

TEST_F(Adlib, CacheAfterInit) {
    std::memset(opl_cache, 0x5A, sizeof opl_cache);
    PortLog log;
    run_on_pc(log, [] { sound_init(); });
    uint8_t expected[0xF0] = {};
    expected[0x01] = 0x20;
    const std::pair<uint8_t, uint8_t> channel0[] = {{0x20, 0x21}, {0x23, 0x22}, {0x60, 0xFF},
                                                    {0x63, 0xFF}, {0x80, 0x0F}, {0x83, 0x0F},
                                                    {0xE0, 0x02}, {0xE3, 0x01}, {0xC0, 0x01},
                                                    {0x40, 0x42}};
    for (auto [reg, value] : channel0) expected[reg] = expected[reg + 1] = value;
    for (int reg = 0; reg < 0xF0; ++reg) EXPECT_EQ(opl_cache[reg], expected[reg]) << std::hex << reg;
    for (int reg = 0xF0; reg < 0x100; ++reg) EXPECT_EQ(opl_cache[reg], 0x5A) << std::hex << reg;
}

TEST_F(Adlib, FirstNoteAfterInitWritesAllFourRegisters) {
    struct Case {
        uint8_t ch, n;
        RegWrites writes;
    } cases[] = {
        {0, 0x60, {{0x43, 0x02}, {0x40, 0x02}, {0xB0, 0x29}, {0xA0, 0x57}}},
        {1, 0x60, {{0x44, 0x02}, {0x41, 0x02}, {0xB1, 0x2D}, {0xA1, 0x57}}},
        {1, 0x8B, {{0x44, 0x02}, {0x41, 0x02}, {0xB1, 0x36}, {0xA1, 0x87}}},
        {0, 0x50, {{0x43, 0x02}, {0x40, 0x02}, {0xB0, 0x25}, {0xA0, 0x57}}},
        {0, 0x87, {{0x43, 0x02}, {0x40, 0x02}, {0xB0, 0x32}, {0xA0, 0x02}}},  // 514: F-number bit 8 set
        // Octave nibbles the song never holds: the block wraps modulo 8.
        {0, 0x20, {{0x43, 0x02}, {0x40, 0x02}, {0xB0, 0x39}, {0xA0, 0x57}}},  // block 6
        {1, 0x2B, {{0x44, 0x02}, {0x41, 0x02}, {0xB1, 0x3E}, {0xA1, 0x87}}},  // block 7
        {1, 0xF0, {{0x44, 0x02}, {0x41, 0x02}, {0xB1, 0x31}, {0xA1, 0x57}}},  // block 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.ch) << " " << std::hex << int(c.n));
        EXPECT_EQ(after_init([&] { adlib_note(c.ch, c.n, note_table[c.n & 0x0F]); }), c.writes);
    }
}

TEST_F(Adlib, RepeatedNotesRestsAndTheOtherChannel) {
    auto note = [](uint8_t ch, uint8_t n) { adlib_note(ch, n, note_table[n & 0x0F]); };
    // A rest before any note only lowers the carrier.
    EXPECT_EQ(after_init([] { adlib_rest(1); }), (RegWrites{{0x44, 0x0F}}));
    // The same note again: nothing. After a rest: only the carrier comes back.
    EXPECT_EQ(after_init([&] {
                  note(0, 0x65);
                  note(0, 0x65);
                  adlib_rest(0);
                  note(0, 0x65);
              }),
              (RegWrites{{0x43, 0x02}, {0x40, 0x02}, {0xB0, 0x29}, {0xA0, 0xCA},
                         {0x43, 0x0F}, {0x43, 0x02}}));
    // A new pitch changes only what differs; the rest of channel 1 leaves channel 0 alone.
    EXPECT_EQ(after_init([&] {
                  note(0, 0x70);
                  note(1, 0x70);
                  adlib_rest(1);
                  note(0, 0x72);
              }),
              (RegWrites{{0x43, 0x02}, {0x40, 0x02}, {0xB0, 0x2D}, {0xA0, 0x57},
                         {0x44, 0x02}, {0x41, 0x02}, {0xB1, 0x31}, {0xA1, 0x57},
                         {0x44, 0x0F}, {0xA0, 0x81}}));
}

TEST(AdlibSpeakerChoice, InitWithTheSpeakerOnlySwitchesItOff) {
    sound_on = 1;
    use_adlib = 0;
    PortLog log;
    run_on_pc(log, [] {
        pc::out(0x61, 0x0B);
        sound_init();
    });
    ASSERT_EQ(log.writes.size(), 2u);
    EXPECT_EQ(log.writes[1].port, 0x61);
    EXPECT_EQ(log.writes[1].value & 0xEF, 0x08);  // bit 4 is the refresh toggle
    sound_on = 0;
}

}  // namespace
