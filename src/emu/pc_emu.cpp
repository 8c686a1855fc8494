// The PC API of platform/pc.h, served by the machine that is running.
#include "emu/machine.h"
#include "platform/pc.h"

namespace pc {

namespace {
emu::Machine& m() { return *emu::Machine::current(); }
}  // namespace

uint8_t in(uint16_t port) { return m().in(port); }
void out(uint16_t port, uint8_t value) { m().out(port, value); }
void cli() { m().cli(); }
void sti() { m().sti(); }
far_ptr vector_of(isr routine) { return m().vector_of(routine); }
void chain(far_ptr target) { m().chain(target); }
uint8_t peek(uint16_t segment, uint16_t offset) { return m().peek(segment, offset); }
void poke(uint16_t segment, uint16_t offset, uint8_t value) { m().poke(segment, offset, value); }
void poke16(uint16_t segment, uint16_t offset, uint16_t value) { fill16(segment, offset, value, 1); }
// The bulk stores cost what their pokes one by one cost, and time passes
// between them the same way.
void copy(uint8_t* dst, const uint8_t* source, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) dst[i] = source[i];
}
void fill16(uint8_t* dst, uint16_t value, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        dst[2 * i] = static_cast<uint8_t>(value);
        dst[2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
}
void fill16(uint16_t segment, uint16_t offset, uint16_t value, uint16_t count) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    m().poke_run(segment, offset, 1, 2u * count, [&](uint32_t i) { return bytes[i & 1]; });
}
void copy_stride2(uint16_t segment, uint16_t offset, const uint8_t* source, uint16_t count) {
    m().poke_run(segment, offset, 2, count, [&](uint32_t i) { return source[i]; });
}
void bios_video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) { m().bios_video(ax, bx, cx, dx); }
void dos_write(const char* text, uint16_t length) { m().dos_write(text, length); }
uint8_t dos_read_key() { return m().dos_read_key(); }
bool dos_key_waiting() { return m().dos_key_waiting(); }
far_ptr dos_get_vector(uint8_t number) { return m().dos_get_vector(number); }
void dos_set_vector(uint8_t number, far_ptr routine) { m().dos_set_vector(number, routine); }
void dos_exit(uint8_t code) { m().dos_exit(code); }
// Outside a run (a test or the host reading a shared value) no time passes.
void interrupt_point() {
    if (emu::Machine::current()) m().interrupt_point();
}
void shared_read(const volatile void* where, uint32_t value) {
    if (emu::Machine::current()) m().shared_read(where, value);
}

}  // namespace pc
