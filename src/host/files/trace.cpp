#include "host/files/trace.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace host {

uint32_t crc32(const uint8_t* data, size_t size) {
    uLong c = ::crc32(0, Z_NULL, 0);
    while (size > 0) {  // zlib takes at most 4 GiB a call
        uInt n = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        c = ::crc32(c, data, n);
        data += n;
        size -= n;
    }
    return static_cast<uint32_t>(c);
}

// The lines are made by hand rather than by printf, which took most of a
// trace's time: a run waiting an hour at a question writes a quarter of a
// million frame lines.

void Trace::start(emu::nanos t) {
    if (used_ > sizeof buffer_ - LONGEST_LINE) flush();
    dec(t / 1000);
}

void Trace::text(const char* s) {
    size_t n = std::strlen(s);
    std::memcpy(buffer_ + used_, s, n);
    used_ += n;
}

void Trace::dec(uint64_t v) {
    char digits[20];
    int n = 0;
    do digits[n++] = static_cast<char>('0' + v % 10);
    while ((v /= 10) != 0);
    while (n > 0) buffer_[used_++] = digits[--n];
}

void Trace::hex(uint32_t v, int width) {
    char digits[8];
    int n = 0;
    do digits[n++] = "0123456789abcdef"[v & 15];
    while ((v >>= 4) != 0);
    while (n < width) digits[n++] = '0';
    while (n > 0) buffer_[used_++] = digits[--n];
}

void Trace::end() { buffer_[used_++] = '\n'; }

void Trace::flush() {
    file_.write(buffer_, used_);
    used_ = 0;
}

void Trace::port_write(emu::nanos t, uint16_t port, uint8_t value) {
    start(t);
    text(" out ");
    hex(port, 1);
    text(" ");
    hex(value, 2);
    end();
}

void Trace::irq(emu::nanos t) {
    start(t);
    text(" irq 0");
    end();
}

void Trace::eoi(emu::nanos t) {
    start(t);
    text(" eoi");
    end();
}

void Trace::interrupt_call(emu::nanos t, uint8_t number, uint16_t ax) {
    uint8_t ah = ax >> 8, al = ax & 0xFF;
    start(t);
    text(" int ");
    hex(number, 2);
    if (number != 0x21) {
        text(" ax=");
        hex(ax, 4);
    } else {
        text(" ah=");
        hex(ah, 2);
        if (ah == 0x25 || ah == 0x35 || ah == 0x4C) {  // vector number, exit code
            text(" al=");
            hex(al, 2);
        }
    }
    end();
}

void Trace::retrace(emu::nanos t, emu::Machine& m) {
    emu::ScreenMode s = m.screen_mode();
    const uint8_t* cells = m.screen_memory();
    if (crc_of_.size() != s.bytes() || !std::equal(crc_of_.begin(), crc_of_.end(), cells)) {
        crc_of_.assign(cells, cells + s.bytes());
        crc_ = crc32(cells, s.bytes());
    }
    start(t);
    text(" frame ");
    dec(s.frame);
    text(" rows=");
    dec(s.rows);
    text(" blink=");
    dec(s.blink);
    text(" seg=");
    hex(s.segment, 4);
    text(" crc=");
    hex(crc_, 8);
    end();
}

void Trace::finish(emu::Machine&) {
    flush();
    file_.commit();
}

}  // namespace host
