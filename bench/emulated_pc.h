// Runs a benchmark's work on an emulated PC and reports, besides the host's time,
// the emulated PC's own time for it ("emulated_ns"), which is what the show's
// frame rate depends on.
#pragma once

#include <benchmark/benchmark.h>

#include "emu/machine.h"
#include "shell/shell.h"

namespace {

template <class Setup, class Work>
void on_emulated_pc(benchmark::State& state, Setup setup, Work work, uint8_t tall = 1) {
    korvand::screen_segment = 0xB800;
    korvand::tall_mode = tall;
    korvand::beam_sync = 0;  // the frame's own work, without the wait for the retrace
    emu::Machine m;
    m.run([&] {
        setup();
        emu::nanos emulated = 0;
        uint16_t t = 0;
        for (auto _ : state) {
            emu::nanos before = m.now();
            work(t++);
            emulated += m.now() - before;
        }
        state.counters["emulated_ns"] =
            benchmark::Counter(static_cast<double>(emulated), benchmark::Counter::kAvgIterations);
        return 0;
    });
}

}  // namespace
