#include "platform/pc.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "timing/timing.h"

namespace korvand {

pc::irq_shared<uint16_t> tick_count;
uint8_t tick_phase;
uint8_t speaker_voice;
pc::far_ptr old_timer_vector;

void set_timer_divisor(uint8_t high) {
    pc::cli();
    pc::out(0x43, 0x36);  // channel 0, low then high byte, mode 3, binary
    pc::out(0x40, 0x00);
    pc::out(0x40, high);
    pc::sti();
}

void install_tick_clock() {
    tick_count = 0;
    tick_phase = 0;
    speaker_voice = 0;
    if (sound_on == 1) sound_init();
    pc::cli();
    old_timer_vector = pc::dos_get_vector(0x08);
    pc::dos_set_vector(0x08, pc::vector_of(tick_handler));
    pc::sti();
    set_timer_divisor(0x40);
}

void remove_tick_clock() {
    pc::cli();
    pc::dos_set_vector(0x08, old_timer_vector);
    pc::sti();
    set_timer_divisor(0);
    if (sound_on == 1) sound_init();
}

void tick_handler() {
    tick_count += 1;
    // Every fourth tick comes at the standard rate: the previous handler keeps
    // the time of day and acknowledges the interrupt controller itself.
    if ((tick_count & 3) == 0)
        pc::chain(old_timer_vector);
    else
        pc::out(0x20, 0x20);
    if (sound_on == 0) return;
    if (tick_phase == 0) music_step();
    tick_phase = static_cast<uint8_t>((tick_phase + 1) & 3);
    if (use_adlib == 0) {
        speaker_voice = tick_phase >= 2 ? 1 : 0;
        speaker_update();
    }
}

}  // namespace korvand
