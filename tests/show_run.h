// Running the show on an emulated PC inside a test.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "emu/machine.h"

namespace testing_support {

// Collects console bytes and the machine's events as text.
struct Recorder : emu::Observer {
    std::string text;
    std::vector<std::string> events;
    bool keep_events = false;
    void console(emu::nanos, const uint8_t* b, size_t n) override {
        text.append(reinterpret_cast<const char*>(b), n);
    }
    void port_write(emu::nanos, uint16_t port, uint8_t value) override;
    void interrupt_call(emu::nanos, uint8_t number, uint16_t ax) override;
};

// Puts every show setting back to its state at program load.
void reset_show_globals();

struct ShowRun {
    int exit_code = 0;
    std::string message;
    std::string console;
    emu::nanos end_time = 0;  // the emulated time when the program ended
};

// Runs a piece of the show as the program on `machine`, so that it reaches the
// machine through the PC API.
void on_pc(emu::Machine& machine, const std::function<void()>& code);

// Runs korvand::main with one settings word (none when empty) and the given keys;
// `watcher`, when given, observes the machine too.
ShowRun run_show(const std::string& settings, const std::string& keys, emu::Config config = {},
                 emu::Observer* watcher = nullptr);

}  // namespace testing_support
