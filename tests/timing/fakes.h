// Recording stand-ins for everything the tick clock and the timeline call:
// the sound routines, the scene scripts and the render functions. Each call
// appends one line to `calls`; the machine's events can join the same log.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "emu/machine.h"

namespace timing_fakes {

extern std::vector<std::string> calls;

// Tick numbers whose scene call was made, in call order, worked out from the
// script that was called and the relative tick it got.
extern std::vector<int> scene_ticks;

// Screen bytes each render stand-in writes while a machine runs, so that a
// frame costs emulated time in proportion to the speed setting.
extern int frame_pokes;

// Called from every scene stand-in with the tick number, to let a test change
// effect_mode as a scene script would.
extern std::function<void(int tick)> on_scene;

// Puts the stand-ins and the show's globals that the timing code reads back to
// their state at program load.
void reset();

// The machine's events, in the same log: "irq", "out 20 20", "eoi tod=N"
// (N the BIOS time of day at 0040:006Ch when the EOI reached the PIC),
// "int 21 ax=2508", "key test", "key read".
struct MachineLog : emu::Observer {
    explicit MachineLog(emu::Machine& m) : machine(m) {}
    emu::Machine& machine;
    std::vector<emu::nanos> irq_times;
    std::vector<emu::nanos> chained_times;  // EOIs that came with a time-of-day step
    uint32_t last_tod = 0;
    void port_write(emu::nanos, uint16_t port, uint8_t value) override;
    void irq(emu::nanos t) override;
    void eoi(emu::nanos t) override;
    void interrupt_call(emu::nanos, uint8_t number, uint16_t ax) override;
};

uint32_t time_of_day(const emu::Machine& m);

}  // namespace timing_fakes
