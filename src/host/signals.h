// Every signal the program takes is handled here.
//
// Every signal whose default action ends the program (but SIGKILL, which
// nothing can catch) stops the run at its next interrupt point, so that every
// view and file ends in order and the program exits with 128 + N. A second
// one, or one that comes while no run goes on, leaves at once: the terminal
// restored, the temporary files removed, exit 128 + N. A repeated SIGHUP is
// no second request: a closing terminal sends its own and then the kernel's.
// The program's own faults (a bad address, abort()) remove the temporary
// files and restore the terminal, then end as the crash they are. SIGPIPE and
// SIGXFSZ are ignored: the write that meets a closed pipe or a size limit
// fails and says so. A write the stop finds waiting for a reader that takes
// nothing (a FIFO nobody reads) is given up (DescriptorWriter), and the run
// ends as asked; the signals that leave the run going interrupt no write for
// good.
#pragma once

#include <csignal>

#include "emu/machine.h"

namespace host::signals {

// Installs the handlers; idempotent.
void install();

// While it lives, a termination signal stops `machine` with 128 + N.
class StopRun {
public:
    explicit StopRun(emu::Machine& machine);
    ~StopRun();
    StopRun(const StopRun&) = delete;
    StopRun& operator=(const StopRun&) = delete;

private:
    emu::Machine* previous_;
};

// A termination signal has asked the run to stop (since the last StopRun began).
bool stopping();

// Async-signal-safe hooks of the terminal session; null to take them away.
// `restore` puts the terminal back before the program leaves at once.
void set_terminal_restore(void (*restore)());
// `suspend` is called for SIGTSTP (and for nothing else); without it the
// signal stops the program as usual.
void set_suspend(void (*suspend)());
// `resized` is called for SIGWINCH.
void set_resized(void (*resized)());

// Stops the whole job, the program and its process group (a script that
// started it, the rest of a pipeline), as a shell's job control expects, and
// returns once it is continued.
void stop_program();

// Temporary files removed when a signal ends the program at once. `path` must
// stay valid until forget_temporary(); returns a slot, or -1 when all are in use.
int remember_temporary(const char* path);
void forget_temporary(int slot);

}  // namespace host::signals
