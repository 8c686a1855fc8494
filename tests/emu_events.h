// A log of everything the emulated PC reports, one line an event with its time,
// for tests that compare runs or look at the order of events.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "emu/machine.h"
#include "host/files/trace.h"

namespace testing_support {

struct EventLog : emu::Observer {
    std::vector<std::string> lines;
    std::vector<emu::nanos> times;

    void add(emu::nanos t, const char* format, unsigned a = 0, unsigned b = 0) {
        char text[64];
        std::snprintf(text, sizeof text, format, a, b);
        lines.push_back(std::to_string(t) + " " + text);
        times.push_back(t);
    }
    void port_write(emu::nanos t, uint16_t port, uint8_t value) override { add(t, "out %x %02x", port, value); }
    void irq(emu::nanos t) override { add(t, "irq 0"); }
    void eoi(emu::nanos t) override { add(t, "eoi"); }
    void interrupt_call(emu::nanos t, uint8_t number, uint16_t ax) override {
        add(t, "int %02x ax=%04x", number, ax);
    }
    void console(emu::nanos t, const uint8_t* bytes, size_t n) override {
        lines.push_back(std::to_string(t) + " console " + std::string(reinterpret_cast<const char*>(bytes), n));
        times.push_back(t);
    }
    void retrace(emu::nanos t, emu::Machine& m) override {
        emu::Screen s = m.screen();
        add(t, "frame crc=%08x", host::crc32(s.cells.data(), s.bytes()));
    }
};

}  // namespace testing_support
