// The sound hardware alone, a second of sound per iteration at 48 kHz: the
// song's instrument on two channels changing notes every row, with each FM
// core, and the speaker's two voices taking turns. Items per second are
// samples: divided by 48000, the real-time factor. `nuked_paced` renders as a
// live run does, sleeping a retrace's time after each retrace's sound: its CPU
// time beside `nuked`'s is what a machine charges for work done in short
// bursts (the same instructions). The resampler alone takes a second of the
// chip's output to 48 kHz.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "emu/resampler.h"
#include "emu/sound_chip.h"

namespace {

constexpr emu::nanos MS = 1'000'000;

void opl(emu::SoundChip& chip, emu::nanos t, uint8_t reg, uint8_t value) {
    chip.port_write(t, 0x388, reg);
    chip.port_write(t + 7'000, 0x389, value);
}

void fm_second(benchmark::State& state, emu::OplCore core, bool paced = false) {
    emu::SoundChip chip(core, 48000);
    std::vector<int16_t> out;
    const uint8_t regs[] = {0x01, 0x20, 0x23, 0x60, 0x63, 0x80, 0x83, 0xE0, 0xE3, 0xC0, 0x40, 0x43};
    const uint8_t vals[] = {0x20, 0x21, 0x22, 0xFF, 0xFF, 0x0F, 0x0F, 0x02, 0x01, 0x01, 0x02, 0x02};
    emu::nanos t = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < sizeof regs; ++i, t += 43'000)
            opl(chip, t, static_cast<uint8_t>(regs[i] + (i == 0 ? 0 : ch)), vals[i]);
    uint64_t frame = 0;
    for (auto _ : state) {
        // A new row on both channels every 54.9 ms, rendered at every retrace.
        out.clear();
        for (int f = 0; f < 70; ++f) {
            ++frame;
            emu::nanos at = emu::retrace_time(frame);
            if (frame % 4 == 0) {
                opl(chip, at, 0xA0, static_cast<uint8_t>(0x57 + frame));
                opl(chip, at + 43'000, 0xB0, 0x31);
                opl(chip, at + 86'000, 0xA1, static_cast<uint8_t>(0x87 - frame));
                opl(chip, at + 129'000, 0xB1, 0x2D);
            }
            chip.render(at, out);
            if (paced) std::this_thread::sleep_for(std::chrono::nanoseconds(emu::retrace_time(2) - emu::retrace_time(1)));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(chip.samples_rendered()));
}

void speaker_second(benchmark::State& state) {
    emu::SoundChip chip(emu::OplCore::nuked, 48000);
    std::vector<int16_t> out;
    uint64_t tick = 0;
    for (auto _ : state) {
        // Two voices taking turns, two ticks each, 73 ticks a second.
        out.clear();
        for (int k = 0; k < 73; ++k, ++tick) {
            emu::nanos at = emu::pit_counts_to_nanos(tick * 16384);
            uint16_t divisor = (tick / 2) % 2 ? 1739 : 461;
            chip.port_write(at, 0x61, 0x03);
            chip.port_write(at + 1000, 0x42, divisor & 0xFF);
            chip.port_write(at + 2000, 0x42, static_cast<uint8_t>(divisor >> 8));
            chip.render(at, out);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(chip.samples_rendered()));
}

void resample_second(benchmark::State& state) {
    emu::Resampler r(double(emu::OPL_RATE) / 48000);
    std::vector<float> noise(emu::OPL_RATE), out;
    uint32_t seed = 1;
    for (float& x : noise) x = static_cast<float>(static_cast<int16_t>((seed = seed * 1103515245 + 12345) >> 16));
    int64_t made = 0;
    for (auto _ : state) {
        for (size_t at = 0; at < noise.size(); at += noise.size() / 70) {  // a retrace's worth at a time
            r.push(noise.data() + at, std::min(noise.size() / 70, noise.size() - at));
            out.clear();
            r.pull(out);
            made += static_cast<int64_t>(out.size());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(made);
}

BENCHMARK_CAPTURE(fm_second, nuked, emu::OplCore::nuked)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fm_second, nuked_paced, emu::OplCore::nuked, true)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(fm_second, mame, emu::OplCore::mame)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fm_second, woody, emu::OplCore::woody)->Unit(benchmark::kMillisecond);
BENCHMARK(speaker_second)->Unit(benchmark::kMillisecond);
BENCHMARK(resample_second)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
