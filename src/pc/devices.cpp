/*
 * Models the PC's interval timer, interrupt controller, port 61h and OPL2 registers behind port
 * reads and writes. The timer has no ticking counter: loading a channel stores its divisor and the
 * time, and counts and pulse times are worked out from those on demand. Callers therefore pass the
 * current time in, and it must not lie before the load.
 */
#include "pc/devices.h"

namespace emu {

nanos pit_counts_to_nanos(uint64_t counts) {
    return static_cast<nanos>(static_cast<unsigned __int128>(counts) * 1'000'000'000u / PIT_HZ);
}

// Working from the frame number keeps rounding from adding up: frame 1 falls at 14268184 ns, frame
// 2 at 28536369. The product outgrows 64 bits after some 18 million frames, hence the 128-bit
// step.
nanos retrace_time(uint64_t frame) {
    // 70.086 Hz exactly: frame × 10^12 / 70086 nanoseconds.
    return static_cast<nanos>(static_cast<unsigned __int128>(frame) * 1'000'000'000'000u / 70086u);
}

// --- PIT ---------------------------------------------------------------------

void Pit::write(nanos now, uint16_t port, uint8_t value) {
    if (port == 0x43) {
        int n = value >> 6;
        if (n == 3) return;  // read-back command: not used by anything here
        Channel& c = channels_[n];
        uint8_t access = (value >> 4) & 3;
        if (access == 0) {  // counter latch
            c.latched = true;
            c.latch = current_count(now, n);
            c.read_high = false;
            return;
        }
        c.access = access;
        c.mode = (value >> 1) & 7;
        c.bcd = value & 1;
        c.low_written = false;
        // The channel gives no pulses from here until a complete count is written.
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
            // Low byte first: 0x34 then 0x12 loads 0x1234, and the old count stays in force
            // between the two.
            if (!c.low_written) {
                c.low = value;
                c.low_written = true;
                return;
            }
            c.low_written = false;
            count = static_cast<uint16_t>(c.low | (value << 8));
            break;
    }
    c.divisor = count == 0 ? 65536u : count;
    c.loaded_at = now;
    c.counting = true;
}

uint16_t Pit::current_count(nanos now, int n) const {
    const Channel& c = channels_[n];
    uint64_t elapsed = static_cast<uint64_t>(static_cast<unsigned __int128>(now - c.loaded_at) *
                                             PIT_HZ / 1'000'000'000u);
    // Counts down from the divisor to 1 and starts over: with divisor 100, 230 elapsed counts read
    // as 70. A full 65536 reads as 0 in 16 bits.
    return static_cast<uint16_t>(c.divisor - elapsed % c.divisor);
}

uint8_t Pit::read(nanos now, uint16_t port) {
    int n = port - 0x40;
    if (n < 0 || n > 2) return 0xFF;
    Channel& c = channels_[n];
    uint16_t v = c.latched ? c.latch : current_count(now, n);
    uint8_t out;
    // In low-then-high access a latch is held until the high byte is read, so both halves belong
    // to one count.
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
    uint64_t counts = static_cast<uint64_t>(
        static_cast<unsigned __int128>(after - c.loaded_at) * PIT_HZ / 1'000'000'000u);
    // With divisor 100 and 250 counts elapsed, k is 3, the pulse at count 300. Both conversions
    // round down, so the time can come out no later than `after`; the loop then moves on a period.
    uint64_t k = counts / c.divisor + 1;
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
    if (port == 0x20 && (value & 0xE0) == 0x20) {  // non-specific or specific EOI
        in_service = false;
        return true;
    }
    return false;
}

uint8_t Pic::read(uint16_t port) const { return port == 0x21 ? mask_ : (in_service ? 1 : 0); }

// --- Port 61h ------------------------------------------------------------------

uint8_t SystemPort::read(nanos now) const {
    // Bit 4 toggles with the memory refresh, every 15 µs.
    uint8_t refresh = ((now / 15'085) & 1) ? 0x10 : 0;
    // Only the low four written bits read back; bits 5 to 7 are 0.
    return static_cast<uint8_t>((value_ & 0x0F) | refresh);
}

// --- OPL2 ----------------------------------------------------------------------

void Opl2::write(uint16_t port, uint8_t value) {
    if (port == 0x388)
        index_ = value;
    else if (port == 0x389)
        regs_[index_] = value;
}

// The status is a constant 0, as writes just store register values and start no timer.
uint8_t Opl2::read(uint16_t port) const { return port == 0x388 ? 0x00 : 0xFF; }

}  // namespace emu
