/*
 * Turns timed port writes into blocks of samples for the sinks, either directly at each retrace or
 * through a worker thread. In the threaded case writes gather until a retrace seals them into a
 * batch, the worker makes the batch's FM samples, and the machine's thread later adds the speaker,
 * mixes and hands out, oldest batch first. The mutex guards the queue, its two counts and the
 * flags; the samples themselves are made outside it.
 */
#include "shared/audio.h"

namespace shared {

// The thread starts in the body because work() uses the mutex and counts, which are declared after
// worker_ and so are constructed later.
Audio::Audio(emu::OplCore core, bool threaded) : core_(core) {
    if (threaded) worker_ = std::thread([this] { work(); });
}

Audio::~Audio() {
    if (!worker_.joinable()) return;
    {
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep.
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void Audio::port_write(emu::nanos t, uint16_t port, uint8_t value) {
    const bool fm = port == 0x388 || port == 0x389;
    fm_heard_ = fm_heard_ || fm;
    if (!on_thread())
        chip().port_write(t, port, value);
    else if (fm)
        fm_writes_.push_back({t, port, value});
    else if (emu::SpeakerSynth::hears(port, value))
        speaker_writes_.push_back({t, port, value});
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
        emu::FmChip& fm = chip().fm();
        for (const Write& w : b.fm_writes) fm.port_write(w.t, w.port, w.value, b.fm);
        fm.generate(emu::SoundChip::fm_samples_before(b.until), b.fm);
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
    // Waits only when nothing is done, and then for four batches, so the next three calls find one
    // ready. When flushing, one is enough, as fewer than four may remain.
    if (done_ == 0) changed_.wait(lock, [this] { return done_ >= (flushing_ ? 1 : WAKE_AFTER); });
    Batch b = std::move(batches_.front());
    batches_.pop_front();
    // Both counts are relative to the front of the deque, so removing a batch that was taken and
    // done lowers each by one.
    --next_;
    --done_;
    lock.unlock();
    chip_->add_fm(b.fm);
    for (const Write& w : b.speaker_writes) chip_->port_write(w.t, w.port, w.value);
    chip_->mix_to(b.until, block_);
    hand_out(block_);
}

void Audio::retrace(emu::nanos t, emu::Machine&) {
    if (!on_thread()) {
        chip().render(t, block_);
        hand_out(block_);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        batches_.push_back(Batch{std::move(fm_writes_), std::move(speaker_writes_), t, {}});
        if (batches_.size() - next_ == WAKE_AFTER) changed_.notify_all();
    }
    fm_writes_.clear();
    speaker_writes_.clear();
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
        // Writes since the last retrace belong to no batch. With the queue drained the worker is
        // idle, so this thread can drive the whole chip.
        for (const std::vector<Write>* writes : {&fm_writes_, &speaker_writes_})
            for (const Write& w : *writes) chip().port_write(w.t, w.port, w.value);
        fm_writes_.clear();
        speaker_writes_.clear();
    }
    chip().finish(m.now(), block_);
    hand_out(block_);
    for (AudioSink* s : sinks_) s->finish();
}

}  // namespace shared
