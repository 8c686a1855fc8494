#include "fakes.h"

#include <cstdio>

#include "display/display.h"
#include "fx3d/fx3d.h"
#include "platform/pc.h"
#include "scenes/scenes.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "text_fx/text_fx.h"
#include "timing/timing.h"

namespace timing_fakes {

std::vector<std::string> calls;
std::vector<int> scene_ticks;
int frame_pokes = 0;
std::function<void(int)> on_scene;

namespace {

// Arguments that the format does not use are ignored, so one signature serves all the callers. A
// line longer than 63 characters is cut.
void record(const char* format, unsigned a = 0, unsigned b = 0, unsigned c = 0) {
    char line[64];
    std::snprintf(line, sizeof line, format, a, b, c);
    calls.emplace_back(line);
}

// The base is the script's first show tick: scene_scroller(10) logs 1536 + 10 = 1546. The hook
// runs last, so a change it makes comes after the log entry.
void scene(int base, int relative) {
    record("scene %u", static_cast<unsigned>(base + relative));
    scene_ticks.push_back(base + relative);
    if (on_scene) on_scene(base + relative);
}

// A render stand-in's own cost: screen writes through the PC API.
void spend_frame() {
    // Tests may call the renderers without a machine, and then there is no screen to write to.
    if (emu::Machine::current() == nullptr) return;
    for (int k = 0; k < frame_pokes; ++k) pc::poke(0xB800, static_cast<uint16_t>(2 * (k % 4000) + 1), 0x1F);
}

}  // namespace

void reset() {
    calls.clear();
    scene_ticks.clear();
    frame_pokes = 0;
    on_scene = nullptr;
    korvand::sound_on = 0;
    korvand::use_adlib = 0;
    korvand::beam_sync = 1;
    korvand::tall_mode = 1;
    korvand::screen_segment = 0xB800;
    korvand::effect_mode = 0;
    korvand::mode_start_tick = 0;
    korvand::tick_count = 0;
    korvand::tick_phase = 0;
    korvand::speaker_voice = 0;
}

uint32_t time_of_day(const emu::Machine& m) {
    uint32_t t = 0;
    for (int i = 0; i < 4; ++i) t |= uint32_t(m.read8(0x46C + i)) << (8 * i);
    return t;
}

void MachineLog::port_write(emu::nanos, uint16_t port, uint8_t value) { record("out %x %02x", port, value); }

void MachineLog::irq(emu::nanos t) {
    irq_times.push_back(t);
    record("irq");
}

void MachineLog::eoi(emu::nanos t) {
    // A chained BIOS tick steps the time of day before it sends the EOI, so a changed count here
    // marks a chained tick.
    uint32_t tod = time_of_day(machine);
    if (tod != last_tod) chained_times.push_back(t);
    last_tod = tod;
    record("eoi tod=%u", tod);
}

void MachineLog::interrupt_call(emu::nanos, uint8_t number, uint16_t ax) {
    // DOS functions 0Bh and 07h, the keyboard test and read, get names of their own; other calls
    // are logged by number and AX.
    if (number == 0x21 && ax == 0x0B00)
        record("key test");
    else if (number == 0x21 && ax == 0x0700)
        record("key read");
    else
        record("int %02x ax=%04x", number, ax);
}

}  // namespace timing_fakes

// --- the stand-ins ----------------------------------------------------------------

namespace korvand {

using timing_fakes::record;
using timing_fakes::scene;
using timing_fakes::spend_frame;

uint8_t english_texts;
uint16_t screen_segment;
uint8_t tall_mode;
uint8_t beam_sync;
uint8_t sound_on;
uint8_t use_adlib;
uint8_t canvas[CANVAS_SIZE];

void music_step() { record("music_step"); }
void sound_init() { record("sound_init"); }
// Logs the voice as it stands at the call, which shows whether the handler switches it before or
// after updating the speaker.
void speaker_update() { record("speaker_update voice=%u", speaker_voice); }

void scene_intro_words(uint16_t t) { scene(0, t); }
void scene_panel(int16_t t) { scene(512, t); }
void scene_scanning(int16_t t) { scene(1024, t); }
void scene_scroller(uint16_t t) { scene(1536, t); }
void scene_detected(int16_t t) { scene(2048, t); }
void scene_pictures(uint16_t t) { scene(2560, t); }
void scene_outro_words(uint16_t t) { scene(3072, t); }
void scene_credits(uint16_t t) { scene(3584, t); }

void wait_retrace() {
    record("wait_retrace");
    if (emu::Machine::current() == nullptr) return;
    // Bit 3 of port 3DAh is the vertical retrace. Polling it makes the wait last until the
    // emulated beam gets there.
    while ((pc::in(0x3DA) & 0x08) == 0) {
    }
}

void present_canvas(const uint8_t* source, uint16_t segment, uint16_t count) {
    record(source == canvas ? "present_canvas canvas %x %u" : "present_canvas other %x %u", segment, count);
}

void paint_word_band(uint16_t phase) {
    record("paint_word_band %u", phase);
    spend_frame();
}

void paint_scroll_band() {
    record("paint_scroll_band");
    spend_frame();
}

void draw_panel_frame(uint16_t t) {
    record("draw_panel_frame %u", t);
    spend_frame();
}

void draw_landscape_frame(uint16_t t) {
    record("draw_landscape_frame %u", t);
    spend_frame();
}

void draw_orbit_frame() {
    record("draw_orbit_frame");
    spend_frame();
}

}  // namespace korvand
