/*
 * Runs a program against an emulated PC whose parts share one clock, now_. Memory, port, BIOS and
 * DOS calls add their cost through advance, and advance_to stops at each retrace and timer pulse
 * on the way, so interrupt handlers run inside such calls. Handlers are native functions:
 * vector_of gives them far addresses that fit in the vector table, and call_vector finds them
 * again. A run ends when the program returns or when dos_exit, fail or check_stop throws RunEnd,
 * which run catches. In live mode pace ties the clock to wall time, less the time spent on hold.
 */
#include "emu/machine.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace emu {

namespace {

constexpr nanos PORT_COST = 1'000;      // one ISA bus cycle
constexpr nanos BIOS_COST = 10'000;     // a BIOS video call
constexpr nanos DOS_COST = 10'000;      // a DOS call
constexpr nanos TELETYPE_COST = 2'000;  // per character of console output
// The same all-ones value that Pit::next_irq0 gives for a channel without a count. Being the
// largest time, it loses the comparison with the next retrace.
constexpr nanos NEVER = ~nanos{0};
constexpr uint16_t PROGRAM_SEGMENT = 0x1000;  // where the program's handlers appear to live
constexpr pc::far_ptr BIOS_IRET{0xFF53, 0xF000};

// Set by run and put back afterwards, so runs can nest, and machines on different threads do not
// see each other.
thread_local Machine* current_machine = nullptr;

}  // namespace

int64_t wall_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Machine* Machine::current() { return current_machine; }

void Machine::FreeMemory::operator()(uint8_t* p) const { std::free(p); }

Machine::Machine(Config config) : config_(config), memory_(static_cast<uint8_t*>(std::calloc(1u << 20, 1))) {
    if (!memory_) throw std::bad_alloc();
    // config.speed multiplies the cost, so 2.0 makes an access take 40 ns. A value below 0.025
    // rounds to 0, which stores_before_next_event must handle.
    memory_cost_ = static_cast<nanos>(std::llround(20.0 * config.speed));
    shared_cost_ = static_cast<nanos>(std::llround(10.0 * config.speed));
    // A vector takes four bytes, offset first and low byte first, so vector 8 lies at 20h to 23h,
    // where deliver_irq0 reads it.
    for (int n = 0; n < 256; ++n) {
        pc::far_ptr v = n == 8 ? BIOS_TIMER : BIOS_IRET;
        write8(n * 4 + 0, v.offset & 0xFF);
        write8(n * 4 + 1, v.offset >> 8);
        write8(n * 4 + 2, v.segment & 0xFF);
        write8(n * 4 + 3, v.segment >> 8);
    }
    set_mode3(true);
    screen_taken_ = false;
    // The timer starts out counting with divisor 65536, so its first pulse is due at about 54.9
    // ms, after three retraces.
    next_irq0_ = pit_.next_irq0(0);
    next_retrace_ = retrace_time(1);
}

Machine::~Machine() = default;

// --- memory ------------------------------------------------------------------

// 640 KiB of RAM, the mono adapter's 4 KiB mirrored through B0000h..B7FFFh, the
// VGA's 32 KiB at B8000h; nothing answers elsewhere.
uint8_t Machine::read8(uint32_t linear) const {
    // Addresses wrap at 1 MiB: FFFF:0010 gives 100000h, which becomes 0. In the mono range B1005h
    // reads the byte at B0005h.
    linear &= 0xFFFFF;
    if (linear < 0xA0000 || (linear >= 0xB8000 && linear < 0xC0000)) return memory_[linear];
    if (linear >= 0xB0000 && linear < 0xB8000) return memory_[0xB0000 + (linear & 0xFFF)];
    return 0xFF;
}


// The clock moves before the byte is read, so a handler that comes due during the access has
// already run and its stores are seen. poke keeps the same order.
uint8_t Machine::peek(uint16_t segment, uint16_t offset) {
    note_activity();
    advance(memory_cost_);
    return read8((uint32_t(segment) << 4) + offset);
}

void Machine::poke(uint16_t segment, uint16_t offset, uint8_t value) {
    note_activity();
    advance(memory_cost_);
    store(segment, offset, value);
}

ScreenMode Machine::screen_mode() const {
    ScreenMode s;
    s.segment = text_.shown_segment;
    s.frame = frame_;
    if (s.segment == 0xB000) {  // the mono adapter: 80x25, its attributes, no cursor
        s.rows = 25;
        s.char_height = 16;
        s.blink = true;
        // A start line beyond the end line is how TextState hides a cursor.
        s.cursor_start = 0x20;
        s.cursor_end = 0;
        return s;
    }
    s.rows = text_.rows;
    s.char_height = text_.char_height;
    s.blink = text_.blink;
    s.cursor_col = text_.cursor_col;
    s.cursor_row = text_.cursor_row;
    s.cursor_start = text_.cursor_start;
    s.cursor_end = text_.cursor_end;
    return s;
}

// Points into the machine's own memory, so the contents change as the program draws; screen()
// makes a copy instead.
const uint8_t* Machine::screen_memory() const {
    return &memory_[text_.shown_segment == 0xB000 ? 0xB0000 : 0xB8000];
}

Screen Machine::screen() const {
    Screen s;
    static_cast<ScreenMode&>(s) = screen_mode();
    std::memcpy(s.cells.data(), screen_memory(), s.bytes());
    return s;
}

// --- the clock -----------------------------------------------------------------

bool Machine::irq0_deliverable() const { return if_ && !in_handler_ && pic_.irq0_ready(); }

void Machine::advance(nanos cost) { advance_to(now_ + cost); }

// Tells how many stores can be made in a row without an event falling among them. At time 1000
// with an event at 1100 and a cost of 20, it is 99 / 20 = 4: the fifth store would land on the
// event itself. It is 0 while an interrupt can be taken.
uint32_t Machine::stores_before_next_event(uint32_t wanted) const {
    if (irq0_deliverable()) return 0;
    // Stores that cost nothing never reach the next event, and the division below needs a cost
    // above zero.
    if (memory_cost_ == 0) return wanted;
    const nanos next = next_irq0_ < next_retrace_ ? next_irq0_ : next_retrace_;
    if (next <= now_) return 0;
    // Store k (from 1) advances to now_ + k * cost; what is due by then comes first.
    const nanos free = (next - now_ - 1) / memory_cost_;
    return free < wanted ? static_cast<uint32_t>(free) : wanted;
}

// Moves the clock to `target`, delivering on the way, in time order, every
// retrace and timer interrupt that comes due.
void Machine::advance_to(nanos target) {
    for (;;) {
        // Looked at again after each event, because a pulse just latched, or a handler that has
        // just returned, can make a request deliverable.
        if (irq0_deliverable()) {
            deliver_irq0();
            continue;
        }
        nanos next = next_irq0_ < next_retrace_ ? next_irq0_ : next_retrace_;
        if (next > target) break;
        // Handlers call advance themselves and can carry now_ past this event or past `target`.
        // The clock must not run backwards, hence this test and the one after the loop.
        if (next > now_) now_ = next;
        pace(next);
        // On a tie the timer goes first. Its next pulse is computed from this pulse and not from
        // now_, so a slow handler does not shift the series.
        if (next_irq0_ <= next_retrace_) {
            // A timer pulse latches a request in the PIC, taken at once when
            // the CPU can; a second pulse while one waits is lost.
            next_irq0_ = pit_.next_irq0(next_irq0_);
            pic_.raise_irq0();
        } else {
            // The frame and the next retrace are set before the observers are called, so they find
            // the schedule already moved on.
            ++frame_;
            next_retrace_ = retrace_time(frame_ + 1);
            each([&](Observer& o) { o.retrace(next, *this); });
        }
    }
    if (target > now_) now_ = target;
    check_stop();
}

void Machine::deliver_irq0() {
    pic_.acknowledge();
    each([&](Observer& o) { o.irq(now_); });
    bool saved_if = if_;
    if_ = false;
    // Keeps a second timer interrupt out even if the handler sets the interrupt flag and sends its
    // EOI early; a request raised meanwhile waits until the handler returns.
    in_handler_ = true;
    // Read from memory at each interrupt, so a vector the program has replaced takes effect with
    // the next pulse.
    pc::far_ptr v{uint16_t(read8(0x20) | read8(0x21) << 8), uint16_t(read8(0x22) | read8(0x23) << 8)};
    call_vector(v);
    in_handler_ = false;
    if_ = saved_if;
    // Marks the interrupt as activity, so a polling loop it broke into is not taken for an idle
    // wait by in or shared_read.
    note_activity();
}

void Machine::pace(nanos t) {
    if (!config_.live) return;
    if (hold_requested_.load(std::memory_order_relaxed)) wait_while_held();
    if (wait_until_) {
        wait_until_(t);
    } else {
        // Emulated time less the wall time that counted. At t = 50 ms, with 60 ms gone by of which
        // 20 were held, it is 10 ms ahead and sleeps that long. Leads up to 1 ms are left to build
        // up rather than slept off.
        int64_t ahead = static_cast<int64_t>(t) - (wall_ns() - wall_start_ns_ - wall_held_ns_.load());
        if (ahead > 1'000'000) std::this_thread::sleep_for(std::chrono::nanoseconds(ahead));
    }
    check_stop();
}

// A repeated call with the same value does nothing, so the start of a hold is not overwritten. On
// release the held time is added before the flag drops; otherwise pace could count the pause as
// running time and rush to catch up.
void Machine::hold(bool on) {
    if (on == hold_requested_.load()) return;
    if (on) {
        hold_since_ns_ = wall_ns();
    } else {
        wall_held_ns_.fetch_add(wall_ns() - hold_since_ns_);  // before the thread goes on
    }
    hold_requested_.store(on);
}

// Calls f in place on the caller's thread, and its duration joins the held time, so the clock has
// nothing to catch up afterwards.
void Machine::held_while(const std::function<void()>& f) {
    hold(true);
    set_held(true);
    f();
    set_held(false);
    hold(false);
}

void Machine::wait_while_held() {
    set_held(true);
    // A stop request also ends the wait; pace then calls check_stop, which ends the run.
    while (hold_requested_.load() && !stop_requested_.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    set_held(false);
}

void Machine::set_held(bool on) {
    // held_ is cleared before the observers hear of the release and set after they hear of the
    // hold, so whoever sees it true knows their clock_held calls have returned.
    if (!on) held_.store(false);
    each([on](Observer& o) { o.clock_held(on); });
    if (on) held_.store(true);
}

void Machine::check_stop() {
    if (stop_requested_.load(std::memory_order_relaxed)) throw RunEnd{stop_code_.load(), ""};
}

void Machine::fail(int exit_code, const std::string& message) { throw RunEnd{exit_code, message}; }

int Machine::run(const std::function<int()>& program) {
    Machine* previous = current_machine;
    current_machine = this;
    // Set back by the emulated time already passed: with now_ at 2 s the start lies 2 s ago, so a
    // further run goes on at normal pace.
    wall_start_ns_ = wall_ns() - static_cast<int64_t>(now_);
    wall_held_ns_.store(0);
    int code;
    try {
        code = program();
    } catch (const RunEnd& end) {
        code = end.exit_code;
        message_ = end.message;
    } catch (...) {
        // Other exceptions go on to the caller, but the thread's machine must be put back first.
        current_machine = previous;
        throw;
    }
    current_machine = previous;
    return code;
}

// --- ports ---------------------------------------------------------------------

uint8_t Machine::in(uint16_t port) {
    note_activity();
    advance(PORT_COST);
    switch (port) {
        case 0x20:
        case 0x21: return pic_.read(port);
        case 0x40:
        case 0x41:
        case 0x42: return pit_.read(now_, port);
        case 0x61: return port61_.read(now_);
        case 0x388:
        case 0x389: return opl2_.read(port);
        case 0x3DA: {
            // A poll that finds no retrace straight after one that found none,
            // with nothing else done in between, is a wait for the next
            // retrace: skip to it. (A wait for the end of a retrace ends by
            // itself, at its first poll outside it.)
            bool waiting = activity_ == status_read_activity_ + 1 && !status_read_retrace_;
            // Timer interrupts due on the way are still delivered, and their handlers can use up
            // time, so in_retrace is asked again below. The activity count is stored after the
            // skip for the same reason.
            if (waiting && !in_retrace()) advance_to(next_retrace_);
            status_read_activity_ = activity_;
            status_read_retrace_ = in_retrace();
            return status_read_retrace_ ? 0x09 : 0x00;  // bit 3 vertical retrace, bit 0 display off
        }
        case 0x3BA: return 0xF0;  // mono status: no retrace bit to offer
        default: return 0xFF;
    }
}

void Machine::out(uint16_t port, uint8_t value) {
    note_activity();
    advance(PORT_COST);
    // Observers hear of the write before the device takes it, with the time at which it lands.
    each([&](Observer& o) { o.port_write(now_, port, value); });
    switch (port) {
        case 0x20:
        case 0x21:
            if (pic_.write(port, value)) each([&](Observer& o) { o.eoi(now_); });
            break;
        case 0x40:
        case 0x41:
        case 0x42:
        case 0x43:
            pit_.write(now_, port, value);
            // Worked out afresh after any timer write. A mode word for channel 0 turns it into
            // NEVER until the count is complete; a write to another channel leaves it as it was.
            next_irq0_ = pit_.next_irq0(now_);
            break;
        case 0x61:
            port61_.write(value);
            pit_.set_gate2(now_, value & 1);
            break;
        case 0x388:
        case 0x389: opl2_.write(port, value); break;
        default: break;
    }
    advance_to(now_);  // an EOI or a new mask may let a waiting request in
}

void Machine::sti() {
    if_ = true;
    advance_to(now_);
}

// --- vectors and handlers --------------------------------------------------------

pc::far_ptr Machine::vector_of(pc::isr routine) {
    size_t i = 0;
    while (i < routines_.size() && routines_[i] != routine) ++i;
    // A routine seen before keeps its address, so the list does not grow with repeated calls. The
    // third routine gets 1000:0120.
    if (i == routines_.size()) routines_.push_back(routine);
    return pc::far_ptr{static_cast<uint16_t>(0x0100 + 0x10 * i), PROGRAM_SEGMENT};
}

void Machine::call_vector(pc::far_ptr target) {
    if (target.segment == BIOS_TIMER.segment && target.offset == BIOS_TIMER.offset) {
        bios_timer();
    } else if (target.segment == PROGRAM_SEGMENT && target.offset >= 0x0100 &&
               (target.offset - 0x0100) % 0x10 == 0 &&
               size_t(target.offset - 0x0100) / 0x10 < routines_.size()) {
        // Turns the address back into an index: 1000:0110 is routine 1. Offsets between the
        // 16-byte steps or beyond the list do not get here.
        routines_[(target.offset - 0x0100) / 0x10]();
    }
    // Anything else is an interrupt return and nothing more.
}

void Machine::chain(pc::far_ptr target) {
    note_activity();
    bool saved_if = if_;
    if_ = false;  // the pushed flags are popped by the handler's interrupt return
    call_vector(target);
    if_ = saved_if;
}

// The power-on timer handler: the time of day at 0040:006Ch, then the EOI.
void Machine::bios_timer() {
    advance(2'000);
    uint32_t ticks = 0;
    for (int i = 0; i < 4; ++i) ticks |= uint32_t(read8(0x46C + i)) << (8 * i);
    if (++ticks >= 0x1800B0) {  // a day of 18.2 Hz ticks: midnight
        ticks = 0;
        write8(0x470, 1);
    }
    for (int i = 0; i < 4; ++i) write8(0x46C + i, uint8_t(ticks >> (8 * i)));
    // Sent through the ordinary port path, so it costs time and observers receive both the port
    // write and the EOI.
    out(0x20, 0x20);
}

// --- BIOS video ---------------------------------------------------------------------

void Machine::set_mode3(bool clear) {
    // Adds 1 only when the memory is cleared, since keeping it changes no cell.
    text_writes_ += clear;
    for (uint32_t a = 0xB8000; clear && a < 0xC0000; a += 2) {
        memory_[a] = 0x20;
        memory_[a + 1] = 0x07;
    }
    text_.rows = 25;
    text_.char_height = 16;
    text_.blink = true;
    text_.cursor_col = text_.cursor_row = 0;
    text_.cursor_start = 13;
    text_.cursor_end = 14;
    text_.shown_segment = 0xB800;
}

void Machine::scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                        uint8_t right) {
    if (right > 79) right = 79;
    if (bottom >= text_.rows) bottom = static_cast<uint8_t>(text_.rows - 1);
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    // Zero lines, or more than the window has, blanks the whole window.
    if (lines == 0 || lines > height) lines = static_cast<uint8_t>(height);
    ++text_writes_;
    // Goes from the top down, so a row is copied before it is overwritten. Scrolling rows 0 to 24
    // by one puts row 1 into row 0 and blanks row 24.
    for (int row = top; row <= bottom; ++row) {
        int from = row + lines;
        for (int col = left; col <= right; ++col) {
            uint32_t dst = 0xB8000 + row * 160 + col * 2;
            if (from <= bottom) {
                uint32_t src = 0xB8000 + from * 160 + col * 2;
                memory_[dst] = memory_[src];
                memory_[dst + 1] = memory_[src + 1];
            } else {
                memory_[dst] = 0x20;
                memory_[dst + 1] = attr;
            }
        }
    }
}

void Machine::teletype(uint8_t ch) {
    advance(TELETYPE_COST);
    switch (ch) {
        case '\r': text_.cursor_col = 0; break;
        // Moves down without touching the column, so text needs a carriage return as well to start
        // at the left.
        case '\n': ++text_.cursor_row; break;
        case 0x08:
            if (text_.cursor_col > 0) --text_.cursor_col;
            break;
        case 0x07: break;  // the bell
        default: {
            // Stores the character alone; the cell keeps the attribute it had.
            memory_[0xB8000 + text_.cursor_row * 160 + text_.cursor_col * 2] = ch;
            ++text_writes_;
            if (++text_.cursor_col == 80) {
                text_.cursor_col = 0;
                ++text_.cursor_row;
            }
        }
    }
    if (text_.cursor_row >= text_.rows) {
        scroll_up(1, 0x07, 0, 0, static_cast<uint8_t>(text_.rows - 1), 79);
        text_.cursor_row = static_cast<uint8_t>(text_.rows - 1);
    }
}

void Machine::bios_video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    note_activity();
    advance(BIOS_COST);
    each([&](Observer& o) { o.interrupt_call(now_, 0x10, ax); });
    uint8_t ah = ax >> 8, al = ax & 0xFF, bl = bx & 0xFF, bh = bx >> 8;
    switch (ah) {
        case 0x00:
            if ((al & 0x7F) == 0x03) {
                set_mode3((al & 0x80) == 0);  // bit 7 keeps the memory
                screen_taken_ = true;
                each([&](Observer& o) { o.console_clear(now_); });
            }
            break;
        case 0x01:
            // The start byte is kept whole, so CX = 2000h gives start 32 and end 0, which hides
            // the cursor.
            text_.cursor_start = cx >> 8;
            text_.cursor_end = cx & 0x1F;
            break;
        case 0x02:
            text_.cursor_row = static_cast<uint8_t>(dx >> 8);
            text_.cursor_col = static_cast<uint8_t>(dx & 0xFF);
            break;
        case 0x06: {
            uint8_t top = cx >> 8, left = cx & 0xFF, bottom = dx >> 8, right = dx & 0xFF;
            scroll_up(al, bh, top, left, bottom, right);
            // Blanking the full screen by scrolling counts as a clear for the observers, just as a
            // mode set does.
            if (al == 0 && top == 0 && left == 0 && bottom + 1 >= text_.rows && right >= 79)
                each([&](Observer& o) { o.console_clear(now_); });
            break;
        }
        case 0x0E: teletype(al); break;
        case 0x10:
            if (al == 0x03) text_.blink = bl != 0;
            screen_taken_ = true;
            break;
        case 0x11:
            if (al == 0x12 || al == 0x02) {  // 8x8 font: 50 rows
                text_.rows = 50;
                text_.char_height = 8;
                text_.cursor_start = 6;
                text_.cursor_end = 7;
            } else if (al == 0x14 || al == 0x04) {  // 8x16 font: 25 rows
                text_.rows = 25;
                text_.char_height = 16;
                text_.cursor_start = 13;
                text_.cursor_end = 14;
            }
            // Going from 50 rows to 25 can leave the cursor below the screen, where teletype would
            // write outside the visible rows; row 40 becomes 24.
            if (text_.cursor_row >= text_.rows) text_.cursor_row = static_cast<uint8_t>(text_.rows - 1);
            screen_taken_ = true;
            break;
        default: break;
    }
}

// --- DOS -----------------------------------------------------------------------------

void Machine::dos_write(const char* text, uint16_t length) {
    note_activity();
    advance(DOS_COST);
    each([&](Observer& o) { o.interrupt_call(now_, 0x21, 0x4000); });
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    // Observers get the text in one piece before it is drawn. The loop below charges time per
    // character, so interrupts can fall in the middle of it.
    each([&](Observer& o) { o.console(now_, bytes, length); });
    for (uint16_t i = 0; i < length; ++i) teletype(bytes[i]);
}

uint8_t Machine::dos_read_key() {
    note_activity();
    advance(DOS_COST);
    each([&](Observer& o) { o.interrupt_call(now_, 0x21, 0x0700); });
    for (;;) {
        // Gives one byte per call, so an extended key takes two: 0, then its scan code.
        if (keyboard_.waiting(now_)) return keyboard_.pop();
        if (!keyboard_.empty())
            advance_to(keyboard_.next_at());
        else if (keyboard_.live)
            advance_to(next_retrace_);  // the host brings keys at retraces
        else
            fail(3, "the program waits for a key and no keys are left (give them with --keys)");
    }
}

bool Machine::dos_key_waiting() {
    note_activity();
    advance(DOS_COST);
    each([&](Observer& o) { o.interrupt_call(now_, 0x21, 0x0B00); });
    // Leaves the key in the queue. A key whose time has not come yet counts as not waiting.
    return keyboard_.waiting(now_);
}

pc::far_ptr Machine::dos_get_vector(uint8_t number) {
    note_activity();
    advance(DOS_COST);
    each([&](Observer& o) { o.interrupt_call(now_, 0x21, uint16_t(0x3500 | number)); });
    uint32_t a = number * 4u;
    return pc::far_ptr{uint16_t(read8(a) | read8(a + 1) << 8), uint16_t(read8(a + 2) | read8(a + 3) << 8)};
}

void Machine::dos_set_vector(uint8_t number, pc::far_ptr routine) {
    note_activity();
    advance(DOS_COST);
    each([&](Observer& o) { o.interrupt_call(now_, 0x21, uint16_t(0x2500 | number)); });
    uint32_t a = number * 4u;
    // The clock stands still during these four writes, so no interrupt can meet a half-changed
    // vector.
    write8(a, routine.offset & 0xFF);
    write8(a + 1, routine.offset >> 8);
    write8(a + 2, routine.segment & 0xFF);
    write8(a + 3, routine.segment >> 8);
}

void Machine::dos_exit(uint8_t code) {
    note_activity();
    advance(DOS_COST);
    each([&](Observer& o) { o.interrupt_call(now_, 0x21, uint16_t(0x4C00 | code)); });
    // Unwinds the program's stack up to run, so dos_exit does not return to its caller.
    throw RunEnd{code, ""};
}

// --- values shared with handlers ------------------------------------------------------

void Machine::interrupt_point() { advance(shared_cost_); }

// Spots a loop that spins on a shared value and skips the clock ahead instead of emulating each
// turn. The same address, value and activity count must come three times in a row, with interrupts
// on and outside a handler: the repeats go 0, 1, 2, and the third read skips.
void Machine::shared_read(const volatile void* where, uint32_t value) {
    bool repeat = where == last_shared_ && value == last_shared_value_ &&
                  activity_ == last_shared_activity_ && if_ && !in_handler_;
    shared_repeats_ = repeat ? shared_repeats_ + 1 : 0;
    last_shared_ = where;
    last_shared_value_ = value;
    last_shared_activity_ = activity_;
    // Two reads in a row are ordinary code (a sample, then a test of the same
    // value); a third with nothing done in between is a loop that spins.
    if (shared_repeats_ < 2) return;
    shared_repeats_ = 0;
    // The program spins on a value only an interrupt can change: skip to it.
    if (!pic_.in_service && !pic_.irq0_masked() && next_irq0_ != NEVER)
        advance_to(next_irq0_);
    else if (config_.live)
        advance_to(next_retrace_);  // nothing will come; wait for the host to stop the run
    else if (pic_.in_service)
        fail(4, "the program waits for a timer interrupt that cannot come (IRQ 0 is never acknowledged)");
    else
        fail(4, "the program waits for a timer interrupt that cannot come (IRQ 0 is masked or the timer stopped)");
    // No longer matches the activity count, so the next read starts a new series and the program
    // gets to test the value before another skip.
    last_shared_activity_ = ~0ull;
}

}  // namespace emu
