#include "host/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace host::signals {

namespace {

// Every signal whose default action ends the program, but SIGKILL and the two
// ignored below; SIGRTMIN to SIGRTMAX besides.
constexpr int TERMINATING[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                               SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT,
                               SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
constexpr int TEMPORARY_SLOTS = 32;

// What the handlers reach: atomics, read with async-signal-safe calls only.
std::atomic<emu::Machine*> g_machine{nullptr};
std::atomic<int> g_pending{0};  // termination signals since the run began
std::atomic<bool> g_hung_up{false};
std::atomic<bool> g_job_has_stop{false};  // the last SIGTSTP came to the whole process group
std::atomic<void (*)()> g_restore{nullptr}, g_suspend{nullptr}, g_resized{nullptr};
std::atomic<const char*> g_temporary[TEMPORARY_SLOTS];
std::atomic<bool> g_installed{false};
// The actions before ours, which a fault of the program's own goes back to:
// the default, or a sanitizer's report.
struct sigaction g_before[NSIG];

void clean_up() {
    if (auto restore = g_restore.exchange(nullptr)) restore();
    for (auto& slot : g_temporary)
        if (const char* path = slot.exchange(nullptr)) unlink(path);
}

[[noreturn]] void leave_now(int sig) {
    clean_up();
    _exit(128 + sig);
}

// A fault the kernel raised for an instruction of the program's, or its own
// abort(); the same signals sent from outside are requests like the others.
bool own_fault(int sig, const siginfo_t* info) {
    switch (sig) {
        case SIGABRT:
            return info->si_code <= 0 && info->si_pid == getpid();
        case SIGILL:
        case SIGTRAP:
        case SIGBUS:
        case SIGFPE:
        case SIGSEGV:
        case SIGSYS:
            return info->si_code > 0;
        default:
            return false;
    }
}

void on_terminating(int sig, siginfo_t* info, void*) {
    if (own_fault(sig, info)) {
        // Back to the action before ours: the faulting instruction runs again
        // or abort() goes on, and the program ends as it would have.
        clean_up();
        sigaction(sig, &g_before[sig], nullptr);
        return;
    }
    if (sig == SIGHUP && g_hung_up.exchange(true)) return;  // the terminal's, then the kernel's
    emu::Machine* m = g_machine.load();
    if (m != nullptr && g_pending.fetch_add(1) == 0) {
        m->request_stop(128 + sig);
        return;
    }
    leave_now(sig);  // asked twice, or no run to stop
}

void on_tstp(int, siginfo_t* info, void*) {
    g_job_has_stop.store(info->si_code == SI_KERNEL);  // Ctrl-Z with ISIG on: sent to the whole group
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

void handle(int sig, void (*handler)(int, siginfo_t*, void*), int flags, struct sigaction* before = nullptr) {
    struct sigaction sa {};
    sa.sa_sigaction = handler;
    sa.sa_flags = SA_SIGINFO | flags;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, before);
}

void handle_tstp(bool suspends) {
    if (suspends)
        handle(SIGTSTP, on_tstp, SA_RESTART);
    else
        handle(SIGTSTP, SIG_DFL, 0);
}

}  // namespace

void install() {
    if (g_installed.exchange(true)) return;
    // On the alternate stack where there is one (a sanitizer's), so that a
    // stack overflow still cleans up and is reported.
    for (int sig : TERMINATING) {
        // Ignored by whoever started the program, it stays so: nohup's
        // hang-up, the interrupt and quit of a job a script put in the background.
        sigaction(sig, nullptr, &g_before[sig]);
        bool stays_ignored = (sig == SIGHUP || sig == SIGINT || sig == SIGQUIT) && g_before[sig].sa_handler == SIG_IGN;
        if (!stays_ignored) handle(sig, on_terminating, SA_ONSTACK, &g_before[sig]);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) handle(sig, on_terminating, SA_ONSTACK, &g_before[sig]);
    handle(SIGPIPE, SIG_IGN, 0);
    handle(SIGXFSZ, SIG_IGN, 0);
    handle(SIGWINCH, on_winch, SA_RESTART);
}

StopRun::StopRun(emu::Machine& machine) : previous_(g_machine.exchange(&machine)) {
    install();
    g_pending.store(0);
}

StopRun::~StopRun() { g_machine.store(previous_); }

bool stopping() { return g_pending.load() > 0; }

void set_terminal_restore(void (*restore)()) { g_restore.store(restore); }

void set_suspend(void (*suspend)()) {
    install();
    g_suspend.store(suspend);
    handle_tstp(suspend != nullptr);
}

void set_resized(void (*resized)()) {
    install();
    g_resized.store(resized);
}

void stop_program() {
    void (*suspend)() = g_suspend.load();
    // The rest of the process group first, which is the shell's job (a script
    // that started the program, the rest of a pipeline), unless the terminal
    // has stopped them already: with ISIG off no key does, and a stopped
    // program under a running script hangs the terminal. This program
    // ignores that one.
    handle(SIGTSTP, SIG_IGN, 0);
    if (!g_job_has_stop.exchange(false)) kill(0, SIGTSTP);
    handle(SIGTSTP, SIG_DFL, 0);
    // Then this program, to this thread, so that the stop has come and gone
    // when raise() returns: kill() would leave the signal to another thread,
    // which could take it only after the handler is back (a suspension again
    // instead of a stop), or stop the program after the caller has set the
    // terminal raw again.
    raise(SIGTSTP);  // stops every thread, until a SIGCONT
    handle_tstp(suspend != nullptr);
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
