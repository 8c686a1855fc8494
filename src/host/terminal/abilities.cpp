/*
 * Works out what a terminal can show from environment variables and its terminfo entry, and words
 * the refusal when the terminal view cannot run there. Both public functions go through
 * terminfo(), which loads the entry, copies a few facts and frees it again.
 */
#include "host/terminal/abilities.h"

#include <term.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/messages.h"

namespace host {

namespace {

struct Terminfo {
    bool known = false;
    int colours = 0;
    bool erases_chars = false, moves = false;
};

bool has_string(const char* name) {
    const char* s = tigetstr(name);
    // tigetstr() returns null for an absent capability and -1 for a name that is not a string
    // capability.
    return s != nullptr && s != reinterpret_cast<const char*>(-1);
}

Terminfo terminfo(const char* term) {
    Terminfo t;
    int error = 0;
    // With somewhere to put the error, setupterm() returns a failure instead of printing a message
    // and ending the program.
    if (term == nullptr || *term == '\0' || setupterm(term, -1, &error) != 0) return t;  // not OK
    t.known = true;
    t.colours = tigetnum("colors");
    t.erases_chars = has_string("ech");
    t.moves = has_string("cup");
    del_curterm(cur_term);
    return t;
}

// Their terminfo entries say 8 colours, yet these terminals show the bright
// ones (SGR 90-97 and 100-107) as well; their users see the 16 today.
bool shows_bright_colours(std::string_view term) {
    for (std::string_view family : {"xterm", "screen", "tmux", "rxvt"})
        if (term.substr(0, family.size()) == family) return true;
    return false;
}

// Called for a known terminal only, so term is not null. With 8 colours in terminfo, "xterm" gets
// ansi16 and "linux" ansi8.
ColourMode colours_of(const Terminfo& t, const char* term) {
    if (t.colours >= 256) return ColourMode::palette256;
    if (t.colours >= 16 || shows_bright_colours(term)) return ColourMode::ansi16;
    return ColourMode::ansi8;
}

}  // namespace

TerminalEnvironment TerminalEnvironment::of_process() {
    return {std::getenv("TERM"),   std::getenv("COLORTERM"), std::getenv("STY"),
            std::getenv("LC_ALL"), std::getenv("LC_CTYPE"),  std::getenv("LANG")};
}

TerminalAbilities terminal_abilities(const TerminalEnvironment& env) {
    TerminalAbilities a;
    Terminfo t = terminfo(env.term);
    std::string_view colorterm = env.colorterm != nullptr ? env.colorterm : "";
    // COLORTERM outranks terminfo, even for an unknown terminal. With neither, the default of 16
    // colours stays.
    if (colorterm.find("truecolor") != colorterm.npos || colorterm.find("24bit") != colorterm.npos)
        a.colours = ColourMode::truecolor;
    else if (t.known)
        a.colours = colours_of(t, env.term);
    a.erases_chars = !t.known || t.erases_chars;
    a.erases_in_colour = env.sty == nullptr;  // GNU screen erases in the default colour
    a.utf8 = locale_is_utf8(env.lc_all, env.lc_ctype, env.lang);
    return a;
}

std::string terminal_view_refusal(const char* term) {
    if (term == nullptr) return "";
    std::string name = escaped(term, false);
    if (std::strcmp(term, "dumb") == 0)
        return "the terminal view needs a terminal that takes escape sequences, and TERM is dumb";
    Terminfo t = terminfo(term);
    if (t.known && !t.moves)
        return "the terminal view needs a terminal that moves its cursor, and TERM=" + name + " does not";
    // An entry without a colour count gives -1, which is refused here too.
    if (t.known && t.colours < 8)
        return "the terminal view needs a terminal with colours, and TERM=" + name + " has none";
    return "";
}

}  // namespace host
