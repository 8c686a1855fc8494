// Video files read back through FFmpeg's libraries, for the recorder tests.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace recorder_test {

// What a video file holds, decoded.
struct Decoded {
    int width = 0, height = 0;
    AVRational rate{0, 1};
    // One vector a frame in the order decoded, its rows without padding: pixel (x, y) is at y *
    // width + x.
    std::vector<std::vector<uint32_t>> frames;  // 0xFFRRGGBB
    std::vector<float> sound;
    int sample_rate = 0;
};

// Demuxes the file packet by packet, hands each to the decoder of its stream and collects what
// comes out. A file that cannot be opened fails the test but still returns, with no frames and a
// width of 0, so callers should check before indexing.
inline Decoded decode(const std::string& path) {
    Decoded d;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return d;
    }
    avformat_find_stream_info(format, nullptr);
    // Indexed by stream number, so that a packet's stream_index finds its decoder.
    std::vector<AVCodecContext*> codecs(format->nb_streams, nullptr);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* par = format->streams[i]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        codecs[i] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(codecs[i], par);
        avcodec_open2(codecs[i], codec, nullptr);
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) d.rate = format->streams[i]->avg_frame_rate;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    auto drain = [&](AVCodecContext* c) {
        // A packet may yield no frame or several; the loop ends when the decoder wants more input
        // or, after the flush, has no more to give.
        while (avcodec_receive_frame(c, frame) == 0) {
            if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
                d.width = frame->width;
                d.height = frame->height;
                // The converter is kept from frame to frame and made anew only when the size or
                // pixel format changes.
                sws = sws_getCachedContext(sws, frame->width, frame->height,
                                           static_cast<AVPixelFormat>(frame->format), frame->width,
                                           frame->height, AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr,
                                           nullptr, nullptr);
                std::vector<uint32_t> rgb(static_cast<size_t>(frame->width) * frame->height);
                uint8_t* out[1] = {reinterpret_cast<uint8_t*>(rgb.data())};
                int stride[1] = {frame->width * 4};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, out, stride);
                d.frames.push_back(std::move(rgb));
            } else if (c->codec_type == AVMEDIA_TYPE_AUDIO) {
                d.sample_rate = frame->sample_rate;
                // Only the first plane is read, as floats: the whole of mono sound, or the first
                // channel of planar sound.
                const float* s = reinterpret_cast<const float*>(frame->data[0]);
                d.sound.insert(d.sound.end(), s, s + frame->nb_samples);
            }
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        AVCodecContext* c = codecs[packet->stream_index];
        if (avcodec_send_packet(c, packet) == 0) drain(c);
        av_packet_unref(packet);
    }
    for (AVCodecContext* c : codecs) {
        // A null packet flushes the decoder: frames held back for reordering or delay come out
        // only now, and without it the last ones would be missing.
        avcodec_send_packet(c, nullptr);
        drain(c);
        avcodec_free_context(&c);
    }
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    return d;
}

// Peak signal-to-noise ratio of two pictures of 0xFFRRGGBB, in dB.
inline double psnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    // `b` must be at least as long as `a`. The top byte is left out, hence three channels a pixel
    // in the mean.
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift : {0, 8, 16}) {
            double d = static_cast<double>((a[i] >> shift) & 0xFF) - static_cast<double>((b[i] >> shift) & 0xFF);
            sum += d * d;
        }
    double mse = sum / static_cast<double>(a.size() * 3);
    // Equal pictures would divide by zero, so they count as 99 dB. A difference of 1 in every
    // channel gives a mean square of 1, about 48.1 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace recorder_test
