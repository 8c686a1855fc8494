/*
 * Turns machine events into text lines, gathered in one buffer and handed to the output file in
 * large blocks. Each event method calls start(), appends its fields and closes the line with a
 * newline. Only start() and finish() flush, so a line is never split between two blocks. Frame
 * lines also keep a copy of the last screen and reuse their text while nothing shown has changed.
 */
#include "host/files/trace.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

namespace host {

uint32_t crc32(const uint8_t* data, size_t size) { return libdeflate_crc32(0, data, size); }

// The lines are made by hand rather than by printf, which took most of a
// trace's time: a run waiting an hour at a question writes a quarter of a
// million frame lines.

void Trace::start(emu::nanos t) {
    // The only check for room: the appending methods below test nothing, so a whole line must fit
    // in LONGEST_LINE bytes.
    if (used_ > sizeof buffer_ - LONGEST_LINE) flush();
    // Nanoseconds to whole microseconds, rounded down: 1234567 gives 1234.
    dec(t / 1000);
}

void Trace::text(const char* s) {
    size_t n = std::strlen(s);
    std::memcpy(buffer_ + used_, s, n);
    used_ += n;
}

void Trace::text(const std::string& s) {
    std::memcpy(buffer_ + used_, s.data(), s.size());
    used_ += s.size();
}

void Trace::dec(uint64_t v) {
    // Two digits a division: a line's time has ten.
    static constexpr auto pairs = [] {
        std::array<char, 200> p{};
        for (int i = 0; i < 100; ++i) p[2 * i] = char('0' + i / 10), p[2 * i + 1] = char('0' + i % 10);
        return p;
    }();
    char digits[20];
    char* p = digits + sizeof digits;
    // Fills from the right: 12345 stores "45", then "23", and leaves 1 for the single digit below.
    // Twenty places hold the largest 64-bit value.
    for (; v >= 100; v /= 100) std::memcpy(p -= 2, &pairs[2 * (v % 100)], 2);
    if (v >= 10)
        std::memcpy(p -= 2, &pairs[2 * v], 2);
    else
        *--p = static_cast<char>('0' + v);
    const size_t n = static_cast<size_t>(digits + sizeof digits - p);
    std::memcpy(buffer_ + used_, p, n);
    used_ += n;
}

void Trace::hex(uint32_t v, int width) {
    char digits[8];
    int n = 0;
    // Lowest digit first, then copied out backwards; zero still gives one digit. With width 2, 5
    // becomes "05", while a longer number is not cut.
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
    const emu::ScreenMode s = m.screen_mode();
    const uint8_t* cells = m.screen_memory();
    // The same memory shown, and nothing written into text memory: nothing shown changed.
    const bool same_place = s.segment == segment_ && shown_.size() == s.bytes();
    const bool written = m.text_writes() != text_writes_;
    // An unchanged write count must mean unchanged cells, or the line would repeat an outdated
    // checksum.
    assert(!same_place || written || std::equal(shown_.begin(), shown_.end(), cells));
    bool changed = s.blink != blink_;
    if (!same_place || (written && !std::equal(shown_.begin(), shown_.end(), cells))) {
        shown_.assign(cells, cells + s.bytes());
        changed = true;
    }
    text_writes_ = m.text_writes();
    segment_ = s.segment;
    blink_ = s.blink;
    start(t);
    text(" frame ");
    dec(s.frame);
    // The kept text already ends in a newline, so end() is not called.
    if (!changed) return text(frame_end_);
    // Stays valid to the end of the line, since nothing after start() empties the buffer.
    const size_t from = used_;
    text(" rows=");
    dec(s.rows);
    text(" blink=");
    dec(s.blink);
    text(" seg=");
    hex(s.segment, 4);
    text(" crc=");
    hex(crc32(shown_.data(), shown_.size()), 8);
    end();
    frame_end_.assign(buffer_ + from, buffer_ + used_);
}

void Trace::finish(emu::Machine&) {
    // The last lines are still in the buffer and must reach the file before it is committed.
    flush();
    file_.commit();
}

}  // namespace host
