/*
 * Turns the command line into an Options value, or throws UsageError with a message that names the
 * option at fault. One table, OPTIONS, drives both the parser and the help text: parse_options()
 * looks a name up there and calls its `apply`, which checks the value and stores it. Checks and
 * defaults that depend on several options wait until all words are read, so the order of options
 * does not matter to them. Words that are no options are collected for the show.
 */
#include "host/options.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "host/files/output_file.h"
#include "host/files/recorder.h"
#include "host/terminal/abilities.h"

namespace host {

namespace {

using shared::UsageError;

// Being noreturn, it lets choose() and record_name() end in a call to it without a return value.
[[noreturn]] void bad(const std::string& what) { throw UsageError(what); }

// One accepted word of an option and the value it stands for.
template <class T>
struct Choice {
    const char* word;
    T value;
};

// The array's size is deduced, so a new entry in a table needs no other change. The words passed
// over are gathered on the way, and a failure can list them all: "--audio: 'yes' is not one of on,
// off".
template <class T, size_t N>
T choose(const std::string& option, const std::string& value, const Choice<T> (&choices)[N]) {
    std::string words;
    for (const auto& c : choices) {
        if (value == c.word) return c.value;
        words += words.empty() ? "" : ", ";
        words += c.word;
    }
    bad(option + ": '" + value + "' is not one of " + words);
}

constexpr Choice<Display> DISPLAYS[] = {
    {"terminal", Display::terminal}, {"window", Display::window}, {"none", Display::none}};
constexpr Choice<bool> SWITCH[] = {{"on", true}, {"off", false}};
constexpr Choice<emu::OplCore> CORES[] = {
    {"nuked", emu::OplCore::nuked}, {"mame", emu::OplCore::mame}, {"woody", emu::OplCore::woody}};
constexpr Choice<ConsoleEncoding> ENCODINGS[] = {
    {"utf8", ConsoleEncoding::utf8}, {"raw", ConsoleEncoding::raw}};

// Case aside: `tail` is lower case.
bool ends_with(std::string_view s, std::string_view tail) {
    // Without this the index below would wrap round for a name shorter than the tail. Only `s` is
    // lowered, so "A.PNG" ends with ".png" but a tail in capitals would never match.
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

Capture parse_capture(const std::string& option, const std::string& value, const char* ext) {
    size_t colon = value.find(':');
    if (colon == std::string::npos)
        bad(option + ": '" + value + "' is not SECONDS:FILE");
    Capture c{0, value.substr(colon + 1)};
    try {
        c.at = shared::parse_seconds(value.substr(0, colon));
    } catch (const UsageError& e) {
        // The parser of times does not know which option it serves, so the name is put in front
        // here.
        bad(option + ": " + e.what());
    }
    if (c.path.empty()) bad(option + ": no file name after the time");
    std::string_view e = ext;
    // The length test also refuses a name that is nothing but the extension, such as ".png".
    if (!e.empty() && (c.path.size() <= e.size() || !ends_with(c.path, e)))
        bad(option + ": '" + c.path + "' does not end in " + ext);
    return c;
}

// Hands the value back so that a table entry can check and store it in one expression.
std::string file_name(const std::string& option, const std::string& value) {
    if (value.empty()) bad(option + ": no file name");
    return value;
}

// The containers the video recorder is known to write H.264 and AAC into.
constexpr const char* VIDEO_TYPES[] = {".mp4", ".mkv", ".mov"};

// Accepts a pattern of PNG frames or a video name, told apart by the ending alone, and returns it
// unchanged.
std::string record_name(const std::string& option, const std::string& value) {
    file_name(option, value);
    if (ends_with(value, ".png")) {
        try {
            // Called only to see whether it throws: the path for frame 0 is discarded, and the
            // pattern is refused before the run starts.
            frame_path(value, 0);
        } catch (const FileError&) {
            bad(option + ": '" + value + "' needs one frame number such as %05d");
        }
        return value;
    }
    std::string types;
    for (const char* type : VIDEO_TYPES) {
        if (ends_with(value, type)) return value;
        types += (types.empty() ? "" : ", ") + std::string(type);
    }
    bad(option + ": '" + value + "' is neither a video (" + types + ") nor PNG frames (DIR/%05d.png)");
}

// Two outputs under one name would write over each other, and so would an
// output named as one of the PNG frames. Devices (/dev/null) take any number
// of writers.
void refuse_shared_names(const Options& o) {
    struct Output {
        const char* option;
        std::string path;
        bool frames;  // a pattern of frame names
    };
    std::vector<Output> outputs;
    auto add = [&](const char* option, const std::string& path, bool frames = false) {
        // An empty path means the option was not given; two such outputs must not count as sharing
        // a name.
        if (!path.empty()) outputs.push_back({option, path, frames});
    };
    add("--trace", o.trace);
    add("--record", o.record, ends_with(o.record, ".png"));
    add("--wav", o.wav);
    add("--dro", o.dro);
    for (const Capture& c : o.screenshots) add("--screenshot", c.path);
    for (const Capture& c : o.screendumps) add("--screendump", c.path);
    // Runs parallel to `outputs`: names[i] is the resolved form of outputs[i].path, used to
    // compare, while messages show the path as typed.
    std::vector<std::string> names;
    for (const Output& out : outputs) {
        std::error_code ec;
        // The weak form accepts files that do not exist yet. It makes "a.wav" and "./a.wav" equal
        // and follows links in the part that exists; if resolving fails, the path is compared as
        // typed.
        auto name = std::filesystem::weakly_canonical(std::filesystem::absolute(out.path, ec), ec);
        names.push_back(ec ? out.path : name.string());
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        std::error_code ec;
        // Skipping the device as the first of a pair is enough: a second output equal to it has
        // the same name and so is the same device.
        if (!outputs[i].frames && std::filesystem::is_character_file(names[i], ec)) continue;
        for (size_t j = i + 1; j < outputs.size(); ++j) {
            // Each pair is tested for equal names, then for either being a frame of the other's
            // pattern. `shared` points to the plain file's path in the frame cases, since that is
            // the file both would write.
            const std::string* shared = names[i] == names[j] ? &outputs[j].path
                                        : outputs[i].frames && is_frame_name(names[i], names[j]) ? &outputs[j].path
                                        : outputs[j].frames && is_frame_name(names[j], names[i]) ? &outputs[i].path
                                                                                                 : nullptr;
            if (shared)
                bad(std::string(outputs[i].option) + " and " + outputs[j].option + " both write '" + *shared + "'");
        }
    }
}

// One row of the option table. The lambdas in `apply` capture nothing, so they convert to plain
// function pointers and the table can be constexpr.
struct OptionSpec {
    const char* name;
    const char* value;  // the value's placeholder; nullptr for an option without one
    const char* help;
    void (*apply)(Options&, const std::string& name, const std::string& value);
};

// Rows appear in the help in this order. `apply` gets the name with its dashes, ready for
// messages. Most options overwrite their field when repeated; the two capture options append.
constexpr OptionSpec OPTIONS[] = {
    {"display", "terminal|window|none",
     "how to watch (default: terminal on a terminal, else none)",
     [](Options& o, const std::string& n, const std::string& v) { o.display = choose(n, v, DISPLAYS); }},
    {"audio", "on|off", "live sound output (default: on with a live display)",
     [](Options& o, const std::string& n, const std::string& v) { o.audio = choose(n, v, SWITCH); }},
    {"keys", "KEYS",
     "keys typed into the PC: characters, <esc> <enter> <space> <lt> <at>; @SECONDS: before "
     "a key waits until then",
     [](Options& o, const std::string& n, const std::string& v) {
         try {
             o.keys = shared::parse_keys(v);
         } catch (const UsageError& e) {
             bad(n + ": " + e.what());
         }
     }},
    {"trace", "FILE", "the machine's log of port writes, interrupts and frames",
     [](Options& o, const std::string& n, const std::string& v) { o.trace = file_name(n, v); }},
    {"screenshot", "SECONDS:FILE.png", "the screen at that emulated time, as PNG; repeatable",
     [](Options& o, const std::string& n, const std::string& v) {
         o.screenshots.push_back(parse_capture(n, v, ".png"));
     }},
    {"screendump", "SECONDS:FILE",
     "the raw text memory (2 bytes a cell, 25 or 50 rows) at that time; repeatable",
     [](Options& o, const std::string& n, const std::string& v) {
         o.screendumps.push_back(parse_capture(n, v, ""));
     }},
    {"record", "FILE", "video of the run (.mp4, .mkv, .mov), or numbered PNG frames (DIR/%05d.png)",
     [](Options& o, const std::string& n, const std::string& v) { o.record = record_name(n, v); }},
    {"fps", "N", "frames a second of --record, 1 to 240 (default: every retrace, 70.086)",
     [](Options& o, const std::string& n, const std::string& v) {
         double f = shared::parse_number(v);
         // The range is tested inside a negation so that a NaN, for which every comparison is
         // false, is refused too. Passing also guarantees that the cast to int is exact.
         if (!(f >= 1 && f <= 240 && f == std::floor(f))) bad(n + ": '" + v + "' is not a whole number from 1 to 240");
         o.fps = static_cast<int>(f);
     }},
    {"wav", "FILE", "the sound of the run, 16-bit PCM",
     [](Options& o, const std::string& n, const std::string& v) { o.wav = file_name(n, v); }},
    {"dro", "FILE", "the FM register stream as DOSBox Raw OPL v2",
     [](Options& o, const std::string& n, const std::string& v) { o.dro = file_name(n, v); }},
    {"opl", "nuked|mame|woody", "FM emulator core (default: nuked)",
     [](Options& o, const std::string& n, const std::string& v) { o.opl = choose(n, v, CORES); }},
    {"speed", "FACTOR", "how slow the emulated PC is: 1 (default) a fast late-90s PC, 1000 a slow one",
     [](Options& o, const std::string& n, const std::string& v) {
         double f = shared::parse_number(v);
         // Negated for the same reason as in --fps; zero is refused, fractions such as 0.5 are
         // accepted.
         if (!(f > 0 && f <= 1e6)) bad(n + ": '" + v + "' is not a number above 0 and up to 1000000");
         o.speed = f;
     }},
    {"console", "utf8|raw", "console bytes as UTF-8 (default) or as their own code page 437",
     [](Options& o, const std::string& n, const std::string& v) { o.console = choose(n, v, ENCODINGS); }},
    {"help", nullptr, "this text", [](Options& o, const std::string&, const std::string&) { o.help = true; }},
    {"version", nullptr, "the version",
     [](Options& o, const std::string&, const std::string&) { o.version = true; }},
};

}  // namespace

// Sets the default display first, lets the words override it, then runs the checks that need the
// final result. `term` is only consulted for the terminal display.
Options parse_options(int argc, const char* const* argv, bool stdout_is_terminal, const char* term) {
    Options o;
    o.display = stdout_is_terminal ? Display::terminal : Display::none;
    bool audio_given = false;
    bool options_ended = false;
    // The show receives an argument list shaped like main's, so its first entry is the program's
    // name.
    o.show_args.push_back(argc > 0 ? argv[0] : "korvand2");
    for (int a = 1; a < argc; ++a) {
        std::string word = argv[a];
        // A word with a single dash goes to the show as well, and options may still follow it.
        if (options_ended || word.rfind("--", 0) != 0) {
            o.show_args.push_back(word);
            continue;
        }
        if (word == "--") {  // the rest is the show's, even words starting with "--"
            options_ended = true;
            continue;
        }
        size_t eq = word.find('=');
        // Cuts at the first '=', so values may contain more: "--wav=a=b.wav" has eq = 5, giving
        // the 3 letters "wav" and the value "a=b.wav".
        std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& s : OPTIONS)
            if (name == s.name) spec = &s;
        if (!spec) bad("unknown option " + word.substr(0, eq) + " (see --help)");
        std::string option = "--" + name;
        // "--wav=" passes here with an empty value; refusing that is left to the option's own
        // `apply`.
        if (spec->value && eq == std::string::npos) bad(option + " needs a value: " + option + "=" + spec->value);
        if (!spec->value && eq != std::string::npos) bad(option + " takes no value");
        spec->apply(o, option, eq == std::string::npos ? "" : word.substr(eq + 1));
        // An explicit choice must survive the default set after the loop.
        if (name == "audio") audio_given = true;
    }
    // Without a terminal to draw in and read keys from, the view would only
    // fill a file or a pipe with escape sequences.
    if (o.display == Display::terminal && !stdout_is_terminal && !o.help && !o.version)
        bad("--display=terminal: standard output is not a terminal (use --display=none or window)");
    // Help and version draw no view, so they work on any terminal. An empty answer means there is
    // no objection.
    if (o.display == Display::terminal && !o.help && !o.version)
        if (std::string why = terminal_view_refusal(term); !why.empty()) bad(why + " (use --display=none or window)");
    refuse_shared_names(o);
    // Decided last because it follows the final display: --display=window turns sound on wherever
    // it stands among the words.
    if (!audio_given) o.audio = o.display != Display::none;
    return o;
}

// Builds the text from the option table, so a new row shows up here by itself.
std::string usage() {
    std::string u =
        "usage: korvand2 [OPTION...] [SETTINGS]\n"
        "SETTINGS is the show's own word of setting characters (korvand2 h lists them).\n"
        "Options:\n";
    for (const OptionSpec& s : OPTIONS) {
        std::string left = std::string("  --") + s.name + (s.value ? std::string("=") + s.value : "");
        // Help texts start in column 36: "  --fps=N" is 9 characters and gets 27 spaces. A longer
        // left part pushes its help text right, two spaces on.
        if (left.size() < 36) left.resize(36, ' ');
        else left += "  ";
        u += left + s.help + "\n";
    }
    // The upper limit is taken from the constant, so the text follows when that changes.
    u += "Exit status: 0 done, 1 a file could not be written, 2 bad option, 3 the show waited\n"
         "for a key and none was left, 4 the emulated PC hung, 128+N ended by signal N.\n"
         "Times are emulated seconds from 0 to " + std::to_string(int(shared::MAX_SECONDS)) + ".\n";
    return u;
}

}  // namespace host
