// The emulated PC's devices. Each is plain state plus the rules of its ports;
// the machine (machine.h) owns one of each, routes port accesses to them and
// turns their timing into events on its one clock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace emu {

using nanos = uint64_t;  // emulated nanoseconds since power-on

constexpr uint32_t PIT_HZ = 1193182;
constexpr double VGA_REFRESH_HZ = 70.086;
constexpr nanos RETRACE_LENGTH = 64'000;  // two scan lines of the 31.5 kHz text mode

// Emulated nanoseconds of `counts` periods of the timer's input clock.
nanos pit_counts_to_nanos(uint64_t counts);
// Start of vertical retrace number `frame` (frame 1 is the first, at 14.268 ms).
nanos retrace_time(uint64_t frame);

// 8253/8254 interval timer: channel 0 raises IRQ 0, channel 2 is the speaker tone.
class Pit {
public:
    struct Channel {
        uint8_t mode = 3;
        uint8_t access = 3;      // 1 low byte, 2 high byte, 3 low then high
        bool bcd = false;
        bool low_written = false;  // next write of access mode 3 is the high byte
        uint8_t low = 0;
        uint32_t divisor = 65536;  // 0 counts as 65536
        bool counting = true;      // stopped between a mode word and its count
        nanos loaded_at = 0;       // when counting started with this divisor
        bool latched = false;
        uint16_t latch = 0;
        bool read_high = false;
        bool gate = true;  // channel 2's gate is port 61h bit 0; the others are tied high
    };

    Pit() { channels_[2].gate = false; }  // port 61h starts at 0
    void write(nanos now, uint16_t port, uint8_t value);
    uint8_t read(nanos now, uint16_t port);
    // Channel 2's gate: low holds the count, a rising edge restarts it.
    void set_gate2(nanos now, bool high);
    const Channel& channel(int n) const { return channels_[n]; }
    // Time of the first channel 0 output pulse after `after`; never (all ones)
    // while the channel waits for its count.
    nanos next_irq0(nanos after) const;
    // Speaker tone frequency of channel 2 in Hz.
    double tone_hz() const { return double(PIT_HZ) / channels_[2].divisor; }

private:
    uint16_t current_count(nanos now, int n) const;
    std::array<Channel, 3> channels_{};
};

// 8259 interrupt controller, master only, and only IRQ 0, the timer's line.
class Pic {
public:
    // Returns true when the byte was an end-of-interrupt command.
    bool write(uint16_t port, uint8_t value);
    // Port 20h gives the request register, or the in-service register after
    // OCW3 0Bh; port 21h the mask.
    uint8_t read(uint16_t port) const;
    bool irq0_masked() const { return (mask_ & 1) != 0; }
    // A timer pulse latches a request; one more pulse while it waits is lost.
    void raise_irq0() { requested = true; }
    // The CPU takes the request: it is in service until an end-of-interrupt.
    void acknowledge() {
        requested = false;
        in_service = true;
    }
    // A request that the CPU would take once its interrupt flag is set.
    bool irq0_ready() const { return requested && !in_service && !irq0_masked(); }
    bool requested = false;   // IRQ 0 in the request register
    bool in_service = false;  // IRQ 0 in service, until an end-of-interrupt

private:
    uint8_t mask_ = 0;
    bool read_isr_ = false;
};

// System control port 61h: bit 0 gates timer channel 2, bit 1 passes its output
// to the speaker.
class SystemPort {
public:
    void write(uint8_t value) { value_ = value; }
    // Bits 0..3 as written, bit 4 the refresh toggle.
    uint8_t read(nanos now) const;
    bool speaker_on() const { return (value_ & 3) == 3; }
    uint8_t value() const { return value_; }

private:
    uint8_t value_ = 0;
};

// OPL2 register file at 388h (index) and 389h (data). The synthesis that the
// writes drive is the host's, fed from the machine's port-write events.
class Opl2 {
public:
    void write(uint16_t port, uint8_t value);
    uint8_t read(uint16_t port) const;
    const std::array<uint8_t, 256>& registers() const { return regs_; }
    uint8_t index() const { return index_; }

private:
    uint8_t index_ = 0;
    std::array<uint8_t, 256> regs_{};
};

// The text adapters' display state. Their memory lives in the machine's address
// space: VGA at B800h (32 KiB), mono at B000h (4 KiB, mirrored to B7FFh).
struct TextState {
    uint8_t rows = 25;         // 25 with the 8x16 font, 50 with 8x8
    uint8_t char_height = 16;  // scan lines of the font
    bool blink = true;         // attribute bit 7 blinks, else bright background
    uint8_t cursor_col = 0, cursor_row = 0;
    uint8_t cursor_start = 13, cursor_end = 14;  // scan lines; start > end hides it
    uint16_t shown_segment = 0xB800;             // the adapter last drawn to
};

// Keys typed into the emulated keyboard: DOS key bytes (an extended key is 0,
// then its scan code), each available from a given emulated time on.
class Keyboard {
public:
    void push(uint8_t byte, nanos available_at = 0) { queue_.push_back({available_at, byte}); }
    void push_extended(uint8_t scan, nanos available_at = 0) {
        push(0, available_at);
        push(scan, available_at);
    }
    bool waiting(nanos now) const { return !queue_.empty() && queue_.front().at <= now; }
    bool empty() const { return queue_.empty(); }
    // What a live keyboard may still queue, in bytes (an extended key takes
    // two). A PC's own buffer holds 15 keys; this one is larger, but a flood of
    // keys from a pipe must not grow it without end.
    static constexpr std::size_t LIVE_LIMIT = 256;
    std::size_t room() const { return queue_.size() < LIVE_LIMIT ? LIVE_LIMIT - queue_.size() : 0; }
    nanos next_at() const { return queue_.front().at; }
    uint8_t pop() {
        uint8_t b = queue_.front().byte;
        queue_.pop_front();
        return b;
    }
    // A live keyboard (terminal or window) can still bring keys when the queue
    // is empty; without one, a program waiting on an empty queue waits forever.
    bool live = false;

private:
    struct Key {
        nanos at;
        uint8_t byte;
    };
    std::deque<Key> queue_;
};

}  // namespace emu
