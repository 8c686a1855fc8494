#include "shared/audio.h"

namespace shared {

Audio::Audio(emu::OplCore core, bool threaded) : core_(core) {
    if (threaded) worker_ = std::thread([this] { work(); });
}

Audio::~Audio() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void Audio::port_write(emu::nanos t, uint16_t port, uint8_t value) {
    if (worker_.joinable())
        writes_.push_back({t, port, value});
    else
        chip().port_write(t, port, value);
}

// Each side sleeps only for several retraces' worth of the other's work, and
// wakes the other only when that much is there.

void Audio::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] {
            size_t waiting = batches_.size() - next_;
            return waiting >= WAKE_AFTER || (waiting > 0 && flushing_) || closing_;
        });
        if (closing_) return;
        Batch& b = batches_[next_++];  // stays in place: the deque only grows at the back meanwhile
        lock.unlock();
        for (const Write& w : b.writes) chip().port_write(w.t, w.port, w.value);
        chip().render(b.until, b.block);
        lock.lock();
        b.done = true;
        if (++done_ == WAKE_AFTER || flushing_) changed_.notify_all();
    }
}

void Audio::hand_out(std::vector<int16_t>& block) {
    if (!block.empty())
        for (AudioSink* s : sinks_) s->samples(block.data(), block.size());
    block.clear();
}

void Audio::hand_out_oldest() {
    std::unique_lock lock(mutex_);
    if (done_ == 0) changed_.wait(lock, [this] { return done_ >= (flushing_ ? 1 : WAKE_AFTER); });
    std::vector<int16_t> block = std::move(batches_.front().block);
    batches_.pop_front();
    --next_;
    --done_;
    lock.unlock();
    hand_out(block);
}

void Audio::retrace(emu::nanos t, emu::Machine&) {
    if (!worker_.joinable()) {
        chip().render(t, block_);
        hand_out(block_);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        batches_.push_back(Batch{std::move(writes_), t, {}});
        if (batches_.size() - next_ == WAKE_AFTER) changed_.notify_all();
    }
    writes_.clear();
    if (batches_.size() > LAG) hand_out_oldest();
}

void Audio::finish(emu::Machine& m) {
    if (worker_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            flushing_ = true;
        }
        changed_.notify_all();
        while (!batches_.empty()) hand_out_oldest();
        for (const Write& w : writes_) chip().port_write(w.t, w.port, w.value);
        writes_.clear();
    }
    chip().finish(m.now(), block_);
    hand_out(block_);
    for (AudioSink* s : sinks_) s->finish();
}

}  // namespace shared
