// The emulated PC's own cost: port writes, screen writes, and a whole silent
// run of the show, which idle skipping should make take a small fraction of
// its 63 emulated seconds.
#include <benchmark/benchmark.h>

#include <chrono>

#include "emu/machine.h"
#include "platform/pc.h"
#include "shell/shell.h"

namespace {

void BM_PortWrite(benchmark::State& state) {
    const uint16_t port = static_cast<uint16_t>(state.range(0));
    emu::Machine m;
    m.run([&] {
        uint8_t v = 0;
        for (auto _ : state) pc::out(port, v++);
        return 0;
    });
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PortWrite)->Arg(0x80)->Arg(0x389)->Arg(0x61);

void BM_VideoPoke(benchmark::State& state) {
    emu::Machine m;
    m.run([&] {
        uint16_t offset = 0;
        for (auto _ : state) {
            pc::poke(0xB800, offset, static_cast<uint8_t>(offset));
            offset = static_cast<uint16_t>((offset + 1) & 0x7FFF);
        }
        return 0;
    });
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VideoPoke);

void BM_SilentShow(benchmark::State& state) {
    double emulated = 0;
    for (auto _ : state) {
        emu::Machine m;
        m.keyboard().push('0');
        const char* argv[] = {"korvand2"};
        int code = m.run([&] { return korvand::main(1, argv); });
        if (code != 0) state.SkipWithError("the show did not end normally");
        emulated = static_cast<double>(m.now()) / 1e9;
    }
    state.counters["emulated_s"] = emulated;
}
BENCHMARK(BM_SilentShow)->Unit(benchmark::kMillisecond);

// A live run of half an emulated second should take half a second of wall
// time, also when the host stalls for a while (arg: the stall in ms at the
// tenth retrace), the missed interrupts then coming in a burst.
void BM_LivePacing(benchmark::State& state) {
    struct Host : emu::Observer {
        int stall_ms = 0;
        int irqs = 0;
        void irq(emu::nanos) override { ++irqs; }
        void retrace(emu::nanos, emu::Machine& m) override {
            if (m.frames() == 10 && stall_ms > 0) {
                auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(stall_ms);
                while (std::chrono::steady_clock::now() < until) {
                }
            }
        }
    };
    int irqs = 0;
    for (auto _ : state) {
        Host host;
        host.stall_ms = static_cast<int>(state.range(0));
        emu::Machine m(emu::Config{1.0, true});
        m.add_observer(&host);
        m.keyboard().push(27, 500'000'000);
        m.run([] {
            pc::dos_read_key();
            return 0;
        });
        irqs = host.irqs;
    }
    state.counters["irqs"] = irqs;
}
BENCHMARK(BM_LivePacing)->Arg(0)->Arg(200)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
