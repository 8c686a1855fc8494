// Runs sound routines on an emulated PC and collects what reached the ports.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "emu/machine.h"
#include "platform/pc.h"

namespace sound_testing {

struct PortWrite {
    emu::nanos t;
    uint16_t port;
    uint8_t value;
};

struct PortLog : emu::Observer {
    std::vector<PortWrite> writes;
    std::vector<emu::nanos> irqs;
    void port_write(emu::nanos t, uint16_t port, uint8_t value) override {
        writes.push_back({t, port, value});
    }
    void irq(emu::nanos t) override { irqs.push_back(t); }

    // The OPL2 register writes, as (register, value): an index write to 388h
    // and the data write to 389h that follows it.
    std::vector<std::pair<uint8_t, uint8_t>> opl() const {
        std::vector<std::pair<uint8_t, uint8_t>> out;
        int index = -1;
        for (const PortWrite& w : writes) {
            if (w.port == 0x388) index = w.value;
            if (w.port == 0x389 && index >= 0) out.emplace_back(uint8_t(index), w.value);
        }
        return out;
    }
    std::vector<PortWrite> on(uint16_t port) const {
        std::vector<PortWrite> out;
        for (const PortWrite& w : writes)
            if (w.port == port) out.push_back(w);
        return out;
    }
};

// Runs `body` as the program of a fresh machine; interrupts stay enabled only
// when asked, so a plain routine sees no timer ticks in between.
inline void run_on_pc(PortLog& log, const std::function<void()>& body, bool interrupts = false) {
    emu::Machine machine;
    machine.add_observer(&log);
    machine.run([&] {
        if (!interrupts) pc::cli();
        body();
        return 0;
    });
}

using RegWrites = std::vector<std::pair<uint8_t, uint8_t>>;

}  // namespace sound_testing
