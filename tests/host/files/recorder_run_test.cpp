// korvand2 --record as users run it: frames against --screenshot, --fps, and
// what a failed recording leaves behind.
#include <gtest/gtest.h>

#include <algorithm>

#include "emu/devices.h"
#include "host_process.h"
#include "recorder_decode.h"

using host_test::run_korvand;
using host_test::slurp;
using host_test::TempDir;

namespace {

// The dialogue up to the sound question, answered with Escape after a second.
const std::string UNTIL_ESCAPE = "--keys=@1<esc>";

// The retrace a screenshot at `seconds` is taken at: the first at or after it.
uint64_t retrace_at(double seconds) {
    uint64_t n = 1;
    while (emu::retrace_time(n) < static_cast<emu::nanos>(seconds * 1e9)) ++n;
    return n;
}

std::vector<std::string> pngs(const TempDir& dir, const std::string& sub) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path / sub))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(RecorderRun, PngFramesAreTheScreenshotsOfTheirRetraces) {
    TempDir dir;
    std::filesystem::create_directories(dir.path / "frames");
    host_test::Result rec = run_korvand({"--record=" + dir / "frames/%05d.png", UNTIL_ESCAPE, "e"});
    ASSERT_EQ(rec.exit_code, 0) << rec.err;
    EXPECT_EQ(rec.err, "");  // no progress line when standard error is a file
    std::vector<std::string> names = pngs(dir, "frames");
    // Every retrace of the run, numbered from 1.
    ASSERT_GE(names.size(), retrace_at(0.9));
    for (size_t i = 0; i < names.size(); ++i) {
        char want[32];
        std::snprintf(want, sizeof want, "%05zu.png", i + 1);
        ASSERT_EQ(names[i], want);
    }
    for (double at : {0.0, 0.25, 0.9}) {
        SCOPED_TRACE(at);
        std::string shot = dir / "shot.png";
        ASSERT_EQ(run_korvand({"--screenshot=" + std::to_string(at) + ":" + shot, UNTIL_ESCAPE, "e"}).exit_code, 0);
        char frame[32];
        std::snprintf(frame, sizeof frame, "frames/%05llu.png", static_cast<unsigned long long>(retrace_at(at)));
        EXPECT_TRUE(slurp(dir / frame) == slurp(shot)) << frame;
    }
}

TEST(RecorderRun, ChosenRateResamplesThePngFrames) {
    TempDir dir;
    std::filesystem::create_directories(dir.path / "all");
    std::filesystem::create_directories(dir.path / "at25");
    ASSERT_EQ(run_korvand({"--record=" + dir / "all/%d.png", UNTIL_ESCAPE}).exit_code, 0);
    ASSERT_EQ(run_korvand({"--record=" + dir / "at25/%d.png", "--fps=25", UNTIL_ESCAPE}).exit_code, 0);
    size_t retraces = pngs(dir, "all").size();
    size_t expected = (retraces * 1000 * 25 + 70085) / 70086;
    ASSERT_EQ(pngs(dir, "at25").size(), expected);
    // Output frame k (from 1) starts at (k-1)/25 s and shows the retrace frame then on screen.
    for (size_t k = 1; k <= expected; k += 6) {
        size_t retrace = (k - 1) * 70086 / (1000 * 25) + 1;
        EXPECT_TRUE(slurp(dir / ("at25/" + std::to_string(k) + ".png")) ==
                    slurp(dir / ("all/" + std::to_string(retrace) + ".png")))
            << "frame " << k << " retrace " << retrace;
    }
}

TEST(RecorderRun, VideoFrameMatchesTheScreenshot) {
    TempDir dir;
    // Six seconds of the show, with the AdLib, ended by Escape.
    const std::string keys = "--keys=2@6<esc>";
    ASSERT_EQ(run_korvand({"--record=" + dir / "run.mp4", keys, "e"}).exit_code, 0);
    ASSERT_EQ(run_korvand({"--screenshot=5:" + dir / "shot.png", keys, "e"}).exit_code, 0);
    recorder_test::Decoded d = recorder_test::decode(dir / "run.mp4");
    uint64_t n = retrace_at(5);
    ASSERT_GT(d.frames.size(), n);
    EXPECT_EQ(d.sample_rate, 48000);
    // The sound runs on past the last retrace to the end of the run (at most one
    // frame) plus the encoder's padding of at most one 1024-sample AAC frame.
    EXPECT_NEAR(static_cast<double>(d.sound.size()) / 48000, d.frames.size() / 70.086,
                1 / 70.086 + 1024.0 / 48000 + 0.002);

    // The screenshot, decoded by the same library for a like-for-like comparison.
    recorder_test::Decoded shot = recorder_test::decode(dir / "shot.png");
    ASSERT_EQ(shot.frames.size(), 1u);
    EXPECT_GT(recorder_test::psnr(d.frames[n - 1], shot.frames[0]), 30.0);
    // The dialogue's first frame differs: the comparison tells frames apart.
    EXPECT_LT(recorder_test::psnr(d.frames[0], shot.frames[0]), 30.0);
}

TEST(RecorderRun, AFileThatCannotBeWrittenStopsTheRunAndLeavesNothing) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        long size_limit;
        const char* says;
    };
    const Case cases[] = {
        {{"--record=" + dir / "missing/run.mp4", UNTIL_ESCAPE}, 0, "missing/run.mp4"},
        {{"--record=" + dir / "missing/%05d.png", UNTIL_ESCAPE}, 0, "missing/00001.png"},
        // The disk fills up during the show (the limit is for each file).
        {{"--record=" + dir / "run.mp4", "--keys=2"}, 50'000, "run.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        host_test::Result r = run_korvand(c.args, c.size_limit);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("korvand2: cannot write"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        std::vector<std::string> left = dir.files();
        // Frames written whole before the failure may stay; nothing half-written does.
        for (const std::string& name : left) {
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
            EXPECT_NE(name, "run.mp4");
            if (name.ends_with(".png")) {
                EXPECT_EQ(recorder_test::decode(dir / name).frames.size(), 1u) << name;
            }
        }
        for (const std::string& name : left) std::filesystem::remove(dir.path / name);
    }
}

TEST(RecorderRun, AFrameThatCannotBeWrittenMidwayStopsTheRunNamingIt) {
    // Frames are written on threads of their own: the error is still the
    // first frame that failed, and every frame before it is there, whole.
    TempDir dir;
    std::filesystem::create_directories(dir.path / "frames/00030.png/taken");
    host_test::Result r = run_korvand({"--record=" + dir / "frames/%05d.png", UNTIL_ESCAPE});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("korvand2: cannot write " + dir / "frames/00030.png"), std::string::npos) << r.err;
    std::vector<std::string> names = pngs(dir, "frames");
    for (int n = 1; n < 30; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "%05d.png", n);
        ASSERT_TRUE(std::binary_search(names.begin(), names.end(), name)) << name;
        EXPECT_EQ(recorder_test::decode(dir / ("frames/" + std::string(name))).frames.size(), 1u) << name;
    }
    for (const std::string& name : names) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

TEST(RecorderRun, VideoIntoAPipeComesInFragmentsThatPlay) {
    // A pipe cannot be gone back to for the index at the end: an MP4 or MOV
    // into one is fragmented. What came through decodes to the same pictures
    // and sound as the file a seekable output gets.
    for (const char* type : {".mp4", ".mov", ".mkv"}) {
        SCOPED_TRACE(type);
        TempDir dir;
        host_test::FifoReader reader(dir / (std::string("pipe") + type));
        host_test::Result r = run_korvand({"--record=" + reader.path, UNTIL_ESCAPE});
        std::string streamed = reader.wait();
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::filesystem::remove(reader.path);
        std::string copy = dir / (std::string("copy") + type), file = dir / (std::string("file") + type);
        std::ofstream(copy, std::ios::binary) << streamed;
        ASSERT_EQ(run_korvand({"--record=" + file, UNTIL_ESCAPE}).exit_code, 0);
        recorder_test::Decoded got = recorder_test::decode(copy), want = recorder_test::decode(file);
        ASSERT_GT(want.frames.size(), 60u);
        EXPECT_EQ(got.frames.size(), want.frames.size());
        EXPECT_EQ(got.frames.back(), want.frames.back());
        // Fragments carry no edit list: the AAC encoder's priming frame stays in.
        EXPECT_GE(got.sound.size(), want.sound.size());
        EXPECT_LE(got.sound.size(), want.sound.size() + 1024);
    }
}
