// The notation of keys and times on the command line (--keys, the times of
// the captures) and in the web page's address: parsed once for every host.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "emu/devices.h"

namespace shared {

// A key for the emulated keyboard, available from emulated time `at` on.
struct TimedKey {
    uint8_t byte;
    emu::nanos at;
    bool operator==(const TimedKey&) const = default;
};

// A malformed key, time or option; what() is the one line to show the user.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The value of --keys: plain characters, <esc> <enter> <space> <lt> <at>, and
// @SECONDS (optionally closed by ':') before a key. Throws UsageError.
std::vector<TimedKey> parse_keys(const std::string& text);

// The latest emulated time an option may name: the show takes about a minute,
// and a file run waiting for a key an hour away would only burn the time.
constexpr double MAX_SECONDS = 3600;

// A decimal number of seconds from 0 to MAX_SECONDS as emulated nanoseconds;
// throws UsageError.
emu::nanos parse_seconds(const std::string& text);

// A decimal number, all of `text`, starting with a digit or a point, finite;
// NaN when it is none.
double parse_number(const std::string& text);

}  // namespace shared
