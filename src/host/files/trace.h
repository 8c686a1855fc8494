// The machine's log: one line per port write, interrupt, end of interrupt, BIOS
// or DOS call and vertical retrace, stamped with emulated microseconds.
#pragma once

#include <string>

#include "host/files/output_file.h"
#include "shared/output.h"

namespace host {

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
    void line(emu::nanos t, const char* format, ...) __attribute__((format(printf, 3, 4)));
    OutputFile file_;
};

}  // namespace host
