// What the terminal the view draws in can show: its colours, whether it
// erases characters, whether its locale takes UTF-8. Terminfo knows the
// terminal by its TERM; COLORTERM says when it has 24-bit colour.
#pragma once

#include <string>

#include "host/terminal/cells.h"

namespace host {

struct TerminalAbilities {
    ColourMode colours = ColourMode::ansi16;
    bool erases_chars = true;       // ECH
    bool erases_in_colour = true;  // ECH and EL fill with the current background
    bool utf8 = true;              // else ASCII alone
    bool operator==(const TerminalAbilities&) const = default;
};

// The variables it is judged by; null for one not set.
struct TerminalEnvironment {
    const char *term, *colorterm, *sty, *lc_all, *lc_ctype, *lang;
    static TerminalEnvironment of_process();
};

// A terminal terminfo does not know (or no TERM) is taken for one with the
// 16 colours, as nearly every terminal has them.
TerminalAbilities terminal_abilities(const TerminalEnvironment& env);

// Why the terminal view cannot be shown on the terminal TERM names, or "":
// one that takes no escape sequences, or one without colours.
std::string terminal_view_refusal(const char* term);

}  // namespace host
