// Numbered PNG frames, each written whole under its final name or not at all.
// A frame's PNG takes many times the emulated retrace it shows, so worker
// threads encode and write the frames while the run goes on; a frame the same
// as the one before is encoded once.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "host/files/output_file.h"
#include "host/files/png.h"
#include "host/files/recorder.h"
#include "shared/render.h"

namespace host {

namespace {

class PngFrames final : public Recorder {
public:
    PngFrames(std::string pattern, int fps, bool progress);
    // Dropped unfinished (the run failed): the frames not begun are not written.
    ~PngFrames() override;
    void finish(emu::Machine&) override;

protected:
    // Numbered from 1, so at the VGA's own rate file N is the trace's frame N.
    void write_screen(const emu::Screen& screen, uint64_t first, int copies) override;

private:
    struct Picture {
        std::vector<uint32_t> pixels;
        std::once_flag encoded;
        std::vector<uint8_t> png;
    };
    struct Job {
        std::shared_ptr<Picture> picture;
        uint64_t number;
    };
    void work();
    void stop(bool abandon);  // the workers end, after the queue (or without it)
    // On the run's thread, after a worker failed: the workers stopped, the
    // error of the first frame that could not be written.
    void rethrow_failure();

    std::string pattern_;
    std::optional<emu::Screen> shown_;  // the screen pixels_ show
    std::vector<uint32_t> pixels_ = std::vector<uint32_t>(size_t(shared::SCREEN_WIDTH) * shared::SCREEN_HEIGHT);
    std::shared_ptr<Picture> last_;
    size_t queue_limit_;  // a frame's pixels waiting are a megabyte
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    bool closing_ = false;
    std::exception_ptr failure_;
    uint64_t failed_frame_ = 0;
    std::vector<std::thread> workers_;
};

PngFrames::PngFrames(std::string pattern, int fps, bool progress)
    : Recorder(fps, progress), pattern_(std::move(pattern)) {
    // The run's own thread renders; the others encode.
    unsigned cores = std::max(2u, usable_cores());
    unsigned workers = std::min(cores - 1, 8u);
    queue_limit_ = 2 * workers;
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

PngFrames::~PngFrames() { stop(true); }

void PngFrames::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        changed_.notify_all();  // room in the queue
        // Frames are taken in order: those taken after a failure come after it.
        if (failure_) continue;
        lock.unlock();
        std::exception_ptr failed;
        try {
            Picture& p = *job.picture;
            std::call_once(p.encoded, [&p] {
                p.png = encode_png(p.pixels.data(), shared::SCREEN_WIDTH, shared::SCREEN_HEIGHT);
            });
            write_file(frame_path(pattern_, job.number + 1), p.png.data(), p.png.size());
        } catch (...) {
            failed = std::current_exception();
        }
        lock.lock();
        if (failed && (!failure_ || job.number < failed_frame_)) {
            failure_ = failed;
            failed_frame_ = job.number;
            changed_.notify_all();
        }
    }
}

void PngFrames::stop(bool abandon) {
    {
        std::lock_guard lock(mutex_);
        if (abandon) jobs_.clear();
        closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
}

void PngFrames::rethrow_failure() {
    stop(true);
    std::rethrow_exception(failure_);
}

void PngFrames::write_screen(const emu::Screen& screen, uint64_t first, int copies) {
    bool changed = !shared::render_changes(shown_ ? &*shown_ : nullptr, screen, pixels_.data(), shared::ARGB_COLOURS)
                        .empty();
    shown_ = screen;
    if (changed && (!last_ || pixels_ != last_->pixels)) {
        last_ = std::make_shared<Picture>();
        last_->pixels = pixels_;
    }
    std::unique_lock lock(mutex_);
    for (int i = 0; i < copies; ++i) {
        changed_.wait(lock, [this] { return jobs_.size() < queue_limit_ || failure_; });
        if (failure_) {
            lock.unlock();
            rethrow_failure();
        }
        jobs_.push_back(Job{last_, first + static_cast<uint64_t>(i)});
        changed_.notify_all();
    }
}

void PngFrames::finish(emu::Machine&) {
    stop(false);
    if (failure_) rethrow_failure();
    end_progress();
}

}  // namespace

std::unique_ptr<Recorder> open_png_frames(const std::string& pattern, int fps, bool progress) {
    return std::make_unique<PngFrames>(pattern, fps, progress);
}

}  // namespace host
