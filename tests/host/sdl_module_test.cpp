// Live sound opened on a thread of its own while the run goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/sdl_module.h"

namespace {

// What the stand-in card was given, in order.
struct Heard {
    std::vector<int16_t> samples;
    std::vector<bool> holds;
    bool finished = false;
};
Heard* g_heard = nullptr;
std::atomic<bool> g_open_now{false};
std::atomic<int> g_opened{0};

struct Card : shared::AudioSink {
    void samples(const int16_t* data, size_t count) override {
        g_heard->samples.insert(g_heard->samples.end(), data, data + count);
    }
    void hold(bool held) override { g_heard->holds.push_back(held); }
    void finish() override { g_heard->finished = true; }
};

// A card that opens only when the test lets it, as SDL does when it is ready.
std::unique_ptr<shared::AudioSink> slow_card(std::string&) {
    ++g_opened;
    while (!g_open_now) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::make_unique<Card>();
}

std::unique_ptr<shared::AudioSink> no_card(std::string& why) {
    ++g_opened;
    why = "none here";
    return nullptr;
}

struct LaterAudioTest : ::testing::Test {
    Heard heard;
    int16_t next = 0;
    void SetUp() override {
        g_heard = &heard;
        g_open_now = false;
        g_opened = 0;
    }
    // A block of n samples counting on from the last.
    void send(shared::AudioSink& sink, size_t n) {
        std::vector<int16_t> block(n);
        for (int16_t& s : block) s = next++;
        sink.samples(block.data(), n);
    }
};

}  // namespace

TEST_F(LaterAudioTest, TheLatestSoundFromWhileTheCardOpensPlaysFirstThenTheRest) {
    std::string why;
    host::LaterAudio later(slow_card, why);
    for (int i = 0; i < 4; ++i) send(later, 1000);  // more than is held back
    later.hold(true);                                // the run suspended meanwhile
    EXPECT_TRUE(heard.samples.empty());
    g_open_now = true;
    // Each call looks whether the card is open by now.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (heard.samples.empty() && std::chrono::steady_clock::now() < give_up) {
        later.hold(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(heard.samples.size(), host::LaterAudio::HELD_BACK);
    EXPECT_EQ(heard.samples.front(), int16_t(4000 - host::LaterAudio::HELD_BACK));
    EXPECT_EQ(heard.samples.back(), 3999);
    ASSERT_FALSE(heard.holds.empty());
    EXPECT_TRUE(heard.holds.front());  // held before it hears anything
    later.hold(false);
    send(later, 500);
    later.finish();
    EXPECT_EQ(heard.samples.size(), host::LaterAudio::HELD_BACK + 500);
    EXPECT_EQ(heard.samples.back(), 4499);
    EXPECT_FALSE(heard.holds.back());
    EXPECT_TRUE(heard.finished);
    EXPECT_EQ(g_opened, 1);
}

TEST_F(LaterAudioTest, NoCardGivesItsReasonOnceTheSinkIsGone) {
    std::string why;
    auto later = std::make_unique<host::LaterAudio>(no_card, why);
    send(*later, 1000);
    later->finish();
    EXPECT_EQ(why, "");  // the opening thread's words reach the run only at its end
    later.reset();
    EXPECT_EQ(why, "none here");
    EXPECT_EQ(g_opened, 1);
}

TEST_F(LaterAudioTest, ARunThatMadeNoSoundNeverOpensTheCard) {
    std::string why;
    {
        host::LaterAudio later(no_card, why);
        later.hold(true);
        later.hold(false);
        later.finish();
    }
    EXPECT_EQ(why, "");
    EXPECT_EQ(g_opened, 0);
}
