// The run's sound as the sinks get it: made on the machine's own thread (a
// live run) or with the FM core on a thread of its own (a file run).
#include "shared/audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "emu/machine.h"
#include "platform/pc.h"

namespace {

struct Heard : shared::AudioSink {
    std::vector<int16_t> got;
    int finished = 0;
    void samples(const int16_t* data, size_t count) override { got.insert(got.end(), data, data + count); }
    void finish() override { ++finished; }
};

void wait_retrace() {
    while ((pc::in(0x3DA) & 8) == 0) {
    }
    while ((pc::in(0x3DA) & 8) != 0) {
    }
}

void opl(uint8_t reg, uint8_t value) {
    pc::out(0x388, reg);
    pc::out(0x389, value);
}

// `lead` retraces of the speaker alone, then `frames` retraces of a
// two-channel FM tune, a new note every fourth, and the speaker's tone
// changing under it; then the run ends mid-frame.
std::vector<int16_t> play(emu::OplCore core, bool threaded, int lead, int frames, emu::nanos& end) {
    shared::Audio audio(core, threaded);
    Heard heard;
    audio.add_sink(&heard);
    emu::Machine m(emu::Config{1.0, false});
    m.add_observer(&audio);
    m.run([&] {
        const uint8_t regs[] = {0x20, 0x23, 0x40, 0x43, 0x60, 0x63, 0x80, 0x83, 0xE0, 0xE3, 0xC0};
        const uint8_t values[] = {0x21, 0x22, 0x10, 0x02, 0xF4, 0xF3, 0x25, 0x26, 0x01, 0x02, 0x06};
        for (int f = 0; f < lead; ++f) {
            pc::out(0x43, 0xB6);
            pc::out(0x42, static_cast<uint8_t>(f * 29));
            pc::out(0x42, 0x03);
            pc::out(0x61, f % 3 == 2 ? 0x00 : 0x03);
            wait_retrace();
        }
        opl(0x01, 0x20);
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < sizeof regs; ++i) opl(static_cast<uint8_t>(regs[i] + ch), values[i]);
        for (int f = 0; f < frames; ++f) {
            if (f % 4 == 0) {
                opl(0xA0, static_cast<uint8_t>(0x57 + 3 * f));
                opl(0xB0, static_cast<uint8_t>(0x31 - (f / 4) % 2 * 0x20));
                opl(0xA1, static_cast<uint8_t>(0x87 - f));
                opl(0xB1, 0x2D);
                uint16_t divisor = static_cast<uint16_t>(400 + 37 * f);
                pc::out(0x43, 0xB6);
                pc::out(0x42, static_cast<uint8_t>(divisor));
                pc::out(0x42, static_cast<uint8_t>(divisor >> 8));
                pc::out(0x61, f % 8 == 0 ? 0x03 : 0x00);
            }
            wait_retrace();
        }
        opl(0xB0, 0x11);
        return 0;
    });
    audio.finish(m);
    end = m.now();
    EXPECT_EQ(heard.finished, 1);
    return heard.got;
}

TEST(Audio, TheFmCoreOnAThreadOfItsOwnMakesTheSameSamples) {
    // Runs shorter than the thread's lag, and longer; every core; the FM
    // chip written from the start, or first after the speaker alone (made on
    // the machine's thread until then).
    for (emu::OplCore core : {emu::OplCore::nuked, emu::OplCore::mame, emu::OplCore::woody})
        for (auto [lead, frames] : {std::pair{0, 0}, {0, 3}, {0, int(shared::Audio::LAG) + 1}, {0, 150}, {7, 0},
                                    {int(shared::Audio::LAG) + 2, 3}, {40, 150}}) {
            SCOPED_TRACE(testing::Message() << "core " << int(core) << ", " << lead << " + " << frames << " frames");
            emu::nanos end = 0, end_threaded = 0;
            std::vector<int16_t> one = play(core, false, lead, frames, end);
            std::vector<int16_t> two = play(core, true, lead, frames, end_threaded);
            ASSERT_EQ(end, end_threaded);
            EXPECT_EQ(one.size(), static_cast<size_t>(std::ceil(double(end) * shared::AUDIO_RATE / 1e9)));
            EXPECT_EQ(two, one);
            if (frames == 150) {
                double sum = 0;
                for (int16_t s : one) sum += double(s) * s;
                EXPECT_GT(std::sqrt(sum / double(one.size())), 300) << "the tune sounds";
            }
        }
}

}  // namespace
