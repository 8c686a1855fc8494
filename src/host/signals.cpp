#include "host/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace host::signals {

namespace {

constexpr int TERMINATING[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGALRM,
                               SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};
constexpr int TEMPORARY_SLOTS = 32;

// What the handlers reach: atomics, read with async-signal-safe calls only.
std::atomic<emu::Machine*> g_machine{nullptr};
std::atomic<int> g_pending{0};  // termination signals since the run began
std::atomic<void (*)()> g_restore{nullptr}, g_suspend{nullptr}, g_resized{nullptr};
std::atomic<const char*> g_temporary[TEMPORARY_SLOTS];
std::atomic<bool> g_installed{false};

[[noreturn]] void leave_now(int sig) {
    if (auto restore = g_restore.exchange(nullptr)) restore();
    for (auto& slot : g_temporary)
        if (const char* path = slot.exchange(nullptr)) unlink(path);
    _exit(128 + sig);
}

void on_terminating(int sig) {
    emu::Machine* m = g_machine.load();
    if (m != nullptr && g_pending.fetch_add(1) == 0) {
        m->request_stop(128 + sig);
        return;
    }
    leave_now(sig);  // asked twice, or no run to stop
}

void on_tstp(int) {
    if (auto suspend = g_suspend.load()) suspend();
}

void on_winch(int) {
    if (auto resized = g_resized.load()) resized();
}

void handle(int sig, void (*handler)(int), int flags) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

}  // namespace

void install() {
    if (g_installed.exchange(true)) return;
    for (int sig : TERMINATING) handle(sig, on_terminating, 0);
    handle(SIGPIPE, SIG_IGN, 0);
    handle(SIGXFSZ, SIG_IGN, 0);
    handle(SIGWINCH, on_winch, SA_RESTART);
}

StopRun::StopRun(emu::Machine& machine) : previous_(g_machine.exchange(&machine)) {
    install();
    g_pending.store(0);
}

StopRun::~StopRun() { g_machine.store(previous_); }

void set_terminal_restore(void (*restore)()) { g_restore.store(restore); }

void set_suspend(void (*suspend)()) {
    install();
    g_suspend.store(suspend);
    handle(SIGTSTP, suspend ? on_tstp : SIG_DFL, SA_RESTART);
}

void set_resized(void (*resized)()) {
    install();
    g_resized.store(resized);
}

void stop_program() {
    void (*suspend)() = g_suspend.load();
    handle(SIGTSTP, SIG_DFL, 0);
    // To this thread, so that the stop has come and gone when raise() returns:
    // kill() would leave the signal to another thread, which could take it
    // only after the handler is back (a suspension again instead of a stop),
    // or stop the program after the caller has set the terminal raw again.
    raise(SIGTSTP);  // stops every thread, until a SIGCONT
    if (suspend) handle(SIGTSTP, on_tstp, SA_RESTART);
}

int remember_temporary(const char* path) {
    for (int i = 0; i < TEMPORARY_SLOTS; ++i) {
        const char* empty = nullptr;
        if (g_temporary[i].compare_exchange_strong(empty, path)) return i;
    }
    return -1;
}

void forget_temporary(int slot) {
    if (slot >= 0) g_temporary[slot].store(nullptr);
}

}  // namespace host::signals
