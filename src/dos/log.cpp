// The logging test variant KORVTEST.COM: every port write with the number of
// timer interrupts taken so far, every end of a retrace wait, every vector set,
// and copies of the text memory at the first retrace wait after chosen ticks.
// It all goes to memory above the program's segment as 6-byte records and
// reaches files only at exit, written out there as text, so the show runs with
// its own timing (a record costs the timer interrupt a few dozen instructions,
// well within a retrace): KORVTEST.LOG, one line an event, and SCREENn.BIN,
// 8000 bytes of B800h each. The profiling variant KORVPROF.COM also logs where
// each timer interrupt came.
#include "dos/dos.h"
#include "platform/pc.h"

volatile uint16_t irq_count = 0;

namespace dos {

namespace {

constexpr uint16_t MAX_SCREENS = 8;
constexpr uint16_t SCREEN_BYTES = 8000;
constexpr uint16_t SCREEN_AREA = 0x1000;  // paragraphs for the copies, after the program's 64 KB

// A record: the event, a byte, the tick and a word.
constexpr uint8_t EVENT_OUT = 1;       // value, port
constexpr uint8_t EVENT_RETRACE = 2;
constexpr uint8_t EVENT_VECTOR = 3;    // number
constexpr uint8_t EVENT_SCREEN = 4;    // copy number
constexpr uint8_t EVENT_SAMPLE = 5;    // 1 in the program's own code, offset
constexpr uint16_t RECORD_BYTES = 6;

uint16_t screen_ticks[MAX_SCREENS];
uint16_t screen_count;  // chosen ticks
uint16_t screens_taken;
uint16_t screen_base;
uint16_t log_base;
// The next record at log_segment:log_offset, the offset kept below 16.
uint16_t log_segment, log_offset;
uint16_t records, max_records;
bool log_full;

// Called with interrupts disabled.
void record(uint8_t event, uint8_t byte = 0, uint16_t word = 0) {
    if (records >= max_records) {
        log_full = true;
        return;
    }
    pc::poke16(log_segment, log_offset, static_cast<uint16_t>(event | byte << 8));
    pc::poke16(log_segment, static_cast<uint16_t>(log_offset + 2), irq_count);
    pc::poke16(log_segment, static_cast<uint16_t>(log_offset + 4), word);
    log_offset = static_cast<uint16_t>(log_offset + RECORD_BYTES);
    log_segment = static_cast<uint16_t>(log_segment + (log_offset >> 4));
    log_offset &= 15;
    ++records;
}

void copy_screen() {
    const uint16_t to = static_cast<uint16_t>(screen_base + screens_taken * (SCREEN_BYTES / 16));
    for (uint16_t i = 0; i < SCREEN_BYTES; ++i) pc::poke(to, i, pc::peek(0xB800, i));
    record(EVENT_SCREEN, static_cast<uint8_t>(screens_taken));
    ++screens_taken;
}

uint16_t dos_call(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t data_segment, uint16_t dx) {
    asm volatile("pushw %%ds\n\tmovw %w4, %%ds\n\tint $0x21\n\tpopw %%ds"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
                 : "r"(data_segment)
                 : "memory", "cc");
    return ax;
}

uint16_t create(const char* name) {
    return dos_call(0x3C00, 0, 0, own_segment(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name)));
}

void close(uint16_t handle) { dos_call(0x3E00, handle, 0, own_segment(), 0); }

// Writes `length` bytes from segment:0 to a new file `name`.
void save_file(const char* name, uint16_t segment, uint16_t length) {
    const uint16_t handle = create(name);
    dos_call(0x4000, handle, length, segment, 0);
    close(handle);
}

// The log's text, written through a buffer.
struct text_file {
    uint16_t handle;
    char buffer[512];
    uint16_t length;

    void flush() {
        dos_call(0x4000, handle, length, own_segment(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(buffer)));
        length = 0;
    }
    void put(char c) {
        if (length == sizeof buffer) flush();
        buffer[length++] = c;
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
};

text_file log_text;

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
    screen_base = static_cast<uint16_t>(psp + 0x1000);
    log_base = static_cast<uint16_t>(screen_base + SCREEN_AREA);
    log_segment = log_base;
    const uint32_t room = (static_cast<uint32_t>(top - log_base) << 4) / RECORD_BYTES;
    max_records = room < 0xFFFF ? static_cast<uint16_t>(room) : 0xFFFF;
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

void log_out(uint16_t port, uint8_t value) { record(EVENT_OUT, value, port); }

void log_in(uint16_t port, uint8_t value) {
    if (port != 0x3DA) return;
    const uint16_t flags = interrupts_off();
    if (screens_taken < screen_count && irq_count >= screen_ticks[screens_taken]) copy_screen();
    if ((value & 8) != 0) record(EVENT_RETRACE);
    restore_flags(flags);
}

void log_vector(uint8_t number) {
    const uint16_t flags = interrupts_off();
    record(EVENT_VECTOR, number);
    restore_flags(flags);
}

#ifdef KORVAND_DOS_PROFILE
// The offset when the program was interrupted in its own code, "-" in the
// BIOS's or DOS's.
extern "C" void log_sample(uint16_t segment, uint16_t offset) {
    record(EVENT_SAMPLE, segment == own_segment() ? 1 : 0, offset);
}
#endif

// One line a record: TICK out PORT VALUE, TICK retrace, TICK vector NN,
// TICK screen N, TICK sample OFFSET (or -); then TICK full if records were lost.
void log_save() {
    text_file& f = log_text;
    f.handle = create("KORVTEST.LOG");
    uint16_t segment = log_base, offset = 0, tick = 0;
    for (uint16_t i = 0; i < records; ++i) {
        const uint8_t event = pc::peek(segment, offset);
        const uint8_t byte = pc::peek(segment, static_cast<uint16_t>(offset + 1));
        tick = static_cast<uint16_t>(pc::peek(segment, static_cast<uint16_t>(offset + 2)) |
                                     pc::peek(segment, static_cast<uint16_t>(offset + 3)) << 8);
        const uint16_t word = static_cast<uint16_t>(pc::peek(segment, static_cast<uint16_t>(offset + 4)) |
                                                    pc::peek(segment, static_cast<uint16_t>(offset + 5)) << 8);
        offset = static_cast<uint16_t>(offset + RECORD_BYTES);
        segment = static_cast<uint16_t>(segment + (offset >> 4));
        offset &= 15;
        f.put_number(tick);
        if (event == EVENT_OUT) {
            f.put_text(" out ");
            f.put_number(word, 16);
            f.put(' ');
            f.put_number(byte, 16, 2);
        } else if (event == EVENT_RETRACE) {
            f.put_text(" retrace");
        } else if (event == EVENT_VECTOR) {
            f.put_text(" vector ");
            f.put_number(byte, 16, 2);
        } else if (event == EVENT_SCREEN) {
            f.put_text(" screen ");
            f.put_number(byte);
        } else {
            f.put_text(" sample ");
            if (byte != 0)
                f.put_number(word, 16, 4);
            else
                f.put('-');
        }
        f.put('\n');
    }
    if (log_full) {
        f.put_number(tick);
        f.put_text(" full\n");
    }
    f.flush();
    close(f.handle);
    char name[] = "SCREEN0.BIN";
    for (uint16_t i = 0; i < screens_taken; ++i) {
        name[6] = static_cast<char>('0' + i);
        save_file(name, static_cast<uint16_t>(screen_base + i * (SCREEN_BYTES / 16)), SCREEN_BYTES);
    }
}

}  // namespace dos
