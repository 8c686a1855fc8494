// The tick clock and the timeline driver.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace korvand {

constexpr uint16_t SHOW_TICKS = 4608;

extern pc::irq_shared<uint16_t> tick_count;  // ticks since install_tick_clock
extern uint8_t tick_phase;                   // tick within one song row, 0..3
extern uint8_t speaker_voice;                // speaker voice of this tick, 0 or 1
extern pc::far_ptr old_timer_vector;

void set_timer_divisor(uint8_t high);
void install_tick_clock();
void remove_tick_clock();
void tick_handler();

extern uint16_t effect_mode;      // current layout and render mode (low byte)
extern uint16_t mode_start_tick;  // tick_count when the words layout was set

void run_timeline();
uint8_t poll_escape();
void render_frame(uint8_t mode, uint16_t frame_tick);

}  // namespace korvand
