// Screenshots (PNG) and screen dumps (raw text memory) taken at the first
// vertical retrace at or after their emulated times; those the show never
// reaches are taken of the last screen when it ends, unless the run was
// stopped early (interrupted): then they are not taken at all.
#pragma once

#include <string>
#include <vector>

#include "shared/output.h"

namespace host {

// A picture of the screen wanted at an emulated time.
struct Capture {
    emu::nanos at;
    std::string path;
};

class Captures : public shared::Output {
public:
    Captures(const std::vector<Capture>& screenshots, const std::vector<Capture>& screendumps);
    void retrace(emu::nanos t, emu::Machine& m) override;
    void finish(emu::Machine& m) override;
    // Captures left untaken.
    size_t pending() const { return pending_.size(); }

private:
    struct Pending {
        Capture capture;
        bool png;
    };
    void take(const Pending& p, const emu::Screen& s);
    std::vector<Pending> pending_;  // by time, earliest last
};

}  // namespace host
