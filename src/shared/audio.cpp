#include "shared/audio.h"

namespace shared {

void Audio::hand_out() {
    if (!block_.empty())
        for (AudioSink* s : sinks_) s->samples(block_.data(), block_.size());
    block_.clear();
}

void Audio::retrace(emu::nanos t, emu::Machine&) {
    chip().render(t, block_);
    hand_out();
}

void Audio::finish(emu::Machine& m) {
    chip().finish(m.now(), block_);
    hand_out();
    for (AudioSink* s : sinks_) s->finish();
}

}  // namespace shared
