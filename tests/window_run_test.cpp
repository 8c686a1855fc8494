// korvand2 --display=window as users run it, on SDL's offscreen video driver.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host_process.h"
#include "recorder_decode.h"

using host_test::run_korvand;
using host_test::TempDir;

namespace {

// Sets environment variables for the runs of one test, and puts them back.
struct Environment {
    std::vector<std::pair<std::string, std::string>> saved;
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved.emplace_back(name, old ? old : "\x01");
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Environment() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second == "\x01")
                unsetenv(it->first.c_str());
            else
                setenv(it->first.c_str(), it->second.c_str(), 1);
        }
    }
};

void offscreen(Environment& env) {
    env.set("SDL_VIDEODRIVER", "offscreen");
}

}  // namespace

TEST(WindowRun, TheDialogueInTheWindowAndItsTextLeftAtTheEnd) {
    Environment env;
    offscreen(env);
    TempDir dir;
    // The question answered with Escape half a second in; recorded as well.
    host_test::Result r = run_korvand(
        {"--display=window", "--audio=off", "--keys=@0.5<esc>", "--record=" + dir / "run.mp4", "e"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("What are your audio capabilities like?\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\x1b"), std::string::npos);  // plain text, no terminal codes

    // Every retrace of the half second reached the recording beside the window.
    recorder_test::Decoded d = recorder_test::decode(dir / "run.mp4");
    EXPECT_GE(d.frames.size(), static_cast<size_t>(0.5 * 70.086));
    EXPECT_LE(d.frames.size(), static_cast<size_t>(0.5 * 70.086) + 1);
}

TEST(WindowRun, NoDisplayIsOneLineAndExitOne) {
    // The X11 driver asked for by name, and SDL's own choice, which would fall
    // back to drawing nowhere.
    for (const char* driver : {"x11", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(driver ? driver : "SDL's choice");
        Environment env;
        env.set("SDL_VIDEODRIVER", driver);
        env.set("DISPLAY", nullptr);
        env.set("WAYLAND_DISPLAY", nullptr);
        TempDir dir;
        host_test::Result r = run_korvand({"--display=window", "--audio=off", "--record=" + dir / "run.mp4"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("korvand2: cannot open the window: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(dir.files().empty());  // the recording it would have made is not left half-done
    }
}
