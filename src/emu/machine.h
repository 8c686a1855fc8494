// The emulated PC: one clock of emulated nanoseconds, the devices on it, the
// BIOS and DOS services, and the events the host watches it by.
//
// The program runs as ordinary code on the calling thread. Time passes only at
// interrupt points (port accesses, far memory accesses, irq_shared reads, BIOS
// and DOS calls, sti); at each one the machine delivers, in time order, every
// retrace and timer interrupt that has come due.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emu/devices.h"
#include "platform/pc.h"

namespace emu {

// Nanoseconds on the host's steady clock: the wall clock a live run keeps to,
// and the one the views and the progress line time themselves by.
int64_t wall_ns();

// How the text adapter shows its memory at one moment.
struct ScreenMode {
    uint16_t segment = 0xB800;  // B800h colour, B000h mono
    uint8_t rows = 25;
    uint8_t char_height = 16;
    bool blink = true;  // attribute bit 7 blinks (else bright background)
    uint8_t cursor_col = 0, cursor_row = 0;
    uint8_t cursor_start = 13, cursor_end = 14;
    uint64_t frame = 0;  // retrace count, which sets the blink phase

    uint16_t bytes() const { return static_cast<uint16_t>(rows * 160); }  // of text memory shown
    bool operator==(const ScreenMode&) const = default;
};

// A copy of what the text adapter shows at one moment.
struct Screen : ScreenMode {
    std::array<uint8_t, 8000> cells{};  // character, attribute; rows × 160 bytes used

    uint8_t ch(int col, int row) const { return cells[row * 160 + col * 2]; }
    uint8_t attr(int col, int row) const { return cells[row * 160 + col * 2 + 1]; }
    bool operator==(const Screen&) const = default;
};

class Machine;

// The host's view of the machine. Every call comes from the thread running the
// program, in emulated-time order.
class Observer {
public:
    virtual ~Observer() = default;
    virtual void port_write(nanos /*t*/, uint16_t /*port*/, uint8_t /*value*/) {}
    virtual void irq(nanos /*t*/) {}
    virtual void eoi(nanos /*t*/) {}
    // A BIOS (10h) or DOS (21h) call with its AX.
    virtual void interrupt_call(nanos /*t*/, uint8_t /*number*/, uint16_t /*ax*/) {}
    // Console output through DOS, as the program's own bytes.
    virtual void console(nanos /*t*/, const uint8_t* /*bytes*/, size_t /*n*/) {}
    // The console was cleared (a mode set or a whole-screen BIOS clear).
    virtual void console_clear(nanos /*t*/) {}
    // Start of a vertical retrace: the frame the monitor has just shown.
    virtual void retrace(nanos /*t*/, Machine& /*m*/) {}
    // A live run's clock stops (the program is suspended) or goes on again.
    virtual void clock_held(bool /*held*/) {}
};

// Ends a run from inside the program: thrown at an interrupt point, caught by run().
struct RunEnd {
    int exit_code;
    std::string message;  // empty for a normal end
};

struct Config {
    double speed = 1.0;  // how slow the PC is: scales the cost of memory and shared reads
    bool live = false;   // keep emulated time in step with the wall clock
};

class Machine {
public:
    explicit Machine(Config config = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // A live run's clock: `wait_until(t)` returns once the host's time has
    // reached emulated time t. By default the wall clock, by sleeping; a host
    // that cannot block (the browser's) yields there instead.
    void set_clock(std::function<void(nanos)> wait_until) { wait_until_ = std::move(wait_until); }

    void add_observer(Observer* o) { observers_.push_back(o); }
    void remove_observer(Observer* o) { std::erase(observers_, o); }

    // Runs the program to its end; returns its exit code, or the code of the
    // RunEnd that stopped it (message() tells why).
    int run(const std::function<int()>& program);
    const std::string& message() const { return message_; }

    // Ends the run at the next interrupt point. Safe from a signal handler or
    // another thread.
    void request_stop(int exit_code) {
        stop_code_.store(exit_code);
        stop_requested_.store(true);
    }
    // The run was, or is being, ended by request_stop() rather than by the program.
    bool stop_requested() const { return stop_requested_.load(); }

    // Stops a live run's clock (the program is suspended by job control): the
    // program's thread waits at its next interrupt point, and the time from
    // hold(true) to hold(false) is not made up afterwards, however late the
    // thread got there. From one thread at a time, which may be another.
    void hold(bool on);
    // The program's thread is waiting in a hold.
    bool held() const { return held_.load(); }
    // The same from the program's thread (an observer): the clock held while
    // `f` runs.
    void held_while(const std::function<void()>& f);

    nanos now() const { return now_; }
    Screen screen() const;
    // The same without the copy, for an observer that looks at every retrace:
    // the mode, and its bytes() of text memory in place.
    ScreenMode screen_mode() const;
    const uint8_t* screen_memory() const;
    Keyboard& keyboard() { return keyboard_; }
    const Pit& pit() const { return pit_; }
    const Pic& pic() const { return pic_; }
    const SystemPort& system_port() const { return port61_; }
    const Opl2& opl2() const { return opl2_; }
    const TextState& text() const { return text_; }
    uint64_t frames() const { return frame_; }
    bool interrupts_enabled() const { return if_; }
    // True once the program has written to screen memory itself or set a mode.
    bool screen_taken() const { return screen_taken_; }

    // Physical memory, for tests and the BIOS.
    uint8_t read8(uint32_t linear) const;
    void write8(uint32_t linear, uint8_t value) {
        linear &= 0xFFFFF;
        if (linear < 0xA0000) {
            memory_[linear] = value;
        } else if (linear >= 0xB0000 && linear < 0xC0000) {
            memory_[linear < 0xB8000 ? 0xB0000 + (linear & 0xFFF) : linear] = value;
            ++text_writes_;
        }
    }
    // Counts the writes into text memory, the program's and the BIOS's: while
    // it stands still, so does every byte either adapter shows.
    uint64_t text_writes() const { return text_writes_; }

    // --- the PC API, as the program calls it through platform/pc.h ---
    uint8_t in(uint16_t port);
    void out(uint16_t port, uint8_t value);
    void cli() { if_ = false; }
    void sti();
    pc::far_ptr vector_of(pc::isr routine);
    void chain(pc::far_ptr target);
    uint8_t peek(uint16_t segment, uint16_t offset);
    void poke(uint16_t segment, uint16_t offset, uint8_t value);
    // `count` stores, byte i (from byte_at(i)) at offset + i * stride, as that
    // many pokes would make them: each costs a memory access, and what comes due
    // between them is delivered there. Stores with nothing due between go at once.
    template <class ByteAt>
    void poke_run(uint16_t segment, uint16_t offset, uint16_t stride, uint32_t count, ByteAt byte_at) {
        for (uint32_t i = 0; i < count;) {
            const uint32_t n = stores_before_next_event(count - i);
            if (n == 0) {
                poke(segment, static_cast<uint16_t>(offset + i * stride), byte_at(i));
                ++i;
                continue;
            }
            activity_ += n;
            now_ += n * memory_cost_;
            const uint32_t end = i + n;
            if (uint8_t* p = plain_run(segment, offset + i * stride, stride, n))
                for (; i < end; ++i, p += stride) *p = byte_at(i);
            for (; i < end; ++i) store(segment, static_cast<uint16_t>(offset + i * stride), byte_at(i));
            check_stop();
        }
    }
    void bios_video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx);
    void dos_write(const char* text, uint16_t length);
    uint8_t dos_read_key();
    bool dos_key_waiting();
    pc::far_ptr dos_get_vector(uint8_t number);
    void dos_set_vector(uint8_t number, pc::far_ptr routine);
    [[noreturn]] void dos_exit(uint8_t code);
    void interrupt_point();
    void shared_read(const volatile void* where, uint32_t value);

    // The machine the PC API reaches; set while run() runs.
    static Machine* current();

    // Where the BIOS timer handler lives, the power-on vector 08h.
    static constexpr pc::far_ptr BIOS_TIMER{0xFEA5, 0xF000};

private:
    void advance(nanos cost);
    void advance_to(nanos target);
    // How many of `wanted` memory accesses can be made before anything comes due.
    uint32_t stores_before_next_event(uint32_t wanted) const;
    // A poke's store, with no time passing.
    void store(uint16_t segment, uint16_t offset, uint8_t value) {
        const uint32_t linear = ((uint32_t(segment) << 4) + offset) & 0xFFFFF;
        if (linear >= 0xB0000 && linear < 0xC0000) {
            screen_taken_ = true;
            text_.shown_segment = linear < 0xB8000 ? 0xB000 : 0xB800;
        }
        write8(linear, value);
    }
    // Where `count` stores from `offset` on, `stride` apart, go, when they
    // neither wrap in their segment nor leave plain memory or the colour text
    // memory (whose flags this sets, as their stores would); else null.
    uint8_t* plain_run(uint16_t segment, uint32_t offset, uint16_t stride, uint32_t count) {
        const uint32_t last = offset + (count - 1) * stride;
        if (last > 0xFFFF) return nullptr;
        const uint32_t from = (uint32_t(segment) << 4) + offset, to = (uint32_t(segment) << 4) + last;
        if (to < 0xA0000) return &memory_[from];
        if (from < 0xB8000 || to >= 0xC0000) return nullptr;
        screen_taken_ = true;
        text_.shown_segment = 0xB800;
        ++text_writes_;
        return &memory_[from];
    }
    bool irq0_deliverable() const;
    bool in_retrace() const { return frame_ > 0 && now_ < retrace_time(frame_) + RETRACE_LENGTH; }
    void deliver_irq0();
    void call_vector(pc::far_ptr target);
    void bios_timer();
    void teletype(uint8_t ch);
    void scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                   uint8_t right);
    void set_mode3(bool clear);
    void note_activity() { ++activity_; }
    void pace(nanos t);
    void wait_while_held();
    void set_held(bool on);  // the observers told; held() true only once they know
    void check_stop();
    [[noreturn]] void fail(int exit_code, const std::string& message);
    template <class F>
    void each(F f) {
        for (Observer* o : observers_) f(*o);
    }

    Config config_;
    nanos now_ = 0;
    nanos memory_cost_ = 0, shared_cost_ = 0;
    // The megabyte as zeroed pages from the system, which calloc of this size
    // does not clear again: only the pages the program touches are ever made.
    struct FreeMemory {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t[], FreeMemory> memory_;
    Pit pit_;
    Pic pic_;
    SystemPort port61_;
    Opl2 opl2_;
    TextState text_;
    Keyboard keyboard_;
    bool if_ = true;
    bool in_handler_ = false;
    bool screen_taken_ = false;
    uint64_t text_writes_ = 0;
    uint64_t frame_ = 0;
    nanos next_irq0_ = 0;
    nanos next_retrace_ = 0;
    uint64_t status_read_activity_ = ~0ull;  // the last 3DAh poll, and what it found
    bool status_read_retrace_ = false;
    std::vector<pc::isr> routines_;
    std::vector<Observer*> observers_;
    uint64_t activity_ = 0;
    const volatile void* last_shared_ = nullptr;
    uint32_t last_shared_value_ = 0;
    uint64_t last_shared_activity_ = ~0ull;
    int shared_repeats_ = 0;
    std::atomic<bool> stop_requested_{false};
    std::atomic<int> stop_code_{0};
    std::atomic<bool> hold_requested_{false}, held_{false};
    int64_t hold_since_ns_ = 0;             // wall time of the hold(true) in force
    std::atomic<int64_t> wall_held_ns_{0};  // wall time held since the run began
    std::string message_;
    int64_t wall_start_ns_ = 0;
    std::function<void(nanos)> wait_until_;
};

}  // namespace emu
