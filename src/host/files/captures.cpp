/*
 * Keeps both kinds of capture in one list, latest first, so the next one due sits at the back and
 * leaves by pop_back. Each retrace takes whatever has come due, and finish takes the rest. An
 * entry is popped only after its file is written, so one whose write throws still counts as
 * pending.
 */
#include "host/files/captures.h"

#include <algorithm>

#include "host/files/output_file.h"
#include "host/files/png.h"
#include "shared/render.h"

namespace host {

Captures::Captures(const std::vector<Capture>& screenshots, const std::vector<Capture>& screendumps) {
    for (const Capture& c : screenshots) pending_.push_back({c, true});
    for (const Capture& c : screendumps) pending_.push_back({c, false});
    // Captures of equal time leave in reverse of their order here: with a screenshot at 5 and a
    // dump at 5, the dump is written first.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Pending& a, const Pending& b) { return a.capture.at > b.capture.at; });
}

void Captures::take(const Pending& p, const emu::Screen& s) {
    if (p.png) {
        std::vector<uint32_t> pixels(shared::SCREEN_WIDTH * shared::SCREEN_HEIGHT);
        shared::render_screen(s, pixels.data());
        write_png(p.capture.path, pixels.data(), shared::SCREEN_WIDTH, shared::SCREEN_HEIGHT);
    } else {
        write_file(p.capture.path, s.cells.data(), s.bytes());
    }
}

void Captures::retrace(emu::nanos t, emu::Machine& m) {
    if (pending_.empty() || pending_.back().capture.at > t) return;
    emu::Screen s = m.screen();
    while (!pending_.empty() && pending_.back().capture.at <= t) {
        take(pending_.back(), s);
        pending_.pop_back();
    }
}

void Captures::finish(emu::Machine& m) {
    if (m.stop_requested()) return;  // the last screen is not the one of their time
    emu::Screen s = m.screen();
    while (!pending_.empty()) {
        take(pending_.back(), s);
        pending_.pop_back();
    }
}

}  // namespace host
