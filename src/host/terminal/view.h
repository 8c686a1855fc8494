// The live terminal view: the console inline until the program takes the
// screen, then the emulated screen on the terminal's alternate screen; keys
// from the terminal into the emulated keyboard; the terminal restored and the
// last screen's text left in it at the end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

#include "emu/machine.h"

namespace host {

// What the frames may write on average, and how much of it may come at once:
// enough for every frame of most scenes, and a terminal over a slow link, or a
// slow terminal, is never flooded. Times are seconds on one steady clock.
class OutputBudget {
public:
    static constexpr double BYTES_PER_SECOND = 200'000;
    static constexpr double BURST_SECONDS = 0.25;
    // When the next frame may be drawn.
    double ready_at() const { return ready_at_; }
    // A frame of `bytes` went out at `now`.
    void spent(double now, size_t bytes) {
        ready_at_ = std::max(ready_at_, now - BURST_SECONDS) + double(bytes) / BYTES_PER_SECOND;
    }

private:
    double ready_at_ = -std::numeric_limits<double>::infinity();
};

struct TerminalStats {
    uint64_t frames_posted = 0;   // changed frames handed to the writer
    uint64_t frames_written = 0;  // frames the writer drew
    uint64_t frames_dropped = 0;  // frames replaced in the slot before they were drawn
    uint64_t bytes_written = 0;
};

// Runs `program` on `machine` shown in the terminal `out_fd`, with keys read
// from `in_fd`. The machine should be made with Config::live. Returns the
// program's exit code, or 128 + the signal that ended the run (130 for Ctrl-C).
int run_terminal_view(emu::Machine& machine, const std::function<int()>& program, int out_fd = 1,
                      int in_fd = 0, TerminalStats* stats = nullptr);

}  // namespace host
