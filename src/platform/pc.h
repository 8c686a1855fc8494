// The PC API: everything the show may ask of the machine it runs on.
//
// The show includes this header and <cstdint>/<cstddef>, nothing else. The same
// declarations are meant to be served by a real-mode DOS layer (inline assembly
// over the real hardware) and by the emulated PC in src/emu. Real-mode facts shape
// the API: the show's own arrays are near, screen memory is far and named apart by
// segment and offset, and interrupt vectors are opaque far addresses that the show
// only saves, installs and chains to.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// A real-mode far address: a place in screen memory, or an interrupt vector,
// which the show treats as opaque.
struct far_ptr {
    uint16_t offset;
    uint16_t segment;
};

// An interrupt service routine. Entered with interrupts disabled; returning from
// it is the interrupt return.
using isr = void (*)();

// --- I/O ports ------------------------------------------------------------------
uint8_t in(uint16_t port);
void out(uint16_t port, uint8_t value);

// --- Interrupt flag, vectors and chaining -----------------------------------------
void cli();
void sti();
// The far address of one of the program's own interrupt service routines.
far_ptr vector_of(isr routine);
// Pushes the flags and far-calls the handler at `target`, the way an interrupt
// enters it, so its interrupt return comes back here.
void chain(far_ptr target);

// --- Far memory (screen memory at B800h/B000h, the BIOS data area) -------------
uint8_t peek(uint16_t segment, uint16_t offset);
void poke(uint16_t segment, uint16_t offset, uint8_t value);
// A 16-bit store, low byte at `offset`, high byte at `offset + 1`.
void poke16(uint16_t segment, uint16_t offset, uint16_t value);

// --- Bulk stores: the string instructions -------------------------------------------
// Copies `count` bytes from `source` to `dst`, which do not overlap.
void copy(uint8_t* dst, const uint8_t* source, uint16_t count);
// Stores `value` in `count` 16-bit words from `dst` on, low byte first.
void fill16(uint8_t* dst, uint16_t value, uint16_t count);
// The same in far memory: as many poke16 calls, at offset, offset + 2, ...
void fill16(uint16_t segment, uint16_t offset, uint16_t value, uint16_t count);
// Copies `count` bytes of `source` to every second byte of far memory: as many
// poke calls, at offset, offset + 2, ... (the attribute bytes of text cells).
void copy_stride2(uint16_t segment, uint16_t offset, const uint8_t* source, uint16_t count);

// --- BIOS video service, interrupt 10h --------------------------------------------
void bios_video(uint16_t ax, uint16_t bx, uint16_t cx = 0, uint16_t dx = 0);

// --- DOS, interrupt 21h -------------------------------------------------------------
// Function 40h on standard output: the bytes reach the console unchanged.
void dos_write(const char* text, uint16_t length);
// Function 07h: one key, no echo, waits until one is typed.
uint8_t dos_read_key();
// Function 0Bh: whether a key is waiting; never waits.
bool dos_key_waiting();
// Functions 35h and 25h.
far_ptr dos_get_vector(uint8_t number);
void dos_set_vector(uint8_t number, far_ptr routine);
// Function 4Ch: ends the program.
[[noreturn]] void dos_exit(uint8_t code);

// --- Values shared with an interrupt handler --------------------------------------
// Every read of an irq_shared value is a point where the emulated PC may let time
// pass and deliver interrupts; a read that finds the same value as the last one
// with nothing done in between is an idle loop, and time skips to the next
// interrupt. On DOS these two calls are empty and the value is plain volatile.
void interrupt_point();
void shared_read(const volatile void* where, uint32_t value);

template <class T>
class irq_shared {
public:
    constexpr irq_shared(T initial = T()) : value_(initial) {}
    operator T() const {
        interrupt_point();
        T v = value_;
        shared_read(&value_, static_cast<uint32_t>(v));
        return v;
    }
    irq_shared& operator=(T v) {
        value_ = v;
        return *this;
    }
    irq_shared& operator+=(T v) {
        value_ = static_cast<T>(value_ + v);
        return *this;
    }
    irq_shared(const irq_shared&) = delete;
    irq_shared& operator=(const irq_shared&) = delete;

private:
    volatile T value_;
};

}  // namespace pc
