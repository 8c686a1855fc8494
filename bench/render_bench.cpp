// The renderer behind screenshots, the window and the recorder: one 720x400
// picture of a full 80x25 and 80x50 screen of mixed characters and colours.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/files/png.h"
#include "shared/render.h"

namespace {

emu::Screen busy_screen(int rows) {
    emu::Screen s;
    s.rows = static_cast<uint8_t>(rows);
    s.char_height = rows == 50 ? 8 : 16;
    for (int i = 0; i < rows * 80; ++i) {
        s.cells[i * 2] = static_cast<uint8_t>(i * 7);
        s.cells[i * 2 + 1] = static_cast<uint8_t>(i * 13);
    }
    return s;
}

void render(benchmark::State& state) {
    emu::Screen s = busy_screen(static_cast<int>(state.range(0)));
    std::vector<uint32_t> pixels(shared::SCREEN_WIDTH * shared::SCREEN_HEIGHT);
    for (auto _ : state) {
        shared::render_screen(s, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
        ++s.frame;
    }
}
BENCHMARK(render)->Arg(25)->Arg(50);

void encode_png(benchmark::State& state) {
    emu::Screen s = busy_screen(25);
    std::vector<uint32_t> pixels(shared::SCREEN_WIDTH * shared::SCREEN_HEIGHT);
    shared::render_screen(s, pixels.data());
    for (auto _ : state) benchmark::DoNotOptimize(host::encode_png(pixels.data(), shared::SCREEN_WIDTH, shared::SCREEN_HEIGHT));
}
BENCHMARK(encode_png);

}  // namespace

BENCHMARK_MAIN();
