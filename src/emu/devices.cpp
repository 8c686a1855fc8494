/*
 * Works out what the timer, interrupt controller, port 61h and OPL2 registers show at a given
 * emulated time. Nothing here ticks: the caller passes the time in, and the timer derives its
 * counts and pulses from the moment a divisor was loaded. A port write therefore changes state at
 * once, while the next timer pulse has to be asked for again after it. The interrupt controller
 * holds just request, service and mask for one line, and the OPL2 part stores bytes without making
 * sound.
 */
#include "emu/devices.h"

namespace emu {

// The product needs 128 bits: in 64 it would overflow after some 4.3 hours of counts. The result
// is rounded down, so 65536 counts give 54925401 ns.
nanos pit_counts_to_nanos(uint64_t counts) {
    return static_cast<nanos>(static_cast<unsigned __int128>(counts) * 1'000'000'000u / PIT_HZ);
}

nanos retrace_time(uint64_t frame) {
    // 70.086 Hz exactly: frame × 10^12 / 70086 nanoseconds.
    return static_cast<nanos>(static_cast<unsigned __int128>(frame) * 1'000'000'000'000u / 70086u);
}

// --- PIT ---------------------------------------------------------------------

namespace {

// Also rounds down, so a time made by pit_counts_to_nanos can come back one count short: 54925401
// ns gives 65535, not 65536. The times are unsigned, so `to` must not lie before `from`.
uint64_t counts_between(nanos from, nanos to) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(to - from) * PIT_HZ / 1'000'000'000u);
}

}  // namespace

void Pit::write(nanos now, uint16_t port, uint8_t value) {
    if (port == 0x43) {
        int n = value >> 6;
        if (n == 3) return;  // read-back command: not used by anything here
        Channel& c = channels_[n];
        uint8_t access = (value >> 4) & 3;
        // A latch freezes the count for reading and leaves the mode, the divisor and the counting
        // alone. The next read starts again at the low byte.
        if (access == 0) {  // counter latch
            c.latched = true;
            c.latch = current_count(now, n);
            c.read_high = false;
            return;
        }
        c.access = access;
        c.mode = (value >> 1) & 7;
        if (c.mode > 5) c.mode = static_cast<uint8_t>(c.mode - 4);  // 6 and 7 are 2 and 3
        c.bcd = value & 1;
        c.low_written = false;
        c.read_high = false;
        c.latched = false;
        c.counting = false;
        return;
    }
    int n = port - 0x40;
    if (n < 0 || n > 2) return;
    Channel& c = channels_[n];
    uint16_t count;
    switch (c.access) {
        case 1: count = value; break;
        case 2: count = static_cast<uint16_t>(value << 8); break;
        default:
            if (!c.low_written) {
                c.low = value;
                c.low_written = true;
                return;
            }
            c.low_written = false;
            // In access mode 3 the old divisor stays in force until this second byte: 00h, then
            // 10h, loads 1000h, or 4096.
            count = static_cast<uint16_t>(c.low | (value << 8));
            break;
    }
    c.divisor = count == 0 ? 65536u : count;
    c.loaded_at = now;
    c.counting = true;
}

void Pit::set_gate2(nanos now, bool high) {
    Channel& c = channels_[2];
    // Only a rising edge restarts the count; writing 1 to a gate that is already high must not
    // disturb a running tone.
    if (high && !c.gate) c.loaded_at = now;
    c.gate = high;
}

uint16_t Pit::current_count(nanos now, int n) const {
    const Channel& c = channels_[n];
    if (!c.counting || !c.gate) return static_cast<uint16_t>(c.divisor);
    uint64_t elapsed = counts_between(c.loaded_at, now) % c.divisor;
    if (c.mode == 3) {
        // The square wave counts down by two, through the count once per half period.
        uint32_t half = c.divisor > 1 ? c.divisor / 2 : 1;
        // With divisor 1000 and 600 counts elapsed, half is 500 and the result 1000 - 2 * 100 =
        // 800. A full count of 65536 reads as 0 in 16 bits.
        return static_cast<uint16_t>(c.divisor - 2 * (elapsed % half));
    }
    return static_cast<uint16_t>(c.divisor - elapsed);
}

uint8_t Pit::read(nanos now, uint16_t port) {
    int n = port - 0x40;
    if (n < 0 || n > 2) return 0xFF;
    Channel& c = channels_[n];
    // A latched value serves both bytes in access mode 3 and is released with the high one.
    // Without a latch each byte is taken from the count at its own read.
    uint16_t v = c.latched ? c.latch : current_count(now, n);
    uint8_t out;
    if (c.access == 2 || (c.access == 3 && c.read_high)) {
        out = static_cast<uint8_t>(v >> 8);
        c.read_high = false;
        c.latched = false;
    } else {
        out = static_cast<uint8_t>(v);
        if (c.access == 3)
            c.read_high = true;
        else
            c.latched = false;
    }
    return out;
}

nanos Pit::next_irq0(nanos after) const {
    const Channel& c = channels_[0];
    if (!c.counting) return ~nanos{0};
    // Pulse k comes k whole periods after the load; find the first after `after`.
    uint64_t k = counts_between(c.loaded_at, after) / c.divisor + 1;
    // Because of the rounding, k can name the pulse at `after` itself. The loop then steps on, so
    // the result is strictly later and advance_to cannot meet the same pulse twice.
    nanos t = c.loaded_at + pit_counts_to_nanos(k * c.divisor);
    while (t <= after) t = c.loaded_at + pit_counts_to_nanos(++k * c.divisor);
    return t;
}

// --- PIC ---------------------------------------------------------------------

bool Pic::write(uint16_t port, uint8_t value) {
    if (port == 0x21) {
        mask_ = value;
        return false;
    }
    if (port != 0x20 || (value & 0x10) != 0) return false;  // ICW1 starts an initialisation
    if ((value & 0x18) == 0x08) {  // OCW3: which register port 20h reads
        if (value & 2) read_isr_ = (value & 1) != 0;
        return false;
    }
    if ((value & 0xE0) == 0x20 || (value & 0xE0) == 0x60) {
        // Non-specific EOI, or specific EOI naming level 0.
        if ((value & 0xE0) == 0x20 || (value & 7) == 0) in_service = false;
        // True even for a specific EOI naming another level, which leaves IRQ 0 in service.
        return true;
    }
    return false;
}

uint8_t Pic::read(uint16_t port) const {
    if (port == 0x21) return mask_;
    return (read_isr_ ? in_service : requested) ? 1 : 0;
}

// --- Port 61h ------------------------------------------------------------------

uint8_t SystemPort::read(nanos now) const {
    // Bit 4 toggles with the memory refresh, every 15 µs.
    uint8_t refresh = ((now / 15'085) & 1) ? 0x10 : 0;
    return static_cast<uint8_t>((value_ & 0x0F) | refresh);
}

// --- OPL2 ----------------------------------------------------------------------

void Opl2::write(uint16_t port, uint8_t value) {
    if (port == 0x388)
        index_ = value;
    else if (port == 0x389)
        regs_[index_] = value;
}

uint8_t Opl2::read(uint16_t port) const { return port == 0x388 ? 0x00 : 0xFF; }

}  // namespace emu
