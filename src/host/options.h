// The host's command line: `korvand2 [OPTION...] [SETTINGS]`. Words starting
// with "--" are the host's; every other word goes to the show unchanged.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "emu/devices.h"

namespace host {

enum class Display { terminal, window, none };
enum class ConsoleEncoding { utf8, raw };
enum class OplCore { nuked, mame, woody };

// A key for the emulated keyboard, available from emulated time `at` on.
struct TimedKey {
    uint8_t byte;
    emu::nanos at;
    bool operator==(const TimedKey&) const = default;
};

// A picture of the screen wanted at an emulated time.
struct Capture {
    emu::nanos at;
    std::string path;
};

struct Options {
    Display display = Display::none;
    bool audio = false;  // live sound output
    std::vector<TimedKey> keys;
    std::string trace, record, wav, dro;  // empty: not wanted
    int fps = 0;  // frames a second of the recording; 0: every retrace
    std::vector<Capture> screenshots, screendumps;
    OplCore opl = OplCore::nuked;
    double speed = 1.0;
    ConsoleEncoding console = ConsoleEncoding::utf8;
    bool help = false, version = false;
    std::vector<std::string> show_args;  // the show's command line, program name first
};

// A malformed command line; what() is the one line to show the user.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses argv. `stdout_is_terminal` picks the default display; `term` is the
// TERM variable (a dumb terminal cannot show the terminal view). Throws UsageError.
Options parse_options(int argc, const char* const* argv, bool stdout_is_terminal,
                      const char* term = nullptr);

// The value of --keys: plain characters, <esc> <enter> <space> <lt> <at>, and
// @SECONDS (optionally closed by ':') before a key. Throws UsageError.
std::vector<TimedKey> parse_keys(const std::string& text);

// The latest emulated time an option may name: the show takes about a minute,
// and a file run waiting for a key an hour away would only burn the time.
constexpr double MAX_SECONDS = 3600;

// A decimal number of seconds from 0 to MAX_SECONDS as emulated nanoseconds;
// throws UsageError.
emu::nanos parse_seconds(const std::string& text);

// The usage text, one line per option.
std::string usage();

}  // namespace host
