// Recording of the run: `--record=FILE.mp4` (H.264 picture, AAC sound) or
// `--record=DIR/%05d.png` (one PNG per frame). Frames are the VGA's retraces,
// rendered by render_screen; the file is deterministic for the same options.
#pragma once

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "shared/audio.h"
#include "shared/output.h"

namespace host {

// The cores the recording's workers may run on: those the process is allowed
// (taskset, a container's cpuset), not all the machine has.
inline unsigned usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Picks which retraces become frames at a chosen output rate: output frame k
// (shown from k/fps seconds on) is the retrace frame on the monitor at that
// instant, so frames are dropped or repeated evenly. fps 0 keeps every retrace.
class FrameClock {
public:
    explicit FrameClock(int fps) : fps_(fps) {}
    // How many output frames retrace frame `index` (0 for the first retrace,
    // shown from power-on to it) becomes.
    int frames_for(uint64_t index);
    // The stream's time base and frame rate as numerator/denominator.
    int time_base_num() const { return fps_ ? 1 : 1000; }
    int time_base_den() const { return fps_ ? fps_ : 70086; }
    uint64_t emitted() const { return emitted_; }

private:
    int fps_;
    uint64_t emitted_ = 0;
};

// The file name of frame `number` under a printf-style pattern with one
// integer conversion (%d, %5d, %05d; %% for a percent sign). Throws FileError
// for a pattern without exactly one such conversion.
std::string frame_path(const std::string& pattern, uint64_t number);
// Whether `name` is one of the frames (numbered from 1) `pattern` names.
bool is_frame_name(const std::string& pattern, const std::string& name);

// Watches the machine's retraces and hears its sound. finish(m), after the
// sound's own finish, completes the file; a recorder dropped without it leaves
// nothing under the final name.
class Recorder : public shared::Output, public shared::AudioSink {
public:
    // FILE.mp4, .mkv or .mov (the names the options let through) or a
    // pattern ending in .png. Throws FileError when the output cannot be made.
    static std::unique_ptr<Recorder> open(const std::string& path, int fps, bool progress);
    // Dropped unfinished (the run failed): the progress line shows where it
    // stopped and is ended, so that the error that follows has a line of its own.
    ~Recorder() override;

    void retrace(emu::nanos t, emu::Machine& m) final;
    // Whether the file has a sound track: only then does the run make the
    // sound for it.
    virtual bool hears_sound() const { return false; }
    void samples(const int16_t*, size_t) override {}
    using shared::AudioSink::finish;
    void finish(emu::Machine& m) override = 0;

protected:
    Recorder(int fps, bool progress) : clock_(fps), progress_(progress) {}
    // Writes output frames `first` to `first + copies - 1`, each showing `screen`.
    virtual void write_screen(const emu::Screen& screen, uint64_t first, int copies) = 0;
    void end_progress();  // the progress line's last state and a line end

    FrameClock clock_;

private:
    void show_progress(bool last);

    bool progress_;
    int64_t wall_start_ = 0, last_report_ = 0;
    emu::nanos last_t_ = 0;
};

}  // namespace host
