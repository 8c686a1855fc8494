// What the DOS layer's parts share: the program's segment and, in the logging
// test variant KORVTEST.COM, the log of port writes and screens.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace dos {

uint16_t own_segment();

// Takes int 23h (Ctrl-C, Ctrl-Break) and finds out where standard input comes
// from; called before the show starts.
void console_start();
// Function 40h on a handle; function 25h, which the tests' log does not see.
void write(uint16_t handle, const char* text, uint16_t length);
void set_vector(uint8_t number, pc::far_ptr routine);

#ifdef KORVAND_DOS_LOG
// The rest of the command tail after the settings word: the ticks at whose
// first retrace wait the text memory is copied.
void log_start(const char* tail);
// Log calls come with interrupts disabled: the main flow and the timer
// interrupt both write ports.
uint16_t interrupts_off();
void restore_flags(uint16_t flags);
void log_out(uint16_t port, uint8_t value);
void log_in(uint16_t port, uint8_t value);
void log_vector(uint8_t number);
// Writes the log and the screen copies to files; called on the way out.
void log_save();
#endif

}  // namespace dos

#ifdef KORVAND_DOS_PROFILE
// The profiling variant KORVPROF.COM: where the timer interrupt found the
// program, called by the entry stub.
extern "C" void log_sample(uint16_t segment, uint16_t offset);
#endif

#ifdef KORVAND_DOS_LOG
extern "C" volatile uint16_t irq_count;  // timer interrupts taken, counted by the entry stubs
#endif
