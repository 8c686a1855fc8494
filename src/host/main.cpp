// korvand2 [OPTION...] [SETTINGS]: the show on the emulated PC, watched by the
// views and files the options ask for.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "emu/machine.h"
#include "host/files/captures.h"
#include "host/files/console_writer.h"
#include "host/files/output_file.h"
#include "host/files/recorder.h"
#include "host/files/sound_files.h"
#include "host/files/trace.h"
#include "host/messages.h"
#include "host/options.h"
#include "host/sdl_module.h"
#include "host/signals.h"
#include "host/terminal/view.h"
#include "shared/audio.h"
#include "shell/shell.h"

namespace {

struct Outcome {
    int code;
    std::string message;
};

// A run stopped early (a signal, Ctrl-C, the window closed) keeps its files:
// each is valid and holds the run up to the stop, which the line says.
std::string interrupted_note(const host::Options& opt, const emu::Machine& m, size_t captures_left) {
    std::string files;
    int count = 0;
    for (auto [option, name] : {std::pair{"--trace", &opt.trace}, {"--wav", &opt.wav}, {"--dro", &opt.dro},
                                {"--record", &opt.record}})
        if (!name->empty()) files += (count++ == 0 ? "" : ", ") + std::string(option);
    if (files.empty() && captures_left == 0) return "";
    char at[64];
    std::snprintf(at, sizeof at, "interrupted at %.2f s", static_cast<double>(m.now()) * 1e-9);
    std::string note = at;
    if (count > 0) note += ": " + files + (count == 1 ? " holds" : " hold") + " the run up to there";
    if (captures_left > 0)
        note += (files.empty() ? ": " : "; ") + std::to_string(captures_left) +
                (captures_left == 1 ? " capture" : " captures") + " of a later time not taken";
    return note;
}

// `silent` says why a run that asked for live sound has none: it goes on
// without, and the line on the way out says so.
Outcome run(const host::Options& opt, std::string& silent) {
    // Views and files, each watching the machine. A live view sets `live`: the
    // run then keeps to the wall clock and its keyboard can still bring keys.
    std::vector<std::unique_ptr<shared::AudioSink>> sinks;
    std::vector<std::unique_ptr<shared::Output>> outputs;
    bool live = false, live_sound = false;
    // The window opened first: a run that cannot be shown says only that.
    std::unique_ptr<shared::Output> window;
    if (opt.display == host::Display::window) window = host::open_window_view();
    shared::Output* window_view = window.get();
    // The sound first, so that the outputs that also listen have it in time.
    // The terminal view does not hold up its first lines for SDL to load.
    if (opt.audio && opt.display == host::Display::terminal) {
        sinks.push_back(host::open_live_audio_later(silent));
        live_sound = true;
    } else if (opt.audio) {
        if (auto card = host::open_live_audio(silent)) {
            sinks.push_back(std::move(card));
            live_sound = true;
        }
    }
    if (!opt.wav.empty()) sinks.push_back(std::make_unique<host::WavWriter>(opt.wav));
    std::unique_ptr<host::Recorder> recorder;
    if (!opt.record.empty()) {
        bool progress = opt.display != host::Display::terminal && isatty(STDERR_FILENO) == 1;
        recorder = host::Recorder::open(opt.record, opt.fps, progress);
    }
    // Only a run with somewhere to send its sound synthesises it.
    bool recorder_hears = recorder && recorder->hears_sound();
    if (!sinks.empty() || recorder_hears) {
        // Without a listener the sound is made on a thread of its own.
        auto audio = std::make_unique<shared::Audio>(opt.opl, !live_sound);
        for (auto& s : sinks) audio->add_sink(s.get());
        if (recorder_hears) audio->add_sink(recorder.get());
        outputs.push_back(std::move(audio));
    }
    if (recorder) outputs.push_back(std::move(recorder));
    if (!opt.dro.empty()) outputs.push_back(std::make_unique<host::DroWriter>(opt.dro));
    switch (opt.display) {
        case host::Display::terminal:  // wraps the run itself, below
            live = true;
            break;
        case host::Display::window:
            outputs.push_back(std::move(window));
            live = true;
            break;
        case host::Display::none:
            outputs.push_back(std::make_unique<host::ConsoleWriter>(STDOUT_FILENO, opt.console));
            break;
    }
    if (!opt.trace.empty()) outputs.push_back(std::make_unique<host::Trace>(opt.trace));
    host::Captures* captures = nullptr;
    if (!opt.screenshots.empty() || !opt.screendumps.empty()) {
        outputs.push_back(std::make_unique<host::Captures>(opt.screenshots, opt.screendumps));
        captures = static_cast<host::Captures*>(outputs.back().get());
    }

    // Live sound keeps the run to the wall clock too, but brings no keys.
    emu::Machine machine(emu::Config{opt.speed, live || live_sound});
    machine.keyboard().live = live;
    for (const shared::TimedKey& k : opt.keys) machine.keyboard().push(k.byte, k.at);
    for (auto& o : outputs) machine.add_observer(o.get());

    std::vector<const char*> args;
    for (const std::string& a : opt.show_args) args.push_back(a.c_str());
    auto program = [&] { return korvand::main(static_cast<int>(args.size()), args.data()); };
    int code;
    try {
        if (opt.display == host::Display::terminal) {
            code = host::run_terminal_view(machine, program);
        } else {
            host::signals::StopRun stop(machine);
            code = machine.run(program);
        }
        for (auto& o : outputs) o->finish(machine);
    } catch (...) {
        // The window leaves the last screen's text however the run ends, as
        // the terminal view does; the error's line comes after it.
        if (window_view) window_view->finish(machine);
        throw;
    }
    if (machine.stop_requested() && machine.message().empty())
        return {code, interrupted_note(opt, machine, captures ? captures->pending() : 0)};
    return {code, machine.message()};
}

}  // namespace

int main(int argc, char** argv) {
    // Standard streams started closed would be taken by the first files and
    // pipes the run opens (keys read from a pipe of our own, errors written into
    // a trace): give them /dev/null instead.
    for (int fd = 0; fd < 3; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) return 1;
    host::signals::install();
    host::Options opt;
    try {
        opt = host::parse_options(argc, argv, isatty(STDOUT_FILENO) == 1, std::getenv("TERM"));
    } catch (const shared::UsageError& e) {
        host::say(e.what());
        return 2;
    }
    if (opt.help || opt.version) {
        std::string text = opt.help ? host::usage() : "korvand2 " KORVAND_VERSION "\n";
        if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
            host::say(std::string("cannot write standard output: ") + std::strerror(errno));
            return 1;
        }
        return 0;
    }
    Outcome end;
    std::string silent;
    try {
        end = run(opt, silent);  // the views are gone when it returns or throws
    } catch (const std::exception& e) {  // a file that cannot be written
        end = {1, e.what()};
    }
    // One line on the way out, whatever it has to say.
    std::string line = end.message;
    if (!silent.empty())
        line += std::string(line.empty() ? "" : "; ") + "no sound output (" + silent + "), the run was silent";
    if (!line.empty()) host::say(line);
    return end.code;
}
