#include "shared/key_parser.h"

#include <cstdlib>

#include "shared/cp437.h"

namespace shared {

namespace {

constexpr uint8_t ESC = 0x1B;

Key extended(uint8_t scan) { return Key{true, scan}; }

// The scan code of a cursor or F1-F4 key by the final byte of its sequence.
uint8_t scan_of_final(uint8_t final) {
    switch (final) {
        case 'A': return SCAN_UP;
        case 'B': return SCAN_DOWN;
        case 'C': return SCAN_RIGHT;
        case 'D': return SCAN_LEFT;
        case 'H': return SCAN_HOME;
        case 'F': return SCAN_END;
        case 'P': return SCAN_F1;
        case 'Q': return SCAN_F1 + 1;
        case 'R': return SCAN_F1 + 2;
        case 'S': return SCAN_F1 + 3;
        case 'Z': return SCAN_BACKTAB;
        default: return 0;
    }
}

// The scan code of a "CSI n ~" key.
uint8_t scan_of_tilde(int n) {
    switch (n) {
        case 1:
        case 7: return SCAN_HOME;
        case 2: return SCAN_INSERT;
        case 3: return SCAN_DELETE;
        case 4:
        case 8: return SCAN_END;
        case 5: return SCAN_PGUP;
        case 6: return SCAN_PGDN;
        case 23: return SCAN_F11;
        case 24: return SCAN_F12;
        default:
            if (n >= 11 && n <= 15) return uint8_t(SCAN_F1 + n - 11);      // F1-F5
            if (n >= 17 && n <= 21) return uint8_t(SCAN_F1 + 5 + n - 17);  // F6-F10
            return 0;
    }
}

// The code page 437 byte that shows `c`, or 0 when there is none.
uint8_t cp437_of(char32_t c) {
    for (int b = 0x80; b < 0x100; ++b)
        if (cp437_to_unicode(uint8_t(b)) == c) return uint8_t(b);
    return 0;
}

size_t utf8_length(uint8_t lead) {
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

}  // namespace

void KeyParser::feed(const uint8_t* bytes, size_t n, std::vector<Key>& out) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = bytes[i];
        switch (state_) {
            case State::ground: ground(b, out); break;
            case State::escape:
                if (b == '[') {
                    state_ = State::csi;
                    params_.clear();
                } else if (b == 'O') {
                    state_ = State::ss3;
                } else if (b == ESC) {
                    out.push_back(Key{false, 27});  // Escape pressed twice
                } else {
                    state_ = State::ground;
                    if (uint8_t scan = scan_of_alt(b)) out.push_back(extended(scan));
                    else if (b < 0x20) ground(b, out);
                }
                break;
            case State::csi:
                if (b == '[' && params_.empty()) {
                    state_ = State::linux_fn;
                } else if (b >= 0x20 && b <= 0x3F) {
                    params_ += char(b);
                } else if (b >= 0x40 && b <= 0x7E) {
                    state_ = State::ground;
                    finish_csi(b, out);
                } else {  // a control byte cuts the sequence short and counts by itself
                    state_ = State::ground;
                    ground(b, out);
                }
                break;
            case State::ss3:
                state_ = State::ground;
                if (uint8_t scan = scan_of_final(b)) out.push_back(extended(scan));
                else if (b < 0x20) ground(b, out);
                break;
            case State::linux_fn:  // the Linux console's F1-F5: ESC [ [ A..E
                state_ = State::ground;
                if (b >= 'A' && b <= 'E') out.push_back(extended(uint8_t(SCAN_F1 + b - 'A')));
                else if (b < 0x20) ground(b, out);
                break;
        }
    }
}

void KeyParser::ground(uint8_t b, std::vector<Key>& out) {
    if (!utf8_.empty()) {
        if ((b & 0xC0) == 0x80) {
            utf8_ += char(b);
            size_t need = utf8_length(uint8_t(utf8_[0]));
            if (utf8_.size() < need) return;
            char32_t c = char32_t(uint8_t(utf8_[0]) & (0x7F >> need));
            for (size_t k = 1; k < need; ++k) c = c << 6 | (uint8_t(utf8_[k]) & 0x3F);
            utf8_.clear();
            if (uint8_t cp = cp437_of(c)) out.push_back(Key{false, cp});
            return;
        }
        utf8_.clear();  // a broken character is dropped; `b` stands on its own
    }
    if (b == ESC) {
        state_ = State::escape;
    } else if (b == 0x7F) {
        out.push_back(Key{false, 8});  // the backspace key
    } else if (b < 0x80) {
        out.push_back(Key{false, b});
    } else if (utf8_length(b) != 0) {
        utf8_ = char(b);
    }
}

void KeyParser::finish_csi(uint8_t final, std::vector<Key>& out) {
    // Parameters are "n" or "n;modifier"; modified keys count as the plain key.
    int first = params_.empty() ? 0 : std::atoi(params_.c_str());
    uint8_t scan = final == '~' ? scan_of_tilde(first) : scan_of_final(final);
    if (scan != 0) out.push_back(extended(scan));
    // Every other sequence (focus, mouse, replies) is swallowed whole.
}

void KeyParser::timeout(std::vector<Key>& out) {
    if (state_ == State::escape) out.push_back(Key{false, 27});
    state_ = State::ground;
    utf8_.clear();
}

}  // namespace shared
