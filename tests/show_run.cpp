/*
 * Drives the show, or a piece of it, as the program of an emulated PC and gathers what it put out.
 * The show keeps its state in globals, so run_show resets them first, then attaches the observers
 * and queues the keys before the run starts. The results are read from the machine and the
 * recorder once the run is over.
 */
#include "show_run.h"

#include <cstdio>
#include <cstring>

#include "display/display.h"
#include "fx3d/fx3d.h"
#include "shell/shell.h"
#include "text_fx/text_fx.h"
#include "timing/timing.h"

namespace testing_support {

// A kept event reads like "out 388 b0": the port is not padded, the value has two digits.
void Recorder::port_write(emu::nanos, uint16_t port, uint8_t value) {
    if (!keep_events) return;
    char line[32];
    std::snprintf(line, sizeof line, "out %x %02x", port, value);
    events.emplace_back(line);
}

void Recorder::interrupt_call(emu::nanos, uint8_t number, uint16_t ax) {
    if (!keep_events) return;
    char line[32];
    std::snprintf(line, sizeof line, "int %02x ax=%04x", number, ax);
    events.emplace_back(line);
}

void reset_show_globals() {
    korvand::english_texts = 0;
    korvand::sound_on = 0;
    korvand::use_adlib = 0;
    korvand::effect_mode = 0;
    korvand::random_state = 1;
    std::memset(korvand::canvas, 0, sizeof korvand::canvas);
    korvand::caption_clear();
    korvand::sprite_a_on = korvand::sprite_a_x = korvand::sprite_a_y = korvand::sprite_a_dist = 0;
    korvand::sprite_b_x = korvand::sprite_b_y = korvand::sprite_b_dist = 0;
    korvand::scene_flags = 0;
}

// The show's globals stay as the caller set them; run_show is the one that resets them.
void on_pc(emu::Machine& machine, const std::function<void()>& code) {
    machine.run([&] {
        code();
        return 0;
    });
}

ShowRun run_show(const std::string& settings, const std::string& keys, emu::Config config,
                 emu::Observer* watcher) {
    reset_show_globals();
    emu::Machine machine(config);
    Recorder recorder;
    machine.add_observer(&recorder);
    if (watcher) machine.add_observer(watcher);
    // Where char is signed, a byte such as 0x84 would be negative; the cast keeps it within 0 to
    // 255.
    for (char k : keys) machine.keyboard().push(static_cast<uint8_t>(k));
    std::vector<const char*> argv{"korvand2"};
    if (!settings.empty()) argv.push_back(settings.c_str());
    ShowRun r;
    r.exit_code = machine.run([&] { return korvand::main(static_cast<int>(argv.size()), argv.data()); });
    r.message = machine.message();
    r.console = recorder.text;
    r.end_time = machine.now();
    return r;
}

}  // namespace testing_support
