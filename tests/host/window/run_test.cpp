// korvand2 --display=window as users run it, on SDL's offscreen video driver
// and on a virtual X server of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "host_process.h"
#include "recorder_decode.h"

using host_test::run_korvand;
using host_test::Environment;
using host_test::TempDir;

namespace {

// Xvfb on a display number it picks itself, for the lifetime of one test.
struct VirtualDisplay {
    pid_t pid = -1;
    std::string name;  // ":N"
    VirtualDisplay() {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        char c;
        std::string number;
        while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        close(ready[0]);
        if (!number.empty()) name = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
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

TEST(WindowRun, ErrorsAreOneLineEachAndTheClosingTextStays) {
    TempDir dir;
    const std::string full = "korvand2: cannot write /dev/full: No space left on device\n";
    {
        SCOPED_TRACE("no sound device and a trace that cannot be written");
        Environment env;
        offscreen(env);
        env.set("SDL_AUDIODRIVER", "no-such-driver");
        host_test::Result r = run_korvand({"--display=window", "--audio=on", "--trace=/dev/full", "e"});
        EXPECT_EQ(r.exit_code, 1);
        // Both in one line on the way out.
        EXPECT_EQ(r.err.rfind(full.substr(0, full.size() - 1) + "; no sound output (", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.err.ends_with("), the run was silent\n")) << r.err;
        EXPECT_NE(r.out.find("What are your audio capabilities like?\n"), std::string::npos) << r.out;
    }
    {
        SCOPED_TRACE("a display that is not there, and no sound device");
        Environment env;
        env.set("SDL_VIDEODRIVER", nullptr);
        env.set("WAYLAND_DISPLAY", nullptr);
        env.set("DISPLAY", ":9999");
        env.set("SDL_AUDIODRIVER", "no-such-driver");
        host_test::Result r = run_korvand({"--display=window", "--audio=on", "--wav=" + dir / "a.wav"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "korvand2: cannot open the window: cannot connect to the display (DISPLAY=:9999)\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(dir.files().empty());
}

TEST(WindowRun, TheWindowKilledOrDestroyedFromOutsideEndsTheRunInOrder) {
    VirtualDisplay display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    struct Case {
        const char* action;  // what xdotool does to the window
        const char* error;
    } cases[] = {
        {"windowkill", "korvand2: the window's connection to the display was closed\n"},
        {"windowclose", "korvand2: the window was destroyed from outside\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        Environment env;
        env.set("SDL_VIDEODRIVER", nullptr);
        env.set("WAYLAND_DISPLAY", nullptr);
        env.set("DISPLAY", display.name.c_str());
        TempDir dir;
        // Once the window has shown the question for a moment, it is done away with.
        std::string act = "xdotool search --sync --name '^korvand2$' sleep 0.5 " + std::string(c.action) +
                          " >/dev/null 2>&1";
        std::thread outside([&] { EXPECT_EQ(std::system(act.c_str()), 0); });
        host_test::Result r = run_korvand({"--display=window", "--audio=off", "--wav=" + dir / "a.wav", "e"});
        outside.join();
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, c.error);
        EXPECT_NE(r.out.find("What are your audio capabilities like?\n"), std::string::npos) << r.out;
        EXPECT_TRUE(dir.files().empty());
    }
}
