// The run's sound as files: the WAV of a run, the FM register stream as DOSBox
// Raw OPL read back by AdPlug's own player.
#include <gtest/gtest.h>

#include <adplug/dro2.h>
#include <adplug/opl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "emu/machine.h"
#include "host/files/sound_files.h"
#include "host_process.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "sound_ports.h"
#include "timing/timing.h"

using host_test::run_korvand;
using host_test::slurp;
using host_test::TempDir;

namespace {

uint32_t le32(const std::string& s, size_t at) {
    return uint8_t(s[at]) | uint8_t(s[at + 1]) << 8 | uint8_t(s[at + 2]) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}
uint16_t le16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

TEST(SoundFiles, WavOfARunIsTheSameEveryTime) {
    for (const char* device : {"2", "1"}) {
        SCOPED_TRACE(device);
        TempDir dir;
        std::string keys = std::string("--keys=") + device + "@2<esc>";
        for (const char* name : {"a.wav", "b.wav"})
            ASSERT_EQ(run_korvand({"--display=none", keys, "--wav=" + dir / name}).exit_code, 0);
        std::string a = slurp(dir / "a.wav"), b = slurp(dir / "b.wav");
        EXPECT_EQ(a, b);
        ASSERT_GT(a.size(), 44u);
        EXPECT_EQ(a.substr(0, 4), "RIFF");
        EXPECT_EQ(le32(a, 4), a.size() - 8);
        EXPECT_EQ(a.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(le16(a, 20), 1);       // PCM
        EXPECT_EQ(le16(a, 22), 1);       // mono
        EXPECT_EQ(le32(a, 24), 48000u);
        EXPECT_EQ(le16(a, 34), 16);
        EXPECT_EQ(a.substr(36, 4), "data");
        EXPECT_EQ(le32(a, 40), a.size() - 44);
        // Escape at two seconds ends the show: a little over two seconds of sound.
        double seconds = double(le32(a, 40)) / 2 / 48000;
        EXPECT_GT(seconds, 2.0);
        EXPECT_LT(seconds, 2.5);
        double sum = 0;
        for (size_t i = 44; i + 1 < a.size(); i += 2) sum += std::abs(int16_t(le16(a, i)));
        EXPECT_GT(sum / double(le32(a, 40) / 2), 300) << "the song is heard";
        // The device reset at the end leaves the AdLib's output settling: the
        // file fades out instead of stopping on it.
        EXPECT_EQ(int16_t(le16(a, a.size() - 2)), 0) << "no click at the end";
    }
}

// An OPL that notes each write and when the player made it.
struct RecordingOpl : Copl {
    double ms = 0;
    std::vector<std::tuple<uint8_t, uint8_t, double>> writes;
    void write(int reg, int val) override { writes.emplace_back(uint8_t(reg), uint8_t(val), ms); }
    void init() override {}
};

TEST(SoundFiles, DroIsTheRegisterStreamWithItsTiming) {
    korvand::sound_on = 1;
    korvand::use_adlib = 1;
    korvand::song_order_pos = 0;
    korvand::song_pattern = 2;
    korvand::song_row = 0;
    TempDir dir;
    sound_testing::PortLog log;
    {
        emu::Machine machine;
        host::DroWriter dro(dir / "run.dro");
        machine.add_observer(&log);
        machine.add_observer(&dro);
        machine.run([] {
            // Forty ticks of the song, then the reset, then a long pause
            // (the VGA status polled for most of a second) and one more write.
            korvand::install_tick_clock();
            while (korvand::tick_count < 40) {
            }
            korvand::remove_tick_clock();
            while (emu::Machine::current()->now() < 1'500'000'000u) pc::in(0x3DA);
            korvand::opl_write(0xB0, 0x05);
            return 0;
        });
        dro.finish(machine);
        ASSERT_GT(machine.now(), 1'200'000'000u);
    }
    korvand::sound_on = 0;
    korvand::use_adlib = 0;

    std::string file = slurp(dir / "run.dro");
    ASSERT_GT(file.size(), 26u);
    EXPECT_EQ(file.substr(0, 8), "DBRAWOPL");
    EXPECT_EQ(le16(file, 8), 2);
    EXPECT_EQ(le16(file, 10), 0);
    EXPECT_EQ(file[20], 0) << "OPL2";
    EXPECT_EQ(file[21], 0) << "interleaved";
    EXPECT_EQ(file[22], 0) << "uncompressed";
    size_t codemap = uint8_t(file[25]);
    EXPECT_LE(codemap, 117u);
    EXPECT_EQ(le32(file, 12) * 2, file.size() - 26 - codemap) << "pairs";

    // What reached the chip's registers, and when, counted from the first.
    std::vector<std::tuple<uint8_t, uint8_t, double>> expected;
    int index = -1;
    emu::nanos first = 0;
    for (const auto& w : log.writes) {
        if (w.port == 0x388) index = w.value;
        if (w.port != 0x389 || !host::DroWriter::is_register(uint8_t(index))) continue;
        if (expected.empty()) first = w.t;
        expected.emplace_back(uint8_t(index), w.value, double(w.t - first) / 1e6);
    }
    ASSERT_GT(expected.size(), 250u);

    RecordingOpl opl;
    Cdro2Player player(&opl);
    ASSERT_TRUE(player.load(dir / "run.dro", CProvider_Filesystem()));
    player.rewind(0);
    opl.writes.clear();
    while (player.update()) opl.ms += 1000.0 / player.getrefresh();
    ASSERT_EQ(opl.writes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::get<0>(opl.writes[i]), std::get<0>(expected[i]));
        EXPECT_EQ(std::get<1>(opl.writes[i]), std::get<1>(expected[i]));
        EXPECT_NEAR(std::get<2>(opl.writes[i]), std::get<2>(expected[i]), 1.0);
    }
    // The whole run's length, from the first write to the end.
    EXPECT_NEAR(double(le32(file, 16)), std::get<2>(expected.back()), 2.0);
}

TEST(SoundFiles, DroLeavesOutAddressesWithoutARegister) {
    int count = 0;
    for (int r = 0; r < 256; ++r) count += host::DroWriter::is_register(uint8_t(r));
    EXPECT_EQ(count, 5 + 4 * 18 + 18 + 9 + 9 + 1 + 9);  // the OPL2's registers, E0h..F5h included
    for (uint8_t r : {0x01, 0x08, 0x20, 0x35, 0x48, 0x95, 0xA8, 0xB8, 0xBD, 0xC8, 0xE0, 0xF5})
        EXPECT_TRUE(host::DroWriter::is_register(r)) << std::hex << int(r);
    for (uint8_t r : {0x00, 0x05, 0x09, 0x26, 0x2F, 0x36, 0xA9, 0xB9, 0xBC, 0xC9, 0xEE, 0xF6})
        EXPECT_FALSE(host::DroWriter::is_register(r)) << std::hex << int(r);
}

}  // namespace

namespace {

// Live sound with SDL's dummy device, and with a driver that does not exist.
TEST(LiveSound, PlaysInStepWithTheClockOrWarnsOnceAndGoesOnSilent) {
    struct Case {
        const char* driver;
        bool warns;
    } cases[] = {{"dummy", false}, {"no-such-driver", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        auto start = std::chrono::steady_clock::now();
        auto r = run_korvand({"--display=none", "--audio=on", "--keys=2@1<esc>"});
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        unsetenv("SDL_AUDIODRIVER");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.out.find("Aneemisuus on tulevaisuuden sana."), std::string::npos);
        if (c.warns) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.err.rfind("korvand2: no sound output", 0), 0u) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
            // A second of show heard live cannot take less than a second.
            EXPECT_GE(wall, 1.0);
        }
    }
    // The sound card keeps the run to the wall clock but types no keys: a
    // question nobody can answer still ends the run.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto r = run_korvand({"--display=none", "--audio=on", "--keys="});
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(r.exit_code, 3);
}

}  // namespace
