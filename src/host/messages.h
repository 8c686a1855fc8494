// The program's lines on standard error: each one line, whatever bytes the
// words in it (file names, option values, library messages) bring.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Whether the locale the environment names (LC_ALL, else LC_CTYPE, else LANG)
// is UTF-8; without one it is the POSIX locale, which is not.
bool locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang);
// The same for this process's environment.
bool locale_is_utf8();

// `text` safe to show: control bytes as \e, \n, \r, \t or \xNN, a backslash
// as \\, and the bytes beyond ASCII as \xNN where they are no UTF-8 the
// terminal shows as text (any of them when `utf8` is false).
std::string escaped(std::string_view text, bool utf8);

// "korvand2: TEXT" as one line on standard error.
void say(std::string_view text);

}  // namespace host
