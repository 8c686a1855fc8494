// The video file: H.264 picture and AAC sound through FFmpeg's libraries,
// written through an OutputFile so a failed run leaves no half file behind.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
// The picture's workers, one a core and at most this many: each holds an
// encoder of about 30 MB. The run's thread mostly waits for them.
constexpr unsigned MAX_PICTURE_WORKERS = 8;
// Each chunk's encoder first encodes the frames before the chunk and drops
// them: its rate control then starts from what it just saw, and the chunk's
// first key frame is as good as one in the middle of a run.
constexpr size_t WARM_UP_FRAMES = 12;
constexpr int KEY_FRAMES_A_CHUNK = 2;  // fewer warm-ups, but chunks no longer than 4 s
constexpr size_t MAX_SOUND_QUEUED = 8;  // sound blocks waiting for the encoder

// Pixel rows `top` to `bottom` (both even) of 0xFFRRGGBB pixels into 8-bit
// BT.601 limited-range 4:2:0, chroma from each 2x2 block's mean colour.
// Integer arithmetic, so every machine gives the same bytes.
void to_yuv420(const uint32_t* rgb, AVFrame* f, int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
        const uint32_t* row = rgb + y * shared::SCREEN_WIDTH;
        uint8_t* luma = f->data[0] + y * f->linesize[0];
        for (int x = 0; x < shared::SCREEN_WIDTH; ++x) {  // at most 56228: 16 bits, which vectorise
            auto r = static_cast<uint16_t>((row[x] >> 16) & 0xFF), g = static_cast<uint16_t>((row[x] >> 8) & 0xFF),
                 b = static_cast<uint16_t>(row[x] & 0xFF);
            auto sum = static_cast<uint16_t>(66 * r + 129 * g + 25 * b + 128);
            luma[x] = static_cast<uint8_t>((sum >> 8) + 16);
        }
    }
    for (int y = top / 2; y < bottom / 2; ++y) {
        const uint32_t* upper = rgb + 2 * y * shared::SCREEN_WIDTH;
        const uint32_t* lower = upper + shared::SCREEN_WIDTH;
        uint8_t* u = f->data[1] + y * f->linesize[1];
        uint8_t* v = f->data[2] + y * f->linesize[2];
        for (int x = 0; x < shared::SCREEN_WIDTH / 2; ++x) {
            uint32_t p[4] = {upper[2 * x], upper[2 * x + 1], lower[2 * x], lower[2 * x + 1]};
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
    if (whence & AVSEEK_SIZE) {  // to the end and back: the stream has no descriptor to ask
        off_t here = ftello(file);
        if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return AVERROR(errno);
        off_t size = ftello(file);
        if (size < 0 || fseeko(file, here, SEEK_SET) != 0) return AVERROR(errno);
        return size;
    }
    if (fseeko(file, offset, whence & ~AVSEEK_FORCE) != 0) return AVERROR(errno);
    return ftello(file);
}

// The picture is encoded in chunks of KEY_FRAMES_A_CHUNK key-frame intervals,
// each by an H.264 encoder of its own on one thread, several chunks at once on
// worker threads.
// A chunk begins with a key frame and needs nothing from the chunks before it,
// so the file holds the same bytes however many workers there are and however
// busy the machine is. The run's thread only hands each chunk its screens; the
// worker renders and converts them (a screen the same as the one before only
// once). The sound has a thread of its own. The chunks' packets go into the
// file in chunk order, merged with the sound's by time, whichever thread
// finished first; an error on any thread stops the run at its next frame.
class VideoRecorder final : public Recorder {
public:
    VideoRecorder(const std::string& path, int fps, bool progress);
    ~VideoRecorder() override;
    bool hears_sound() const override { return audio_ != nullptr; }
    void samples(const int16_t* data, size_t count) override;
    void finish(emu::Machine& m) override;

protected:
    void write_screen(const emu::Screen& screen, uint64_t first, int copies) override;

private:
    struct FreeFrame {
        void operator()(AVFrame* f) const { av_frame_free(&f); }
    };
    struct FreePacket {
        void operator()(AVPacket* p) const { av_packet_free(&p); }
    };
    struct FreeCodec {
        void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    };
    using FramePtr = std::unique_ptr<AVFrame, FreeFrame>;
    using PacketPtr = std::unique_ptr<AVPacket, FreePacket>;
    using CodecPtr = std::unique_ptr<AVCodecContext, FreeCodec>;
    using Packets = std::vector<PacketPtr>;

    // A chunk's output frames, waiting for their worker.
    struct Shot {
        emu::Screen screen;
        uint64_t number = 0;
    };
    struct Chunk {
        uint64_t index;
        std::deque<Shot> shots;  // the warm-up's first, then its own
        bool complete = false;  // every frame of it handed over
        bool taken = false;     // a worker encodes it
    };
    struct SoundJob {
        bool end = false;
        std::vector<int16_t> sound;
    };

    [[noreturn]] void fail(const std::string& what, int code = 0);
    AVCodecContext* new_encoder(const AVCodec* codec, AVStream*& stream);
    CodecPtr open_picture_encoder();
    void setup_video(int fps);
    void setup_audio();
    void encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, Packets& out);
    void encode_chunk(Chunk& chunk);
    void encode_sound(const int16_t* data, size_t count);
    void flush_sound_block();
    void picture_work();
    void sound_work();
    void failed(const FileError& e);  // on a worker: stops every thread
    void stop_threads();
    // Under mux_lock_: writes the waiting packets of both streams in time order,
    // as far as the stream that has none waiting has ended.
    void write_in_order();
    void chunk_encoded(uint64_t index, Packets packets);
    void sound_encoded(Packets packets);

    OutputFile file_;
    AVFormatContext* format_ = nullptr;
    const AVCodec* picture_codec_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVStream* video_stream_ = nullptr;
    AVStream* audio_stream_ = nullptr;
    AVFrame* sound_ = nullptr;
    int sound_fill_ = 0;         // samples in sound_ not yet encoded
    int64_t sound_pts_ = 0;      // first sample of sound_
    uint64_t samples_heard_ = 0;
    int key_interval_ = 0;     // frames from one key frame to the next at most
    uint64_t chunk_frames_ = 0;
    bool finished_ = false;

    std::mutex lock_;  // what follows, up to mux_lock_
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Chunk>> chunks_;  // not yet encoded, in order
    std::deque<Shot> recent_;                     // the last frames, the next chunk's warm-up
    std::deque<SoundJob> sound_jobs_;
    std::string error_;  // a worker's FileError, for the run's thread
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::thread sound_thread_;

    std::mutex mux_lock_;  // the format context and what follows
    std::map<uint64_t, Packets> encoded_chunks_;  // ahead of the next chunk in order
    uint64_t next_chunk_ = 0;
    std::deque<PacketPtr> video_waiting_, audio_waiting_;
    bool video_ended_ = false, audio_ended_ = false;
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
    setup_video(fps);
    if (format_->oformat->audio_codec != AV_CODEC_ID_NONE) setup_audio();
    audio_ended_ = !audio_;
    AVDictionary* options = nullptr;
    if (!seekable) av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    int e = avformat_write_header(format_, &options);
    av_dict_free(&options);
    if (e < 0) fail("cannot start the file", e);
    unsigned workers = std::clamp(usable_cores(), 2u, MAX_PICTURE_WORKERS);
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { picture_work(); });
    if (audio_) sound_thread_ = std::thread([this] { sound_work(); });
}

VideoRecorder::~VideoRecorder() {
    stop_threads();
    avcodec_free_context(&audio_);
    av_frame_free(&sound_);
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

AVCodecContext* VideoRecorder::new_encoder(const AVCodec* codec, AVStream*& stream) {
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) fail("out of memory");
    c->thread_count = 1;  // the same bytes on every machine
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!stream) {
        stream = avformat_new_stream(format_, nullptr);
        if (!stream) {
            avcodec_free_context(&c);
            fail("out of memory");
        }
    }
    return c;
}

// One chunk's encoder, or the first, whose headers the stream takes: every
// chunk's must be the same, as the file has one set.
VideoRecorder::CodecPtr VideoRecorder::open_picture_encoder() {
    bool first = video_stream_ == nullptr;
    CodecPtr c(new_encoder(picture_codec_, video_stream_));
    c->width = shared::SCREEN_WIDTH;
    c->height = shared::SCREEN_HEIGHT;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{clock_.time_base_num(), clock_.time_base_den()};
    c->framerate = AVRational{clock_.time_base_den(), clock_.time_base_num()};
    c->gop_size = key_interval_;
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_SMPTE170M;  // the BT.601 matrix of to_yuv420
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_IEC61966_2_1;
    c->sample_aspect_ratio = AVRational{20, 27};  // 720x400 shown at 4:3
    if (std::strcmp(picture_codec_->name, "libx264") == 0) {
        av_opt_set(c->priv_data, "preset", "veryfast", 0);
        av_opt_set(c->priv_data, "crf", "18", 0);
    }
    if (int e = avcodec_open2(c.get(), picture_codec_, nullptr); e < 0) fail("cannot start the H.264 encoder", e);
    if (first) {
        video_stream_->time_base = c->time_base;
        video_stream_->avg_frame_rate = c->framerate;
        video_stream_->sample_aspect_ratio = c->sample_aspect_ratio;
        avcodec_parameters_from_context(video_stream_->codecpar, c.get());
    } else {
        const AVCodecParameters* p = video_stream_->codecpar;
        if (c->extradata_size != p->extradata_size ||
            (p->extradata_size > 0 && std::memcmp(c->extradata, p->extradata, static_cast<size_t>(p->extradata_size)) != 0))
            fail("the H.264 encoder changed its stream headers");
    }
    return c;
}

void VideoRecorder::setup_video(int fps) {
    picture_codec_ = avcodec_find_encoder_by_name("libx264");
    if (!picture_codec_) picture_codec_ = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!picture_codec_) fail("this FFmpeg has no H.264 encoder");
    key_interval_ = fps ? fps * 2 : 140;  // a key frame every two seconds, for seeking
    chunk_frames_ = static_cast<uint64_t>(key_interval_) * KEY_FRAMES_A_CHUNK;
    open_picture_encoder();
}

void VideoRecorder::setup_audio() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) fail("this FFmpeg has no AAC encoder");
    audio_ = new_encoder(codec, audio_stream_);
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
    if (!sound_) fail("out of memory");
    sound_->format = audio_->sample_fmt;
    sound_->sample_rate = shared::AUDIO_RATE;
    av_channel_layout_copy(&sound_->ch_layout, &audio_->ch_layout);
    sound_->nb_samples = audio_->frame_size > 0 ? audio_->frame_size : 1024;
    if (av_frame_get_buffer(sound_, 0) < 0) fail("out of memory");
}

void VideoRecorder::encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, Packets& out) {
    if (int e = avcodec_send_frame(codec, frame); e < 0) fail("cannot encode", e);
    for (;;) {
        PacketPtr packet(av_packet_alloc());
        if (!packet) fail("out of memory");
        int e = avcodec_receive_packet(codec, packet.get());
        if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return;
        if (e < 0) fail("cannot encode", e);
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        out.push_back(std::move(packet));
    }
}

void VideoRecorder::write_in_order() {
    for (;;) {
        std::deque<PacketPtr>* next = nullptr;
        if (!video_waiting_.empty() && !audio_waiting_.empty())
            next = av_compare_ts(video_waiting_.front()->dts, video_stream_->time_base, audio_waiting_.front()->dts,
                                 audio_stream_->time_base) <= 0
                       ? &video_waiting_
                       : &audio_waiting_;
        else if (!video_waiting_.empty() && audio_ended_)
            next = &video_waiting_;
        else if (!audio_waiting_.empty() && video_ended_)
            next = &audio_waiting_;
        if (!next) return;
        PacketPtr packet = std::move(next->front());
        next->pop_front();
        if (int e = av_interleaved_write_frame(format_, packet.get()); e < 0) fail("cannot write", e);
    }
}

void VideoRecorder::chunk_encoded(uint64_t index, Packets packets) {
    std::lock_guard<std::mutex> mux(mux_lock_);
    encoded_chunks_[index] = std::move(packets);
    for (auto it = encoded_chunks_.begin(); it != encoded_chunks_.end() && it->first == next_chunk_;
         it = encoded_chunks_.erase(it), ++next_chunk_)
        for (PacketPtr& p : it->second) video_waiting_.push_back(std::move(p));
    write_in_order();
}

void VideoRecorder::sound_encoded(Packets packets) {
    std::lock_guard<std::mutex> mux(mux_lock_);
    for (PacketPtr& p : packets) audio_waiting_.push_back(std::move(p));
    write_in_order();
}

void VideoRecorder::failed(const FileError& e) {
    std::lock_guard<std::mutex> hold(lock_);
    if (error_.empty()) error_ = e.what();
    changed_.notify_all();
}

void VideoRecorder::picture_work() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        std::shared_ptr<Chunk> chunk;
        changed_.wait(hold, [&] {
            if (stopping_ || !error_.empty()) return true;
            for (auto& c : chunks_)
                if (!c->taken) {
                    chunk = c;
                    return true;
                }
            return false;
        });
        if (!chunk) return;
        chunk->taken = true;
        hold.unlock();
        try {
            encode_chunk(*chunk);
        } catch (const FileError& e) {
            failed(e);
            return;
        }
        hold.lock();
        chunks_.erase(std::find(chunks_.begin(), chunks_.end(), chunk));
        changed_.notify_all();
    }
}

void VideoRecorder::encode_chunk(Chunk& chunk) {
    const uint64_t first = chunk.index * chunk_frames_;
    CodecPtr codec = open_picture_encoder();
    FramePtr picture(av_frame_alloc());
    if (!picture) fail("out of memory");
    picture->format = codec->pix_fmt;
    picture->width = codec->width;
    picture->height = codec->height;
    if (av_frame_get_buffer(picture.get(), 0) < 0) fail("out of memory");
    std::vector<uint32_t> pixels(size_t(shared::SCREEN_WIDTH) * shared::SCREEN_HEIGHT);
    std::optional<emu::Screen> shown;  // what `pixels` and `picture` hold
    Packets packets;
    for (;;) {
        Shot shot;
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return !chunk.shots.empty() || chunk.complete || stopping_ || !error_.empty(); });
            if (stopping_ || !error_.empty()) return;
            if (chunk.shots.empty()) break;
            shot = std::move(chunk.shots.front());
            chunk.shots.pop_front();
        }
        // Only the text rows that changed are converted again.
        shared::CellRect changed = shared::render_changes(shown ? &*shown : nullptr, shot.screen, pixels.data(),
                                                          shared::ARGB_COLOURS);
        if (!changed.empty()) {
            const int height = shared::cell_height(shot.screen);
            if (av_frame_make_writable(picture.get()) < 0) fail("out of memory");
            to_yuv420(pixels.data(), picture.get(), changed.top * height, changed.bottom * height);
        }
        shown = shot.screen;
        picture->pts = static_cast<int64_t>(shot.number);
        picture->pict_type = shot.number == first ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        encode(codec.get(), video_stream_, picture.get(), packets);
    }
    encode(codec.get(), video_stream_, nullptr, packets);
    // The warm-up's frames all come before the key frame, which they cannot refer to.
    auto own = std::find_if(packets.begin(), packets.end(), [&](const PacketPtr& p) {
        return av_compare_ts(p->pts, video_stream_->time_base, static_cast<int64_t>(first), codec->time_base) >= 0;
    });
    packets.erase(packets.begin(), own);
    chunk_encoded(chunk.index, std::move(packets));
}

void VideoRecorder::write_screen(const emu::Screen& screen, uint64_t first, int copies) {
    std::unique_lock<std::mutex> hold(lock_);
    for (uint64_t number = first; number < first + static_cast<uint64_t>(copies); ++number) {
        uint64_t index = number / chunk_frames_;
        if (chunks_.empty() || chunks_.back()->index != index) {
            if (!chunks_.empty()) chunks_.back()->complete = true;
            changed_.notify_all();
            // A chunk waiting for each worker and the next: their screens are
            // small, but the run goes no further ahead of the encoders.
            changed_.wait(hold, [&] { return chunks_.size() <= workers_.size() || !error_.empty(); });
            chunks_.push_back(std::make_shared<Chunk>(Chunk{index, recent_}));
        }
        if (!error_.empty()) throw FileError(error_);
        chunks_.back()->shots.push_back(Shot{screen, number});
        changed_.notify_all();
        recent_.push_back(Shot{screen, number});
        if (recent_.size() > WARM_UP_FRAMES) recent_.pop_front();
    }
}

void VideoRecorder::samples(const int16_t* data, size_t count) {
    if (!audio_ || count == 0) return;
    samples_heard_ += count;
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return sound_jobs_.size() < MAX_SOUND_QUEUED || !error_.empty(); });
    if (!error_.empty()) throw FileError(error_);
    sound_jobs_.push_back(SoundJob{false, std::vector<int16_t>(data, data + count)});
    changed_.notify_all();
}

void VideoRecorder::sound_work() {
    for (;;) {
        SoundJob job;
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return !sound_jobs_.empty() || stopping_ || !error_.empty(); });
            if (stopping_ || !error_.empty()) return;
            job = std::move(sound_jobs_.front());
            sound_jobs_.pop_front();
            changed_.notify_all();
        }
        if (job.end) return;
        try {
            encode_sound(job.sound.data(), job.sound.size());
        } catch (const FileError& e) {
            failed(e);
            return;
        }
    }
}

void VideoRecorder::stop_threads() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        changed_.notify_all();
    }
    for (std::thread& t : workers_) t.join();
    workers_.clear();
    if (sound_thread_.joinable()) sound_thread_.join();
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
    Packets packets;
    encode(audio_, audio_stream_, sound_, packets);
    sound_encoded(std::move(packets));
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
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (!chunks_.empty()) chunks_.back()->complete = true;
        if (audio_) sound_jobs_.push_back(SoundJob{true, {}});
        changed_.notify_all();
        changed_.wait(hold, [&] { return (chunks_.empty() && sound_jobs_.empty()) || !error_.empty(); });
    }
    stop_threads();
    if (!error_.empty()) throw FileError(error_);
    {
        std::lock_guard<std::mutex> mux(mux_lock_);
        video_ended_ = true;
        write_in_order();
    }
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
        Packets packets;
        encode(audio_, audio_stream_, nullptr, packets);
        std::lock_guard<std::mutex> mux(mux_lock_);
        for (PacketPtr& p : packets) audio_waiting_.push_back(std::move(p));
        audio_ended_ = true;
        write_in_order();
    }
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
