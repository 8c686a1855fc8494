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

void Audio::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return next_ < batches_.size() || closing_; });
        if (next_ == batches_.size()) return;
        Batch& b = batches_[next_++];  // stays in place: the deque only grows at the back meanwhile
        lock.unlock();
        for (const Write& w : b.writes) chip().port_write(w.t, w.port, w.value);
        chip().render(b.until, b.block);
        lock.lock();
        b.done = true;
        changed_.notify_all();
    }
}

void Audio::hand_out(std::vector<int16_t>& block) {
    if (!block.empty())
        for (AudioSink* s : sinks_) s->samples(block.data(), block.size());
    block.clear();
}

void Audio::hand_out_oldest() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return batches_.front().done; });
    std::vector<int16_t> block = std::move(batches_.front().block);
    batches_.pop_front();
    --next_;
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
    }
    writes_.clear();
    changed_.notify_all();
    if (batches_.size() > LAG) hand_out_oldest();
}

void Audio::finish(emu::Machine& m) {
    if (worker_.joinable()) {
        while (!batches_.empty()) hand_out_oldest();
        for (const Write& w : writes_) chip().port_write(w.t, w.port, w.value);
        writes_.clear();
    }
    chip().finish(m.now(), block_);
    hand_out(block_);
    for (AudioSink* s : sinks_) s->finish();
}

}  // namespace shared
