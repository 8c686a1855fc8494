// Recordings read back through FFmpeg's libraries: frames, rates, sound, sync
// and the files a failed recording leaves (none).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "emu/machine.h"
#include "host/files/output_file.h"
#include "host/files/recorder.h"
#include "host_process.h"
#include "recorder_decode.h"
#include "shared/render.h"
#include "shell/shell.h"
#include "show_run.h"

namespace fs = std::filesystem;
using host_test::TempDir;
using recorder_test::Decoded;
using recorder_test::decode;
using recorder_test::psnr;

namespace {

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}


// A program that shows its frame number in binary: cells 0..11 of row 12,
// two cells a bit, white for 1 and black for 0, on a blue screen (full
// blocks on their own colour, so foreground and background agree). It draws
// after each retrace, so retrace frame index i (0-based) shows number i.
// At `white_from` it paints the whole screen white.
int numbered_frames(emu::Machine& m, int frames, int white_from = -1) {
    for (int f = 0; f < frames; ++f) {
        bool white = white_from >= 0 && f >= white_from;
        for (int cell = 0; cell < 2000; ++cell) {
            m.poke(0xB800, static_cast<uint16_t>(cell * 2), 0xDB);  // full block
            m.poke(0xB800, static_cast<uint16_t>(cell * 2 + 1), white ? 0x7F : 0x11);
        }
        for (int bit = 0; bit < 12 && !white; ++bit)
            for (int half = 0; half < 2; ++half) {
                uint16_t at = static_cast<uint16_t>((12 * 80 + 20 + bit * 3 + half) * 2 + 1);
                m.poke(0xB800, at, (f >> (11 - bit)) & 1 ? 0x7F : 0x00);
            }
        for (uint64_t shown = m.frames(); m.frames() == shown;) m.in(0x3DA);  // the next retrace
    }
    return 0;
}

// Feeds the recorder the sound of the emulated time up to each retrace, as the
// audio renderer does: silence, then a 1 kHz tone from `tone_from` on.
struct ToneFeeder : emu::Observer {
    shared::AudioSink* sink;
    emu::nanos tone_from;
    uint64_t fed = 0;
    ToneFeeder(shared::AudioSink* s, emu::nanos from) : sink(s), tone_from(from) {}
    void retrace(emu::nanos t, emu::Machine&) override {
        uint64_t until = t * shared::AUDIO_RATE / 1'000'000'000u;
        std::vector<int16_t> block;
        for (; fed < until; ++fed) {
            bool on = fed * 1'000'000'000u / shared::AUDIO_RATE >= tone_from;
            block.push_back(on ? static_cast<int16_t>(12000 * std::sin(fed * 2 * M_PI / 48.0)) : 0);
        }
        sink->samples(block.data(), block.size());
    }
};

void record(const std::string& path, int fps, const std::function<int(emu::Machine&)>& program,
            emu::nanos tone_from = ~emu::nanos{0}) {
    auto recorder = host::Recorder::open(path, fps, false);
    emu::Machine m;
    ToneFeeder feeder(recorder.get(), tone_from);
    m.add_observer(recorder.get());
    m.add_observer(&feeder);
    m.run([&] { return program(m); });
    recorder->finish(m);
}

// The number a numbered_frames picture shows, read from the middle of its cells.
int shown_number(const std::vector<uint32_t>& rgb) {
    int n = 0;
    for (int bit = 0; bit < 12; ++bit) {
        int x = (20 + bit * 3) * 9 + 9, y = 12 * 16 + 8;
        uint32_t p = rgb[static_cast<size_t>(y) * shared::SCREEN_WIDTH + x];
        n = n * 2 + (((p >> 8) & 0xFF) > 128 ? 1 : 0);
    }
    return n;
}

std::vector<char> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The picture's packets as the file stores them, their times in frames.
struct StoredPacket {
    int64_t pts, dts;
    bool key;
};
std::vector<StoredPacket> picture_packets(const std::string& path) {
    std::vector<StoredPacket> out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return out;
    }
    avformat_find_stream_info(format, nullptr);
    int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVStream* stream = format->streams[video];
    AVRational frame = av_inv_q(stream->avg_frame_rate);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video)
            out.push_back({av_rescale_q(packet->pts, stream->time_base, frame),
                           av_rescale_q(packet->dts, stream->time_base, frame), (packet->flags & AV_PKT_FLAG_KEY) != 0});
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return out;
}

}  // namespace

TEST(RecorderVideo, EveryRetraceAtTheVgaRateWithSoundInStep) {
    TempDir dir;
    const int FRAMES = 140;  // two seconds
    const int WHITE = 70;
    record(dir / "run.mp4", 0, [&](emu::Machine& m) { return numbered_frames(m, FRAMES, WHITE); },
           emu::retrace_time(WHITE));
    EXPECT_EQ(sorted(dir.files()), std::vector<std::string>{"run.mp4"});

    Decoded d = decode(dir / "run.mp4");
    EXPECT_EQ(d.width, shared::SCREEN_WIDTH);
    EXPECT_EQ(d.height, shared::SCREEN_HEIGHT);
    EXPECT_EQ(d.rate.num * 1000, d.rate.den * 70086) << d.rate.num << "/" << d.rate.den;
    ASSERT_EQ(d.frames.size(), static_cast<size_t>(FRAMES));
    for (int i = 0; i < WHITE; ++i) ASSERT_EQ(shown_number(d.frames[i]), i) << "frame " << i;

    // The first white frame and the tone's onset fall at the same moment.
    size_t first_white = 0;
    while (first_white < d.frames.size() && ((d.frames[first_white][0] >> 16) & 0xFF) < 128)
        ++first_white;
    EXPECT_EQ(first_white, static_cast<size_t>(WHITE));
    double picture_at = first_white * 1000.0 / 70086.0;
    size_t onset = 0;
    while (onset < d.sound.size() && std::fabs(d.sound[onset]) < 0.05f) ++onset;
    ASSERT_EQ(d.sample_rate, shared::AUDIO_RATE);
    EXPECT_NEAR(static_cast<double>(onset) / shared::AUDIO_RATE, picture_at, 0.005);

    // The sound lasts as long as the picture.
    double picture_seconds = FRAMES * 1000.0 / 70086.0;
    EXPECT_NEAR(static_cast<double>(d.sound.size()) / shared::AUDIO_RATE, picture_seconds, 0.025);
}

TEST(RecorderVideo, ChosenRatesShowTheRetraceOnScreenAtEachFrameTime) {
    const int FRAMES = 150;
    for (int fps : {60, 30, 25, 100}) {
        SCOPED_TRACE("fps " + std::to_string(fps));
        TempDir dir;
        record(dir / "run.mp4", fps, [&](emu::Machine& m) { return numbered_frames(m, FRAMES); });
        Decoded d = decode(dir / "run.mp4");
        EXPECT_EQ(d.rate.num, fps * d.rate.den);
        // Output frame k starts at k/fps; the retrace frame then on the monitor
        // is floor(k × 70.086 / fps). The run's last retrace ends the picture.
        size_t expected = static_cast<size_t>((FRAMES * 1000ll * fps + 70085) / 70086);
        ASSERT_EQ(d.frames.size(), expected);
        for (size_t k = 0; k < d.frames.size(); ++k)
            ASSERT_EQ(shown_number(d.frames[k]), static_cast<int>(k * 70086 / (1000ull * fps)))
                << "frame " << k;
        EXPECT_NEAR(static_cast<double>(d.sound.size()) / shared::AUDIO_RATE,
                    static_cast<double>(expected) / fps, 0.025);
    }
}

TEST(RecorderVideo, SameRunSameBytes) {
    TempDir dir;
    auto program = [](emu::Machine& m) { return numbered_frames(m, 80, 40); };
    record(dir / "a.mp4", 0, program, emu::retrace_time(20));
    record(dir / "b.mp4", 0, program, emu::retrace_time(20));
    std::vector<char> a = bytes_of(dir / "a.mp4");
    EXPECT_GT(a.size(), 1000u);
    EXPECT_TRUE(a == bytes_of(dir / "b.mp4"));
}

TEST(RecorderVideo, ChunksEncodedApartPlayAsOneStream) {
    // The picture is encoded in chunks of two key-frame intervals, several at
    // once: at 10 frames a second a chunk is 40 frames, so these 100 are three,
    // the last one short. They play as one stream, each frame in its place and
    // as sharp as the rest, and two runs give the same bytes.
    const int RETRACES = 700, FPS = 10, CHUNK = 40;
    TempDir dir;
    std::vector<emu::Screen> screens;  // by retrace
    struct Keep : emu::Observer {
        std::vector<emu::Screen>* s;
        explicit Keep(std::vector<emu::Screen>* out) : s(out) {}
        void retrace(emu::nanos, emu::Machine& m) override { s->push_back(m.screen()); }
    } keep{&screens};
    for (const char* name : {"a.mp4", "b.mp4"}) {
        screens.clear();
        auto recorder = host::Recorder::open(dir / name, FPS, false);
        emu::Machine m;
        m.add_observer(recorder.get());
        m.add_observer(&keep);
        m.run([&] { return numbered_frames(m, RETRACES); });
        recorder->finish(m);
    }
    EXPECT_TRUE(bytes_of(dir / "a.mp4") == bytes_of(dir / "b.mp4"));

    Decoded d = decode(dir / "a.mp4");
    const size_t expected = static_cast<size_t>((RETRACES * 1000ll * FPS + 70085) / 70086);
    ASSERT_EQ(d.frames.size(), expected);
    std::vector<uint32_t> rendered(shared::SCREEN_WIDTH * shared::SCREEN_HEIGHT);
    for (size_t k = 0; k < d.frames.size(); ++k) {
        size_t retrace = k * 70086 / (1000ull * FPS);
        ASSERT_EQ(shown_number(d.frames[k]), static_cast<int>(retrace)) << "frame " << k;
        shared::render_screen(screens.at(retrace), rendered.data());
        EXPECT_GT(psnr(d.frames[k], rendered), 35.0) << "frame " << k;
    }

    // Every frame stored once, decoded in an order that needs nothing later,
    // and each chunk begins with a key frame.
    std::vector<StoredPacket> packets = picture_packets(dir / "a.mp4");
    ASSERT_EQ(packets.size(), expected);
    std::vector<int64_t> shown;
    for (size_t i = 0; i < packets.size(); ++i) {
        shown.push_back(packets[i].pts);
        EXPECT_LE(packets[i].dts, packets[i].pts) << "packet " << i;
        if (i > 0) {
            EXPECT_GT(packets[i].dts, packets[i - 1].dts) << "packet " << i;
        }
        if (packets[i].pts % CHUNK == 0) {
            EXPECT_TRUE(packets[i].key) << "frame " << packets[i].pts;
        }
    }
    std::sort(shown.begin(), shown.end());
    for (size_t k = 0; k < shown.size(); ++k) ASSERT_EQ(shown[k], static_cast<int64_t>(k));
}

TEST(RecorderVideo, ConsoleDialogueFrameMatchesItsRendering) {
    // The show up to its question, ended there with Escape: the last frame is
    // the screen the console dialogue left.
    TempDir dir;
    testing_support::reset_show_globals();
    emu::Screen last;
    struct Last : emu::Observer {
        emu::Screen* s;
        explicit Last(emu::Screen* out) : s(out) {}
        void retrace(emu::nanos, emu::Machine& m) override { *s = m.screen(); }
    } keep{&last};
    {
        auto recorder = host::Recorder::open(dir / "dialogue.mp4", 0, false);
        emu::Machine m;
        m.add_observer(recorder.get());
        m.add_observer(&keep);
        m.keyboard().push(27, emu::retrace_time(30));
        const char* argv[] = {"korvand2", "e"};
        m.run([&] { return korvand::main(2, argv); });
        recorder->finish(m);
    }
    Decoded d = decode(dir / "dialogue.mp4");
    ASSERT_EQ(d.frames.size(), last.frame);
    std::vector<uint32_t> expected(shared::SCREEN_WIDTH * shared::SCREEN_HEIGHT);
    shared::render_screen(last, expected.data());
    EXPECT_GT(psnr(d.frames.back(), expected), 30.0);
}

TEST(RecorderVideo, UnwritableOrUnknownOutputFailsBeforeTheRun) {
    TempDir dir;
    struct Case {
        std::string path;
        const char* says;
    };
    for (const Case& c : std::vector<Case>{{dir / "missing/run.mp4", "missing/run.mp4"},
                                           {dir / "run.notavideo", "run.notavideo"}}) {
        try {
            host::Recorder::open(c.path, 0, false);
            ADD_FAILURE() << c.path << " opened";
        } catch (const host::FileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(sorted(dir.files()).empty());
}

TEST(RecorderVideo, ProgressLineEndsHoweverTheRecordingEnds) {
    TempDir dir;
    for (bool finished : {true, false}) {
        SCOPED_TRACE(finished ? "finished" : "dropped by a failed run");
        testing::internal::CaptureStderr();
        {
            auto recorder = host::Recorder::open(dir / "run.mp4", 0, true);
            emu::Machine m;
            m.add_observer(recorder.get());
            m.run([&] { return numbered_frames(m, 3); });
            if (finished) recorder->finish(m);
        }
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("\rrecording ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(err.ends_with("\n")) << err;
    }
}

TEST(RecorderVideo, NothingUnderTheFinalNameUnlessFinished) {
    TempDir dir;
    {  // a run stopped by an error elsewhere: the recorder is dropped unfinished
        auto recorder = host::Recorder::open(dir / "dropped.mp4", 0, false);
        emu::Machine m;
        m.add_observer(recorder.get());
        m.run([&] { return numbered_frames(m, 10); });
    }
    EXPECT_TRUE(sorted(dir.files()).empty());

    // The directory vanishes during the run: the file cannot be put in place.
    fs::create_directories(dir.path / "sub");
    auto recorder = host::Recorder::open(dir / "sub/run.mp4", 0, false);
    emu::Machine m;
    m.add_observer(recorder.get());
    m.run([&] { return numbered_frames(m, 10); });
    fs::remove_all(dir.path / "sub");
    EXPECT_THROW(recorder->finish(m), host::FileError);
    EXPECT_TRUE(sorted(dir.files()).empty());
}

TEST(RecorderVideo, OnlyAFileWithASoundTrackAsksForTheSound) {
    // The run synthesises its sound only for a recorder that hears it.
    TempDir dir;
    struct Case {
        const char* name;
        bool hears;
    };
    for (const Case& c : {Case{"run.mp4", true}, Case{"run.mkv", true}, Case{"run.h264", false},
                          Case{"%05d.png", false}}) {
        auto recorder = host::Recorder::open(dir / c.name, 0, false);
        EXPECT_EQ(recorder->hears_sound(), c.hears) << c.name;
    }
    EXPECT_TRUE(sorted(dir.files()).empty()) << "nothing written for recorders never finished";
}
