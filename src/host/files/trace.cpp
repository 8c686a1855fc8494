#include "host/files/trace.h"

#include <cstdarg>
#include <cstdio>

namespace host {

void Trace::line(emu::nanos t, const char* format, ...) {
    char text[128];  // the longest line is under 100 characters
    int n = std::snprintf(text, sizeof text, "%llu ", static_cast<unsigned long long>(t / 1000));
    va_list args;
    va_start(args, format);
    n += std::vsnprintf(text + n, sizeof text - n - 1, format, args);
    va_end(args);
    if (n > int(sizeof text) - 2) n = int(sizeof text) - 2;
    text[n++] = '\n';
    file_.write(text, size_t(n));
}

void Trace::port_write(emu::nanos t, uint16_t port, uint8_t value) { line(t, "out %x %02x", port, value); }

void Trace::irq(emu::nanos t) { line(t, "irq 0"); }

void Trace::eoi(emu::nanos t) { line(t, "eoi"); }

void Trace::interrupt_call(emu::nanos t, uint8_t number, uint16_t ax) {
    uint8_t ah = ax >> 8, al = ax & 0xFF;
    if (number != 0x21)
        line(t, "int %02x ax=%04x", number, ax);
    else if (ah == 0x25 || ah == 0x35 || ah == 0x4C)  // vector number, exit code
        line(t, "int 21 ah=%02x al=%02x", ah, al);
    else
        line(t, "int 21 ah=%02x", ah);
}

void Trace::retrace(emu::nanos t, emu::Machine& m) {
    emu::Screen s = m.screen();
    line(t, "frame %llu rows=%u blink=%u seg=%04x crc=%08x", static_cast<unsigned long long>(s.frame),
         unsigned(s.rows), unsigned(s.blink), unsigned(s.segment), emu::crc32(s.cells.data(), s.bytes()));
}

void Trace::finish(emu::Machine&) { file_.commit(); }

}  // namespace host
