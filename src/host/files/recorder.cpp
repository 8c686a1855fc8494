/*
 * Turns the machine's retraces into numbered output frames. The file name's ending decides between
 * PNG frames and the video module; from then on each retrace asks the clock how many output frames
 * it becomes and hands the screen to the chosen recorder with the first number. The pattern
 * functions build the PNG names and recognise them again, both from the same parsed pattern.
 */
#include "host/files/recorder.h"

#include <cstdio>

#include "host/files/output_file.h"
#include "host/module.h"

namespace host {

std::unique_ptr<Recorder> open_png_frames(const std::string& pattern, int fps, bool progress);

namespace {

constexpr double SHOW_SECONDS = 63.3;  // the show's length, for the progress line

bool ends_with(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = s[s.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

std::unique_ptr<Recorder> open_video(const std::string& path, int fps, bool progress) {
    using Open = Recorder* (*)(const std::string&, int, bool);
    std::string why;
    // The cast checks nothing: the module's entry must have exactly the signature of Open. The
    // unique_ptr below takes ownership of what it returns.
    auto open = reinterpret_cast<Open>(
        module_entry("korvand2-video.so", KORVAND_VIDEO_MODULE, "korvand_open_video", why));
    if (!open) throw FileError("cannot write " + path + ": the video recorder cannot be loaded (" + why + ")");
    return std::unique_ptr<Recorder>(open(path, fps, progress));
}

}  // namespace

int FrameClock::frames_for(uint64_t index) {
    // Retrace frame `index` is on the monitor from index/R to (index+1)/R seconds,
    // R = 70086/1000; output frame k starts at k/fps.
    if (fps_ == 0) {
        ++emitted_;
        return 1;
    }
    int n = 0;
    // k/fps < (index+1)/R, multiplied out: whole numbers do not drift, and 128 bits cannot
    // overflow. At 30 fps retraces 0, 1, 2 give 1, 0, 1 frames: 0 < 30000, 70086 >= 60000, 70086 <
    // 90000. emitted_ carries over, so retraces must come in order.
    while (static_cast<unsigned __int128>(emitted_) * 70086u <
           static_cast<unsigned __int128>(index + 1) * 1000u * static_cast<unsigned>(fps_)) {
        ++emitted_;
        ++n;
    }
    return n;
}

namespace {

// A frame pattern taken apart: the text before and after its one number,
// and how the number is padded.
struct FramePattern {
    std::string prefix, suffix;
    int width = 0;
    bool zero = false;
};

FramePattern parse_frame_pattern(const std::string& pattern) {
    FramePattern p;
    std::string* text = &p.prefix;
    int conversions = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            *text += pattern[i];
            continue;
        }
        size_t j = i + 1;
        if (j < pattern.size() && pattern[j] == '%') {
            *text += '%';
            i = j;
            continue;
        }
        p.zero = j < pattern.size() && pattern[j] == '0';
        if (p.zero) ++j;
        p.width = 0;
        // Stops once the width reaches 100, which is refused below, so a long run of digits cannot
        // overflow it.
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && p.width < 100)
            p.width = p.width * 10 + (pattern[j++] - '0');
        if (j >= pattern.size() || pattern[j] != 'd' || p.width >= 100) {
            conversions = -1;
            break;
        }
        text = &p.suffix;
        ++conversions;
        i = j;
    }
    if (conversions != 1)
        throw FileError("cannot write " + pattern + ": a frame file name needs one number such as %05d");
    return p;
}

std::string padded(const FramePattern& p, uint64_t number) {
    std::string digits = std::to_string(number);
    if (static_cast<int>(digits.size()) < p.width)
        digits.insert(0, static_cast<size_t>(p.width) - digits.size(), p.zero ? '0' : ' ');
    return digits;
}

}  // namespace

std::string frame_path(const std::string& pattern, uint64_t number) {
    FramePattern p = parse_frame_pattern(pattern);
    return p.prefix + padded(p, number) + p.suffix;
}

bool is_frame_name(const std::string& pattern, const std::string& name) {
    FramePattern p = parse_frame_pattern(pattern);
    // The length test comes first: it leaves at least one character for the number and keeps both
    // compares inside the name.
    if (name.size() <= p.prefix.size() + p.suffix.size() || name.compare(0, p.prefix.size(), p.prefix) != 0 ||
        name.compare(name.size() - p.suffix.size(), p.suffix.size(), p.suffix) != 0)
        return false;
    std::string middle = name.substr(p.prefix.size(), name.size() - p.prefix.size() - p.suffix.size());
    size_t first = middle.find_first_not_of(p.zero ? '0' : ' ');
    // Nineteen digits always fit in 64 bits; twenty might not.
    if (first == std::string::npos || middle.size() - first > 19) return false;
    uint64_t number = 0;
    for (size_t i = first; i < middle.size(); ++i) {
        if (middle[i] < '0' || middle[i] > '9') return false;
        number = number * 10 + uint64_t(middle[i] - '0');
    }
    // Padding the number again refuses other spellings: under %05d, 00042 matches but 042 does
    // not.
    return padded(p, number) == middle;
}

std::unique_ptr<Recorder> Recorder::open(const std::string& path, int fps, bool progress) {
    if (ends_with(path, ".png")) {
        frame_path(path, 0);  // the pattern must be valid before the run starts
        return open_png_frames(path, fps, progress);
    }
    return open_video(path, fps, progress);
}

void Recorder::retrace(emu::nanos t, emu::Machine& m) {
    int copies = clock_.frames_for(m.frames() - 1);
    // The clock has already counted these copies, so the first one's number lies that many back: 2
    // copies with 10 emitted are frames 8 and 9.
    if (copies > 0) write_screen(m.screen(), clock_.emitted() - static_cast<uint64_t>(copies), copies);
    last_t_ = t;
    if (progress_) show_progress(false);
}

void Recorder::show_progress(bool last) {
    int64_t now = emu::wall_ns();
    // Zero means no retrace yet. The first one starts the clock and prints nothing, as no time has
    // passed since.
    if (last_report_ == 0) last_report_ = wall_start_ = now;
    if (!last && now - last_report_ < 200'000'000) return;
    last_report_ = now;
    double seconds = static_cast<double>(last_t_) * 1e-9;
    double wall = static_cast<double>(now - wall_start_) * 1e-9;
    double percent = seconds / SHOW_SECONDS * 100.0;
    std::fprintf(stderr, "\rrecording %3.0f%%  %llu frames  %.1f\xC3\x97 real time \x1B[K",
                 percent > 100.0 ? 100.0 : percent, static_cast<unsigned long long>(clock_.emitted()),
                 wall > 0.0 ? seconds / wall : 0.0);
    std::fflush(stderr);
}

Recorder::~Recorder() { end_progress(); }

// Clearing progress_ lets a finished recorder's destructor call this again without a second line.
void Recorder::end_progress() {
    if (!progress_ || last_report_ == 0) return;
    show_progress(true);
    std::fputc('\n', stderr);
    progress_ = false;
}

}  // namespace host
