// Typed bytes as DOS keys: the terminal's input, and the window's text input.
// Characters (UTF-8) as their code page 437 byte, the escape sequences of
// arrow, function and editing keys as extended keys (0, then the scan code),
// a lone Escape as 27.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/dos_keys.h"

namespace shared {

// How long an Escape waits for the rest of a sequence before it counts as the
// Escape key itself.
constexpr int ESCAPE_TIMEOUT_MS = 50;

class KeyParser {
public:
    // Takes the next bytes read from the terminal; a sequence may be split
    // over several calls.
    void feed(const uint8_t* bytes, size_t n, std::vector<Key>& out);
    // No byte came for ESCAPE_TIMEOUT_MS: a waiting Escape is the Escape key; an
    // unfinished sequence is dropped.
    void timeout(std::vector<Key>& out);
    // Whether bytes wait for more (the caller then times them out).
    bool pending() const { return state_ != State::ground || !utf8_.empty(); }

private:
    enum class State { ground, escape, csi, ss3, linux_fn };
    void ground(uint8_t b, std::vector<Key>& out);
    void finish_csi(uint8_t final, std::vector<Key>& out);

    State state_ = State::ground;
    std::string params_;  // parameter bytes of a CSI sequence
    std::string utf8_;    // an unfinished UTF-8 character
};

}  // namespace shared
