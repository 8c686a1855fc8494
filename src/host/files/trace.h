// The machine's log: one line per port write, interrupt, end of interrupt, BIOS
// or DOS call and vertical retrace, stamped with emulated microseconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/files/output_file.h"
#include "shared/output.h"

namespace host {

// The CRC-32 of zip and PNG, which a frame line gives of the text memory shown.
uint32_t crc32(const uint8_t* data, size_t size);

class Trace : public shared::Output {
public:
    explicit Trace(const std::string& path) : file_(path) {}
    void port_write(emu::nanos t, uint16_t port, uint8_t value) override;
    void irq(emu::nanos t) override;
    void eoi(emu::nanos t) override;
    void interrupt_call(emu::nanos t, uint8_t number, uint16_t ax) override;
    void retrace(emu::nanos t, emu::Machine& m) override;
    void finish(emu::Machine& m) override;

private:
    // A line: start() with its time, its text, hex and decimal numbers (hex at
    // least `width` digits), end().
    void start(emu::nanos t);
    void text(const char* s);
    void text(const std::string& s);
    void dec(uint64_t v);
    void hex(uint32_t v, int width);
    void end();
    void flush();

    OutputFile file_;
    static constexpr size_t LONGEST_LINE = 128;  // the longest is under 100 characters
    char buffer_[1 << 16];
    size_t used_ = 0;
    // What the last frame line showed (the text memory, the machine's count of
    // writes into it then, the blink) and the line's end from " rows=" on: a
    // screen mostly stands still from one retrace to the next, for an hour at
    // a question.
    std::vector<uint8_t> shown_;
    uint64_t text_writes_ = 0;
    uint16_t segment_ = 0;
    int blink_ = -1;
    std::string frame_end_;
};

}  // namespace host
