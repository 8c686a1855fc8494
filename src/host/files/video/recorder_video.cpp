// The video file: H.264 picture and AAC sound through FFmpeg's libraries,
// written through an OutputFile so a failed run leaves no half file behind.
#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "host/files/output_file.h"
#include "host/files/recorder.h"
#include "shared/render.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace host {

namespace {

constexpr int IO_BUFFER = 1 << 16;
// x264's frame threads give the same bytes for the same thread count: a fixed
// count keeps them the same on every machine. Its lookahead thread does not:
// under load its frame-type decisions vary from run to run, so they are made
// on the thread that feeds the encoder (sync-lookahead=0).
constexpr int ENCODER_THREADS = 4;
constexpr const char* X264_PARAMS = "sync-lookahead=0";
constexpr size_t MAX_QUEUED = 8;  // frames and sound blocks waiting for the encoders

// 0xFFRRGGBB pixels as 8-bit BT.601 limited-range 4:2:0, chroma from each 2x2
// block's mean colour. Integer arithmetic, so every machine gives the same bytes.
void to_yuv420(const uint32_t* rgb, AVFrame* f) {
    for (int y = 0; y < shared::SCREEN_HEIGHT; ++y) {
        const uint32_t* row = rgb + y * shared::SCREEN_WIDTH;
        uint8_t* luma = f->data[0] + y * f->linesize[0];
        for (int x = 0; x < shared::SCREEN_WIDTH; ++x) {  // at most 56228: 16 bits, which vectorise
            auto r = static_cast<uint16_t>((row[x] >> 16) & 0xFF), g = static_cast<uint16_t>((row[x] >> 8) & 0xFF),
                 b = static_cast<uint16_t>(row[x] & 0xFF);
            auto sum = static_cast<uint16_t>(66 * r + 129 * g + 25 * b + 128);
            luma[x] = static_cast<uint8_t>((sum >> 8) + 16);
        }
    }
    for (int y = 0; y < shared::SCREEN_HEIGHT / 2; ++y) {
        const uint32_t* top = rgb + 2 * y * shared::SCREEN_WIDTH;
        const uint32_t* bottom = top + shared::SCREEN_WIDTH;
        uint8_t* u = f->data[1] + y * f->linesize[1];
        uint8_t* v = f->data[2] + y * f->linesize[2];
        for (int x = 0; x < shared::SCREEN_WIDTH / 2; ++x) {
            uint32_t p[4] = {top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]};
            int r = 0, g = 0, b = 0;
            for (uint32_t q : p) {
                r += (q >> 16) & 0xFF;
                g += (q >> 8) & 0xFF;
                b += q & 0xFF;
            }
            // Sums of four: the mean's coefficients shifted by two more bits.
            u[x] = static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 512) >> 10) + 128);
            v[x] = static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 512) >> 10) + 128);
        }
    }
}

std::string av_error(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

#if LIBAVFORMAT_VERSION_MAJOR >= 61
int write_packet(void* opaque, const uint8_t* data, int size) {
#else
int write_packet(void* opaque, uint8_t* data, int size) {
#endif
    auto* file = static_cast<std::FILE*>(opaque);
    if (std::fwrite(data, 1, static_cast<size_t>(size), file) != static_cast<size_t>(size))
        return AVERROR(errno ? errno : EIO);
    return size;
}

int64_t seek(void* opaque, int64_t offset, int whence) {
    auto* file = static_cast<std::FILE*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st;
        if (std::fflush(file) != 0 || fstat(fileno(file), &st) != 0) return AVERROR(errno);
        return st.st_size;
    }
    if (fseeko(file, offset, whence & ~AVSEEK_FORCE) != 0) return AVERROR(errno);
    return ftello(file);
}

// The encoders run on threads of their own beside the emulated PC, one for the
// picture and one for the sound (each a lane): frames and sound blocks reach
// them through short queues, and an error there stops the run at its next
// frame or block. The muxer puts their packets in time order, whichever
// thread comes first.
class VideoRecorder final : public Recorder {
public:
    VideoRecorder(const std::string& path, int fps, bool progress);
    ~VideoRecorder() override;
    bool hears_sound() const override { return audio_ != nullptr; }
    void samples(const int16_t* data, size_t count) override;
    void finish(emu::Machine& m) override;

protected:
    void write_frame(const uint32_t* pixels, uint64_t number) override;

private:
    [[noreturn]] void fail(const std::string& what, int code = 0);
    AVCodecContext* open_encoder(const AVCodec* codec, AVStream*& stream);
    void setup_video(int fps);
    void setup_audio();
    void encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, AVPacket* packet);
    void encode_sound(const int16_t* data, size_t count);
    void flush_sound_block();

    struct FreeFrame {
        void operator()(AVFrame* f) const { av_frame_free(&f); }
    };
    using FramePtr = std::unique_ptr<AVFrame, FreeFrame>;
    struct Job {
        bool end = false;
        FramePtr picture;  // already in YUV
        std::vector<int16_t> sound;
    };
    struct Lane {
        std::deque<Job> jobs;
        AVPacket* packet = nullptr;
        std::thread thread;
    };
    void enqueue(Lane& lane, Job job);
    void work(Lane& lane);
    void stop_lanes();

    OutputFile file_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVStream* video_stream_ = nullptr;
    AVStream* audio_stream_ = nullptr;
    AVFrame* sound_ = nullptr;
    int sound_fill_ = 0;         // samples in sound_ not yet encoded
    int64_t sound_pts_ = 0;      // first sample of sound_
    uint64_t samples_heard_ = 0;
    bool finished_ = false;

    Lane picture_lane_, sound_lane_;
    std::mutex mux_lock_;  // the format context, for both lanes
    std::mutex lock_;      // the lanes' queues and what follows
    std::condition_variable changed_;
    std::vector<FramePtr> spare_;               // pictures to use again
    std::string error_;                         // a lane's FileError, for the run's thread
    bool stopping_ = false;
};

VideoRecorder::VideoRecorder(const std::string& path, int fps, bool progress)
    : Recorder(fps, progress), file_(path) {
    av_log_set_level(AV_LOG_ERROR);  // the encoders' chatter stays off the terminal
    if (!av_guess_format(nullptr, path.c_str(), nullptr))
        fail("not a video file name libavformat knows (use .mp4)");
    avformat_alloc_output_context2(&format_, nullptr, nullptr, path.c_str());
    if (!format_) fail("cannot start the file");
    format_->flags |= AVFMT_FLAG_BITEXACT;  // no library versions or dates in the file
    // Into a pipe the index cannot be written at the end, after the data it
    // points into: MP4 and MOV then come in fragments, each with its own index.
    bool seekable = file_.seekable();
    auto* buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER));
    format_->pb = avio_alloc_context(buffer, IO_BUFFER, 1, file_.stream(), nullptr, write_packet,
                                     seekable ? seek : nullptr);
    if (!format_->pb) {
        av_free(buffer);
        fail("out of memory");
    }
    picture_lane_.packet = av_packet_alloc();
    sound_lane_.packet = av_packet_alloc();
    if (!picture_lane_.packet || !sound_lane_.packet) fail("out of memory");
    setup_video(fps);
    if (format_->oformat->audio_codec != AV_CODEC_ID_NONE) setup_audio();
    AVDictionary* options = nullptr;
    if (!seekable) av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    int e = avformat_write_header(format_, &options);
    av_dict_free(&options);
    if (e < 0) fail("cannot start the file", e);
    picture_lane_.thread = std::thread([this] { work(picture_lane_); });
    if (audio_) sound_lane_.thread = std::thread([this] { work(sound_lane_); });
}

VideoRecorder::~VideoRecorder() {
    stop_lanes();
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    av_frame_free(&sound_);
    av_packet_free(&picture_lane_.packet);
    av_packet_free(&sound_lane_.packet);
    if (format_) {
        if (format_->pb) {
            av_freep(&format_->pb->buffer);
            avio_context_free(&format_->pb);
        }
        avformat_free_context(format_);
    }
}

void VideoRecorder::fail(const std::string& what, int code) {
    std::string text = "cannot write " + file_.path() + ": " + what;
    if (code < 0) text += " (" + av_error(code) + ")";
    throw FileError(text);
}

AVCodecContext* VideoRecorder::open_encoder(const AVCodec* codec, AVStream*& stream) {
    AVCodecContext* c = avcodec_alloc_context3(codec);
    stream = avformat_new_stream(format_, nullptr);
    if (!c || !stream) fail("out of memory");
    c->thread_count = 1;  // the same bytes on every machine
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return c;
}

void VideoRecorder::setup_video(int fps) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) fail("this FFmpeg has no H.264 encoder");
    video_ = open_encoder(codec, video_stream_);
    if (std::strcmp(codec->name, "libx264") == 0) video_->thread_count = ENCODER_THREADS;
    video_->width = shared::SCREEN_WIDTH;
    video_->height = shared::SCREEN_HEIGHT;
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    video_->time_base = AVRational{clock_.time_base_num(), clock_.time_base_den()};
    video_->framerate = AVRational{clock_.time_base_den(), clock_.time_base_num()};
    video_->gop_size = fps ? fps * 2 : 140;  // a key frame every two seconds, for seeking
    video_->color_range = AVCOL_RANGE_MPEG;
    video_->colorspace = AVCOL_SPC_SMPTE170M;  // the BT.601 matrix of to_yuv420
    video_->color_primaries = AVCOL_PRI_BT709;
    video_->color_trc = AVCOL_TRC_IEC61966_2_1;
    video_->sample_aspect_ratio = AVRational{20, 27};  // 720x400 shown at 4:3
    if (std::strcmp(codec->name, "libx264") == 0) {
        av_opt_set(video_->priv_data, "preset", "veryfast", 0);
        av_opt_set(video_->priv_data, "crf", "18", 0);
        av_opt_set(video_->priv_data, "x264-params", X264_PARAMS, 0);
    }
    if (int e = avcodec_open2(video_, codec, nullptr); e < 0) fail("cannot start the H.264 encoder", e);
    video_stream_->time_base = video_->time_base;
    video_stream_->avg_frame_rate = video_->framerate;
    video_stream_->sample_aspect_ratio = video_->sample_aspect_ratio;
    avcodec_parameters_from_context(video_stream_->codecpar, video_);
}

void VideoRecorder::setup_audio() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) fail("this FFmpeg has no AAC encoder");
    audio_ = open_encoder(codec, audio_stream_);
    audio_->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    if (audio_->sample_fmt != AV_SAMPLE_FMT_FLTP && audio_->sample_fmt != AV_SAMPLE_FMT_S16)
        fail("the AAC encoder wants an unexpected sample format");
    audio_->sample_rate = shared::AUDIO_RATE;
    av_channel_layout_default(&audio_->ch_layout, 1);
    audio_->bit_rate = 128000;
    audio_->time_base = AVRational{1, shared::AUDIO_RATE};
    if (int e = avcodec_open2(audio_, codec, nullptr); e < 0) fail("cannot start the AAC encoder", e);
    audio_stream_->time_base = audio_->time_base;
    avcodec_parameters_from_context(audio_stream_->codecpar, audio_);

    sound_ = av_frame_alloc();
    sound_->format = audio_->sample_fmt;
    sound_->sample_rate = shared::AUDIO_RATE;
    av_channel_layout_copy(&sound_->ch_layout, &audio_->ch_layout);
    sound_->nb_samples = audio_->frame_size > 0 ? audio_->frame_size : 1024;
    if (av_frame_get_buffer(sound_, 0) < 0) fail("out of memory");
}

void VideoRecorder::encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, AVPacket* packet) {
    if (int e = avcodec_send_frame(codec, frame); e < 0) fail("cannot encode", e);
    for (;;) {
        int e = avcodec_receive_packet(codec, packet);
        if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return;
        if (e < 0) fail("cannot encode", e);
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        std::lock_guard<std::mutex> mux(mux_lock_);
        if (int w = av_interleaved_write_frame(format_, packet); w < 0) fail("cannot write", w);
    }
}

void VideoRecorder::enqueue(Lane& lane, Job job) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return lane.jobs.size() < MAX_QUEUED || !error_.empty(); });
    if (!error_.empty()) throw FileError(error_);
    lane.jobs.push_back(std::move(job));
    changed_.notify_all();
}

void VideoRecorder::work(Lane& lane) {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return !lane.jobs.empty() || stopping_ || !error_.empty(); });
            if (stopping_ || !error_.empty()) return;
            job = std::move(lane.jobs.front());
            lane.jobs.pop_front();
            changed_.notify_all();
        }
        if (job.end) return;
        try {
            if (job.picture) {
                encode(video_, video_stream_, job.picture.get(), lane.packet);
                std::lock_guard<std::mutex> hold(lock_);
                spare_.push_back(std::move(job.picture));
            } else {
                encode_sound(job.sound.data(), job.sound.size());
            }
        } catch (const FileError& e) {
            std::lock_guard<std::mutex> hold(lock_);
            if (error_.empty()) error_ = e.what();
            picture_lane_.jobs.clear();
            sound_lane_.jobs.clear();
            changed_.notify_all();
            return;
        }
    }
}

void VideoRecorder::stop_lanes() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        changed_.notify_all();
    }
    for (Lane* lane : {&picture_lane_, &sound_lane_})
        if (lane->thread.joinable()) lane->thread.join();
}

// The colour conversion here, on the emulated PC's thread, leaves the
// encoder's thread to x264's frame-type decisions.
void VideoRecorder::write_frame(const uint32_t* pixels, uint64_t number) {
    Job job;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!spare_.empty()) {
            job.picture = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    if (!job.picture) {
        job.picture.reset(av_frame_alloc());
        if (!job.picture) fail("out of memory");
        job.picture->format = video_->pix_fmt;
        job.picture->width = video_->width;
        job.picture->height = video_->height;
        if (av_frame_get_buffer(job.picture.get(), 0) < 0) fail("out of memory");
    }
    if (av_frame_make_writable(job.picture.get()) < 0) fail("out of memory");
    to_yuv420(pixels, job.picture.get());
    job.picture->pts = static_cast<int64_t>(number);
    enqueue(picture_lane_, std::move(job));
}

void VideoRecorder::samples(const int16_t* data, size_t count) {
    if (!audio_ || count == 0) return;
    samples_heard_ += count;
    Job job;
    job.sound.assign(data, data + count);
    enqueue(sound_lane_, std::move(job));
}

void VideoRecorder::encode_sound(const int16_t* data, size_t count) {
    while (count > 0) {
        if (sound_fill_ == 0 && av_frame_make_writable(sound_) < 0) fail("out of memory");
        size_t n = std::min(count, static_cast<size_t>(sound_->nb_samples - sound_fill_));
        if (audio_->sample_fmt == AV_SAMPLE_FMT_S16) {
            std::memcpy(reinterpret_cast<int16_t*>(sound_->data[0]) + sound_fill_, data, n * 2);
        } else {
            float* out = reinterpret_cast<float*>(sound_->data[0]) + sound_fill_;
            for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(data[i]) * (1.0f / 32768.0f);
        }
        sound_fill_ += static_cast<int>(n);
        data += n;
        count -= n;
        if (sound_fill_ == sound_->nb_samples) flush_sound_block();
    }
}

void VideoRecorder::flush_sound_block() {
    sound_->pts = sound_pts_;
    encode(audio_, audio_stream_, sound_, sound_lane_.packet);
    sound_pts_ += sound_->nb_samples;
    sound_fill_ = 0;
}

void VideoRecorder::finish(emu::Machine&) {
    if (finished_) return;
    finished_ = true;
    if (audio_) {
        // Silence up to the picture's end, so the sound lasts as long as the picture.
        uint64_t frames = clock_.emitted();
        uint64_t wanted = (frames * shared::AUDIO_RATE * static_cast<uint64_t>(clock_.time_base_num()) +
                           static_cast<uint64_t>(clock_.time_base_den()) - 1) /
                          static_cast<uint64_t>(clock_.time_base_den());
        if (samples_heard_ < wanted) {
            std::vector<int16_t> silence(wanted - samples_heard_, 0);
            samples(silence.data(), silence.size());
        }
    }
    for (Lane* lane : {&picture_lane_, &sound_lane_}) {
        if (!lane->thread.joinable()) continue;
        Job end;
        end.end = true;
        enqueue(*lane, std::move(end));
        lane->thread.join();
    }
    if (!error_.empty()) throw FileError(error_);
    if (audio_) {
        if (sound_fill_ > 0) {
            if (audio_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) {
                sound_->nb_samples = sound_fill_;
            } else {
                int pad = sound_->nb_samples - sound_fill_;
                size_t bytes = static_cast<size_t>(av_get_bytes_per_sample(audio_->sample_fmt));
                std::memset(sound_->data[0] + static_cast<size_t>(sound_fill_) * bytes, 0,
                            static_cast<size_t>(pad) * bytes);
            }
            flush_sound_block();
        }
        encode(audio_, audio_stream_, nullptr, sound_lane_.packet);
    }
    encode(video_, video_stream_, nullptr, picture_lane_.packet);
    if (int e = av_write_trailer(format_); e < 0) fail("cannot finish the file", e);
    avio_flush(format_->pb);
    if (format_->pb->error < 0) fail("cannot write", format_->pb->error);
    end_progress();
    file_.commit();
}

}  // namespace

}  // namespace host

// The module's one entry, found by the program with dlsym.
extern "C" host::Recorder* korvand_open_video(const std::string& path, int fps, bool progress) {
    return new host::VideoRecorder(path, fps, progress);
}
