// The logging test variant KORVTEST.COM: every port write with the number of
// timer interrupts taken so far, every end of a retrace wait, every vector set,
// and copies of the text memory at the first retrace wait after chosen ticks.
// It all goes to memory above the program's segment and reaches files only at
// exit, so the show runs with its own timing: KORVTEST.LOG, one line an event,
// and SCREENn.BIN, 8000 bytes of B800h each. The profiling variant KORVPROF.COM
// also logs where each timer interrupt came.
#include "dos/dos.h"
#include "platform/pc.h"

volatile uint16_t irq_count = 0;

namespace dos {

namespace {

constexpr uint16_t MAX_SCREENS = 8;
constexpr uint16_t SCREEN_BYTES = 8000;
constexpr uint16_t SCREEN_AREA = 0x1000;  // paragraphs for the copies, after the program's 64 KB

uint16_t screen_ticks[MAX_SCREENS];
uint16_t screen_count;  // chosen ticks
uint16_t screens_taken;
uint32_t log_length;
uint32_t log_capacity;
bool log_full;

uint16_t screen_base() { return static_cast<uint16_t>(own_segment() + 0x1000); }
uint16_t log_base() { return static_cast<uint16_t>(screen_base() + SCREEN_AREA); }

void put(char c) {
    if (log_length >= log_capacity) {
        log_full = true;
        return;
    }
    pc::poke(static_cast<uint16_t>(log_base() + (log_length >> 4)), static_cast<uint16_t>(log_length & 15),
             static_cast<uint8_t>(c));
    ++log_length;
}

void put_text(const char* text) {
    while (*text != 0) put(*text++);
}

// Lower-case digits in `base` (10 or 16), at least `width` of them.
void put_number(uint16_t value, uint8_t base = 10, uint8_t width = 1) {
    char digits[5];
    uint8_t n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value % base];
        value = static_cast<uint16_t>(value / base);
    } while (value != 0 || n < width);
    while (n > 0) put(digits[--n]);
}

void put_event(const char* event) {
    put_number(irq_count);
    put(' ');
    put_text(event);
}

void copy_screen() {
    const uint16_t to = static_cast<uint16_t>(screen_base() + screens_taken * (SCREEN_BYTES / 16));
    for (uint16_t i = 0; i < SCREEN_BYTES; ++i) pc::poke(to, i, pc::peek(0xB800, i));
    put_event("screen ");
    put_number(screens_taken);
    put('\n');
    ++screens_taken;
}

uint16_t dos_call(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t data_segment, uint16_t dx) {
    asm volatile("pushw %%ds\n\tmovw %w4, %%ds\n\tint $0x21\n\tpopw %%ds"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
                 : "r"(data_segment)
                 : "memory", "cc");
    return ax;
}

// Writes `length` bytes from segment:0 to a new file `name`.
void save_file(const char* name, uint16_t segment, uint32_t length) {
    const uint16_t handle = dos_call(0x3C00, 0, 0, own_segment(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name)));
    while (length > 0) {
        const uint16_t chunk = length > 0x8000 ? 0x8000 : static_cast<uint16_t>(length);
        dos_call(0x4000, handle, chunk, segment, 0);
        segment = static_cast<uint16_t>(segment + chunk / 16);
        length -= chunk;
    }
    dos_call(0x3E00, handle, 0, own_segment(), 0);
}

}  // namespace

uint16_t interrupts_off() {
    uint16_t flags;
    asm volatile("pushfw\n\tcli\n\tpopw %0" : "=r"(flags) : : "memory");
    return flags;
}

void restore_flags(uint16_t flags) { asm volatile("pushw %0\n\tpopfw" : : "r"(flags) : "memory", "cc"); }

void log_start(const char* tail) {
    const uint16_t psp = own_segment();
    const uint16_t top = static_cast<uint16_t>(pc::peek(psp, 2) | pc::peek(psp, 3) << 8);
    // Room for the line that says the log ran out of it.
    log_capacity = (static_cast<uint32_t>(top - log_base()) << 4) - 16;
    for (const char* p = tail; *p != 0 && screen_count < MAX_SCREENS;) {
        if (*p < '0' || *p > '9') {
            ++p;
            continue;
        }
        uint16_t tick = 0;
        while (*p >= '0' && *p <= '9') tick = static_cast<uint16_t>(tick * 10 + (*p++ - '0'));
        screen_ticks[screen_count++] = tick;
    }
}

void log_out(uint16_t port, uint8_t value) {
    put_event("out ");
    put_number(port, 16);
    put(' ');
    put_number(value, 16, 2);
    put('\n');
}

void log_in(uint16_t port, uint8_t value) {
    if (port != 0x3DA) return;
    const uint16_t flags = interrupts_off();
    if (screens_taken < screen_count && irq_count >= screen_ticks[screens_taken]) copy_screen();
    if ((value & 8) != 0) put_event("retrace\n");
    restore_flags(flags);
}

void log_vector(uint8_t number) {
    const uint16_t flags = interrupts_off();
    put_event("vector ");
    put_number(number, 16, 2);
    put('\n');
    restore_flags(flags);
}

#ifdef KORVAND_DOS_PROFILE
// The offset when the program was interrupted in its own code, "-" in the
// BIOS's or DOS's.
extern "C" void log_sample(uint16_t segment, uint16_t offset) {
    put_event("sample ");
    if (segment == own_segment())
        put_number(offset, 16, 4);
    else
        put('-');
    put('\n');
}
#endif

void log_save() {
    if (log_full) {
        log_capacity += 16;
        put_text("full\n");
    }
    save_file("KORVTEST.LOG", log_base(), log_length);
    char name[] = "SCREEN0.BIN";
    for (uint16_t i = 0; i < screens_taken; ++i) {
        name[6] = static_cast<char>('0' + i);
        save_file(name, static_cast<uint16_t>(screen_base() + i * (SCREEN_BYTES / 16)), SCREEN_BYTES);
    }
}

}  // namespace dos
