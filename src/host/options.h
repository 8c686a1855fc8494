// The host's command line: `korvand2 [OPTION...] [SETTINGS]`. Words starting
// with "--" are the host's; every other word goes to the show unchanged.
#pragma once

#include <string>
#include <vector>

#include "emu/devices.h"
#include "emu/fm_core.h"
#include "host/files/captures.h"
#include "host/files/console_writer.h"
#include "shared/key_notation.h"

namespace host {

enum class Display { terminal, window, none };

struct Options {
    Display display = Display::none;
    bool audio = false;  // live sound output
    std::vector<shared::TimedKey> keys;
    std::string trace, record, wav, dro;  // empty: not wanted
    int fps = 0;  // frames a second of the recording; 0: every retrace
    std::vector<Capture> screenshots, screendumps;
    emu::OplCore opl = emu::OplCore::nuked;
    double speed = 1.0;
    ConsoleEncoding console = ConsoleEncoding::utf8;
    bool help = false, version = false;
    std::vector<std::string> show_args;  // the show's command line, program name first
};

// Parses argv. `stdout_is_terminal` picks the default display; `term` is the
// TERM variable (a dumb terminal cannot show the terminal view). Throws
// shared::UsageError.
Options parse_options(int argc, const char* const* argv, bool stdout_is_terminal,
                      const char* term = nullptr);

// The usage text, one line per option.
std::string usage();

}  // namespace host
