/*
 * Helpers that give tests a scratch folder, load what was written there into plain memory, and run
 * shell commands. Failures are reported by return value or by an error text, or show up as empty
 * contents. The video probe is the largest: it opens the container, sets up one decoder per
 * stream, feeds packets in file order, then flushes both decoders and returns totals, end times
 * and the first pictures.
 */
#include "test_files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}
#include <png.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace zox::frontends_testing {

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    // The counter separates objects within one process, the process id separates test programs
    // running at once, and the random part guards against a folder left by an earlier process with
    // the same id.
    path_ = std::filesystem::temp_directory_path() /
            ("zox-frontends-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd() % 100000));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // With an error code the removal does not throw from the destructor; a folder that can't be
    // removed stays behind.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string read_text(const std::filesystem::path& path) {
    // Binary, so that Windows does not translate line ends and the bytes match the file. A file
    // that can't be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
    const std::string s = read_text(path);
    return {s.begin(), s.end()};
}

std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    // A last line without a line end still counts, while a final line end adds no empty line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool read_png(const std::filesystem::path& path, Picture& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.string().c_str())) return false;
    // Taken before the next line asks for RGB, which overwrites the file's own format.
    out.indexed = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    // The size follows from the format just set: 320x200 needs 192000 bytes.
    out.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

namespace {

// Owns one codec context and frees it on every way out of the probe, also when opening failed
// halfway.
struct Decoder {
    AVCodecContext* ctx = nullptr;
    ~Decoder() { avcodec_free_context(&ctx); }
    bool open(AVStream* st) {
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) return false;
        ctx = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(ctx, st->codecpar);
        ctx->pkt_timebase = st->time_base;
        return avcodec_open2(ctx, codec, nullptr) == 0;
    }
};

}  // namespace

VideoProbe probe_video(const std::filesystem::path& path, int keep_pictures) {
    VideoProbe p;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.string().c_str(), nullptr, nullptr) < 0) {
        p.error = "cannot open";
        return p;
    }
    avformat_find_stream_info(fmt, nullptr);
    const int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int ai = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    Decoder vd, ad;
    // The index checks come first, so a missing stream is never looked up with a negative index.
    if (vi < 0 || ai < 0 || !vd.open(fmt->streams[vi]) || !ad.open(fmt->streams[ai])) {
        p.error = "missing or undecodable streams";
        avformat_close_input(&fmt);
        return p;
    }
    AVStream* vst = fmt->streams[vi];
    p.video_codec = avcodec_get_name(vst->codecpar->codec_id);
    p.audio_codec = avcodec_get_name(fmt->streams[ai]->codecpar->codec_id);
    p.pixel_format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(vst->codecpar->format));
    p.width = vst->codecpar->width;
    p.height = vst->codecpar->height;
    p.frame_rate = av_q2d(vst->r_frame_rate);
    p.sample_rate = fmt->streams[ai]->codecpar->sample_rate;
    p.channels = fmt->streams[ai]->codecpar->ch_layout.nb_channels;
    {
        const AVStream* ast = fmt->streams[ai];
        // An unset start counts as zero. An unset duration leaves the audio end at 0.
        const int64_t start = ast->start_time == AV_NOPTS_VALUE ? 0 : ast->start_time;
        if (ast->duration != AV_NOPTS_VALUE) p.audio_end = (start + ast->duration) * av_q2d(ast->time_base);
    }

    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes every frame the decoder has ready, since one packet may yield none or several. Both
    // streams share the one frame, which is released after each use.
    auto take = [&](Decoder& d, bool video) {
        while (avcodec_receive_frame(d.ctx, frame) == 0) {
            if (video) {
                ++p.video_frames;
                const double t = frame->best_effort_timestamp * av_q2d(vst->time_base);
                // Without a duration of its own a picture lasts one frame period: at 70 fps, one
                // starting at 0.1 s ends at about 0.114 s.
                const double dur = frame->pkt_duration > 0 ? frame->pkt_duration * av_q2d(vst->time_base) : 1.0 / p.frame_rate;
                p.video_end = std::max(p.video_end, t + dur);
                // Only the copying stops at this limit; later pictures still count towards the
                // number of frames and the end time.
                if (static_cast<int>(p.pictures.size()) < keep_pictures) {
                    p.decoded_format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
                    // Packed RGB, whatever the decoder gives (planar GBR for lossless H.264):
                    // a plain repacking, no scaling.
                    SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                                     frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr,
                                                     nullptr, nullptr);
                    std::vector<uint8_t> buf(static_cast<size_t>(frame->width) * frame->height * 3);
                    uint8_t* dst[4] = {buf.data(), nullptr, nullptr, nullptr};
                    int dst_stride[4] = {frame->width * 3, 0, 0, 0};
                    // If no converter could be made the buffer stays black but is still stored, so
                    // picture indices keep matching frame numbers.
                    if (sws) sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
                    sws_freeContext(sws);
                    p.pictures.push_back(std::move(buf));
                }
            } else {
                p.audio_samples += frame->nb_samples;
                // Other formats, such as the planar float that AAC decodes to, are counted but not
                // stored. The frame's count is per channel, so 1024 samples add 2048 stereo
                // values.
                if (frame->format == AV_SAMPLE_FMT_S16) {
                    const auto* s = reinterpret_cast<const int16_t*>(frame->data[0]);
                    p.audio.insert(p.audio.end(), s, s + 2 * frame->nb_samples);
                }
            }
            av_frame_unref(frame);
        }
    };
    // Each packet's frames are taken before the next packet is sent, because a decoder with a full
    // output queue refuses more input.
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == vi) {
            avcodec_send_packet(vd.ctx, pkt);
            take(vd, true);
        } else if (pkt->stream_index == ai) {
            avcodec_send_packet(ad.ctx, pkt);
            take(ad, false);
        }
        av_packet_unref(pkt);
    }
    // A null packet starts the flush. Decoders hold frames back for reordering or threading, and
    // without this the last ones would be missing from the totals.
    avcodec_send_packet(vd.ctx, nullptr);
    take(vd, true);
    avcodec_send_packet(ad.ctx, nullptr);
    take(ad, false);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return p;
}

int run_command(const std::string& command) {
    const int r = std::system(command.c_str());
#ifdef _WIN32
    return r;
#else
    // On POSIX the result is a wait status, not the exit code: on Linux, exit code 3 arrives as
    // 768. A command ended by a signal gives -1, like a failed start.
    if (r == -1 || !WIFEXITED(r)) return -1;
    return WEXITSTATUS(r);
#endif
}

bool have_posix_shell() {
    // Static, so the shell is tried once and later calls reuse the answer.
    static const bool yes = run_command("test 1 = 1 && exit 0 2>/dev/null") == 0;
    return yes;
}

bool can_decode_video() {
    // Covers both kinds of recording: H.264 with AAC in .mp4 and with FLAC in .mkv. It only asks
    // what the linked libraries contain and opens no file.
    return avcodec_find_decoder(AV_CODEC_ID_H264) && avcodec_find_decoder(AV_CODEC_ID_FLAC) &&
           avcodec_find_decoder(AV_CODEC_ID_AAC) && av_find_input_format("matroska") && av_find_input_format("mp4");
}

}  // namespace zox::frontends_testing
