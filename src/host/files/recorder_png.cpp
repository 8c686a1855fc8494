// Numbered PNG frames, each written whole under its final name or not at all.
#include "host/files/png.h"
#include "host/files/recorder.h"
#include "shared/render.h"

namespace host {

namespace {

class PngFrames final : public Recorder {
public:
    PngFrames(std::string pattern, int fps, bool progress)
        : Recorder(fps, progress), pattern_(std::move(pattern)) {}
    void finish(emu::Machine&) override { end_progress(); }

protected:
    // Numbered from 1, so at the VGA's own rate file N is the trace's frame N.
    void write_frame(const uint32_t* pixels, uint64_t number) override {
        write_png(frame_path(pattern_, number + 1), pixels, shared::SCREEN_WIDTH, shared::SCREEN_HEIGHT);
    }

private:
    std::string pattern_;
};

}  // namespace

std::unique_ptr<Recorder> open_png_frames(const std::string& pattern, int fps, bool progress) {
    return std::make_unique<PngFrames>(pattern, fps, progress);
}

}  // namespace host
