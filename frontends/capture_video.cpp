#include "frontends/capture_video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>

namespace zox::capture {

std::optional<int64_t> output_frame_for(int64_t source, int fps) {
    if (source < 0) return std::nullopt;
    if (fps == 70) return source;
    // Output frame k shows source floor(70k / fps); the smallest k that reaches `source`.
    const int64_t k = (source * fps + 69) / 70;
    if (k * 70 / fps != source) return std::nullopt;
    return k;
}

// ---- Pictures --------------------------------------------------------------------------

void PictureScaler::rgb_to_ycbcr(uint8_t r8, uint8_t g8, uint8_t b8, uint8_t& y, uint8_t& cb, uint8_t& cr) {
    const double r = r8 / 255.0, g = g8 / 255.0, b = b8 / 255.0;
    const double l = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double u = (b - l) / 1.8556;
    const double v = (r - l) / 1.5748;
    auto clamp8 = [](double x) { return static_cast<uint8_t>(std::clamp(std::lround(x), 0L, 255L)); };
    y = clamp8(16 + 219 * l);
    cb = clamp8(128 + 224 * u);
    cr = clamp8(128 + 224 * v);
}

void PictureScaler::prepare(int src_w, int src_h) {
    if (src_w == src_w_ && src_h == src_h_) return;
    src_w_ = src_w;
    src_h_ = src_h;
    xmap_.resize(out_w_);
    ymap_.resize(out_h_);
    for (int x = 0; x < out_w_; ++x) xmap_[x] = static_cast<int>(static_cast<int64_t>(x) * src_w / out_w_);
    for (int y = 0; y < out_h_; ++y) ymap_[y] = static_cast<int>(static_cast<int64_t>(y) * src_h / out_h_);
}

void PictureScaler::to_yuv420(int src_w, int src_h, const uint8_t* pixels, const uint8_t* pal, uint8_t* yp,
                              int ys, uint8_t* up, int us, uint8_t* vp, int vs) {
    prepare(src_w, src_h);
    uint8_t ly[256], lu[256], lv[256];
    for (int i = 0; i < 256; ++i) rgb_to_ycbcr(pal[3 * i], pal[3 * i + 1], pal[3 * i + 2], ly[i], lu[i], lv[i]);
    line_y_.resize(src_w);
    line_u_.resize(src_w);
    line_v_.resize(src_w);

    // Luma: one source row converted, then spread over its output columns and rows.
    for (int y = 0; y < out_h_; ++y) {
        uint8_t* row = yp + static_cast<ptrdiff_t>(y) * ys;
        if (y > 0 && ymap_[y] == ymap_[y - 1]) {
            std::memcpy(row, row - ys, out_w_);
            continue;
        }
        const uint8_t* src = pixels + static_cast<size_t>(ymap_[y]) * src_w;
        uint8_t* line = line_y_.data();
        for (int x = 0; x < src_w; ++x) line[x] = ly[src[x]];
        const int* xm = xmap_.data();
        for (int x = 0; x < out_w_; ++x) row[x] = line[xm[x]];
    }
    // Chroma: each sample is the mean of the four output pixels it stands for, that is of
    // the source pixels under them; the sums of the two source rows come first.
    const int cw = out_w_ / 2, ch = out_h_ / 2;
    for (int cy = 0; cy < ch; ++cy) {
        uint8_t* urow = up + static_cast<ptrdiff_t>(cy) * us;
        uint8_t* vrow = vp + static_cast<ptrdiff_t>(cy) * vs;
        const int r0 = ymap_[2 * cy], r1 = ymap_[2 * cy + 1];
        if (cy > 0 && r0 == ymap_[2 * cy - 2] && r1 == ymap_[2 * cy - 1]) {
            std::memcpy(urow, urow - us, cw);
            std::memcpy(vrow, vrow - vs, cw);
            continue;
        }
        const uint8_t* s0 = pixels + static_cast<size_t>(r0) * src_w;
        const uint8_t* s1 = pixels + static_cast<size_t>(r1) * src_w;
        uint16_t* su = line_u_.data();
        uint16_t* sv = line_v_.data();
        for (int x = 0; x < src_w; ++x) {
            su[x] = static_cast<uint16_t>(lu[s0[x]] + lu[s1[x]]);
            sv[x] = static_cast<uint16_t>(lv[s0[x]] + lv[s1[x]]);
        }
        const int* xm = xmap_.data();
        for (int cx = 0; cx < cw; ++cx) {
            const int a = xm[2 * cx], b = xm[2 * cx + 1];
            urow[cx] = static_cast<uint8_t>((su[a] + su[b] + 2) >> 2);
            vrow[cx] = static_cast<uint8_t>((sv[a] + sv[b] + 2) >> 2);
        }
    }
}

void PictureScaler::to_bgr24(int src_w, int src_h, const uint8_t* pixels, const uint8_t* pal, uint8_t* out, int stride) {
    prepare(src_w, src_h);
    // B, G, R of each entry in the low three bytes of a word: a pixel is one 4-byte store,
    // whose fourth byte the next pixel overwrites; the row's last pixel is stored as three.
    uint32_t packed[256];
    for (int i = 0; i < 256; ++i)
        packed[i] = pal[3 * i + 2] | static_cast<uint32_t>(pal[3 * i + 1]) << 8 | static_cast<uint32_t>(pal[3 * i]) << 16;
    line_bgr_.resize(src_w);
    for (int y = 0; y < out_h_; ++y) {
        uint8_t* row = out + static_cast<ptrdiff_t>(y) * stride;
        if (y > 0 && ymap_[y] == ymap_[y - 1]) {
            std::memcpy(row, row - stride, static_cast<size_t>(out_w_) * 3);
            continue;
        }
        const uint8_t* src = pixels + static_cast<size_t>(ymap_[y]) * src_w;
        uint32_t* line = line_bgr_.data();
        for (int x = 0; x < src_w; ++x) line[x] = packed[src[x]];
        const int* xm = xmap_.data();
        const int last = out_w_ - 1;
        for (int x = 0; x < last; ++x) std::memcpy(row + 3 * x, &line[xm[x]], 4);
        const uint32_t c = line[xm[last]];
        row[3 * last] = static_cast<uint8_t>(c);
        row[3 * last + 1] = static_cast<uint8_t>(c >> 8);
        row[3 * last + 2] = static_cast<uint8_t>(c >> 16);
    }
}

// ---- The encoder -----------------------------------------------------------------------

namespace {

std::string av_message(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// Workers for automatic settings: one per core, but no more than keep about 72
// megapixels of pictures in their encoders' hands (a worker holds some 35 to 55 bytes per
// pixel: about 100 MB at 1600x1200, 1.1 GB at 7680x4320), so that a 4K recording runs
// eight segments at once and an 8K one two, in a few gigabytes at most.
int automatic_workers(int width, int height) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int64_t pixels = std::max<int64_t>(1, static_cast<int64_t>(width) * height);
    const int by_memory = static_cast<int>(std::clamp<int64_t>(int64_t{72'000'000} / pixels, 1, 64));
    return std::min(cores, by_memory);
}

}  // namespace

struct VideoWriter::Impl {
    VideoSettings settings;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* aenc = nullptr;
    AVStream* vst = nullptr;
    AVStream* ast = nullptr;
    AVFrame* aframe = nullptr;
    AVPacket* apkt = nullptr;  // the audio encoder's thread
    std::mutex mux;            // the segments and the sound write into the one file
    bool header_written = false;
    std::vector<int16_t> pending;  // interleaved stereo not yet encoded
    int64_t audio_pts = 0;
    int64_t last_source = -1;  // the last retrace period the dispatcher saw
    int workers = 1;

    // Encoded segments waiting for the ones before them, by `seq`; `next` is the next to
    // go into the file, and `writing` says a worker is writing segments there now.
    std::mutex order;
    std::condition_variable written;
    std::map<int64_t, std::vector<AVPacket*>> done;
    int64_t next = 0;
    bool writing = false;

    ~Impl() {
        for (auto& [seq, packets] : done)
            for (AVPacket*& p : packets) av_packet_free(&p);
        av_packet_free(&apkt);
        av_frame_free(&aframe);
        avcodec_free_context(&aenc);
        if (fmt) {
            if (fmt->pb && !(fmt->oformat->flags & AVFMT_NOFILE)) avio_closep(&fmt->pb);
            avformat_free_context(fmt);
        }
    }

    // A video encoder for one segment: one thread, one group of pictures. Null with
    // `error` set when it cannot be opened.
    AVCodecContext* open_video(std::string& error) const {
        const VideoSettings& s = settings;
        const bool mp4 = s.format == VideoFormat::Mp4;
        const AVCodec* codec = avcodec_find_encoder_by_name(mp4 ? "libx264" : "libx264rgb");
        if (!codec) {
            error = mp4 ? "this FFmpeg has no libx264 encoder" : "this FFmpeg has no libx264rgb encoder";
            return nullptr;
        }
        AVCodecContext* enc = avcodec_alloc_context3(codec);
        if (!enc) {
            error = "out of memory";
            return nullptr;
        }
        enc->width = s.width;
        enc->height = s.height;
        enc->time_base = {1, s.fps};
        enc->framerate = {s.fps, 1};
        enc->sample_aspect_ratio = {1, 1};
        enc->thread_count = 1;
        enc->gop_size = segment_frames(s.fps);
        AVDictionary* opts = nullptr;
        // Lossless files are big whatever the preset; the fastest one keeps the recording
        // ahead of real time by a wide margin.
        av_dict_set(&opts, "preset", mp4 ? "superfast" : "ultrafast", 0);
        // A fixed B-frame pattern and no scene-cut search: every segment is one group of
        // pictures of the same shape, and x264's look-ahead has no decisions to make.
        // Whole-pixel motion search alone (subme 0, as ultrafast has it): every picture is
        // VGA pixels blown up into blocks, so whatever moves, moves by whole pixels, and
        // the sub-pixel refinement found nothing; without it a fifth of the encoder's work
        // goes and the file comes out no larger.
        av_dict_set(&opts, "x264-params", mp4 ? "b-adapt=0:scenecut=0:subme=0" : "b-adapt=0:scenecut=0", 0);
        if (mp4) {
            enc->pix_fmt = AV_PIX_FMT_YUV420P;
            enc->color_range = AVCOL_RANGE_MPEG;
            enc->colorspace = AVCOL_SPC_BT709;
            enc->color_primaries = AVCOL_PRI_BT709;
            enc->color_trc = AVCOL_TRC_BT709;
            av_dict_set(&opts, "crf", "18", 0);
            av_dict_set(&opts, "profile", "high", 0);
        } else {
            // Lossless H.264 straight in RGB: bit-exact, and faster than FFV1 or Ut Video at
            // this size. Three bytes a pixel rather than four: x264 reads every picture into
            // its own planes, and a quarter less to read is a quarter less of that work.
            enc->pix_fmt = AV_PIX_FMT_BGR24;
            enc->color_range = AVCOL_RANGE_JPEG;
            enc->color_primaries = AVCOL_PRI_BT709;
            enc->color_trc = AVCOL_TRC_IEC61966_2_1;
            enc->colorspace = AVCOL_SPC_RGB;
            av_dict_set(&opts, "qp", "0", 0);
        }
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int r = avcodec_open2(enc, codec, &opts);
        av_dict_free(&opts);
        if (r < 0) {
            error = "cannot open the video encoder (" + av_message(r) + ")";
            avcodec_free_context(&enc);
        }
        return enc;
    }

    // Every packet the encoder has ready, into `out` (video) or the file (sound).
    static int receive(AVCodecContext* enc, std::vector<AVPacket*>& out) {
        for (;;) {
            AVPacket* pkt = av_packet_alloc();
            if (!pkt) return AVERROR(ENOMEM);
            const int r = avcodec_receive_packet(enc, pkt);
            if (r < 0) {
                av_packet_free(&pkt);
                return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? 0 : r;
            }
            if (pkt->duration == 0) pkt->duration = 1;
            out.push_back(pkt);
        }
    }

    int write(AVPacket* pkt, AVRational time_base, AVStream* st) {
        av_packet_rescale_ts(pkt, time_base, st->time_base);
        pkt->stream_index = st->index;
        std::lock_guard lock(mux);
        return av_interleaved_write_frame(fmt, pkt);
    }

    int drain_audio() {
        for (;;) {
            int r = avcodec_receive_packet(aenc, apkt);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
            if (r < 0) return r;
            r = write(apkt, aenc->time_base, ast);
            if (r < 0) return r;
        }
    }

    int encode_audio(int count) {
        int r = av_frame_make_writable(aframe);
        if (r < 0) return r;
        aframe->nb_samples = count;
        const int16_t* s = pending.data();
        if (aenc->sample_fmt == AV_SAMPLE_FMT_FLTP) {
            auto* l = reinterpret_cast<float*>(aframe->data[0]);
            auto* rr = reinterpret_cast<float*>(aframe->data[1]);
            for (int i = 0; i < count; ++i) {
                l[i] = s[2 * i] / 32768.0f;
                rr[i] = s[2 * i + 1] / 32768.0f;
            }
        } else {
            std::memcpy(aframe->data[0], s, static_cast<size_t>(count) * 4);
        }
        aframe->pts = audio_pts;
        audio_pts += count;
        pending.erase(pending.begin(), pending.begin() + 2 * count);
        r = avcodec_send_frame(aenc, aframe);
        if (r < 0) return r;
        return drain_audio();
    }
};

VideoWriter::VideoWriter() : queue_(24), segments_(1), sound_(64) {}

VideoWriter::~VideoWriter() {
    std::string ignored;
    finish(ignored);
}

bool VideoWriter::open(const VideoSettings& s, std::string& error) {
    av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics are not the show's output
    impl_ = std::make_unique<Impl>();
    Impl& m = *impl_;
    m.settings = s;
    m.workers = s.workers > 0 ? s.workers : automatic_workers(s.width, s.height);
    const bool mp4 = s.format == VideoFormat::Mp4;
    auto bad = [&](const std::string& what, int code = 0) {
        error = s.path.string() + ": " + what + (code ? " (" + av_message(code) + ")" : "");
        impl_.reset();
        return false;
    };

    int r = avformat_alloc_output_context2(&m.fmt, nullptr, mp4 ? "mp4" : "matroska", s.path.c_str());
    if (r < 0 || !m.fmt) return bad("cannot set up the container", r);
    // Matroska otherwise writes random identifiers and the date: the same show must give
    // the same file every run.
    if (!mp4) m.fmt->flags |= AVFMT_FLAG_BITEXACT;

    // Picture: an encoder opened once here says whether the settings work and gives the
    // stream its headers, which every segment's encoder repeats exactly.
    {
        std::string why;
        AVCodecContext* venc = m.open_video(why);
        if (!venc) return bad(why);
        m.vst = avformat_new_stream(m.fmt, nullptr);
        if (!m.vst) {
            avcodec_free_context(&venc);
            return bad("cannot add the video stream");
        }
        avcodec_parameters_from_context(m.vst->codecpar, venc);
        avcodec_free_context(&venc);
        m.vst->time_base = {1, s.fps};
        m.vst->avg_frame_rate = m.vst->r_frame_rate = {s.fps, 1};
    }

    // Sound.
    const AVCodec* acodec = avcodec_find_encoder(mp4 ? AV_CODEC_ID_AAC : AV_CODEC_ID_FLAC);
    if (!acodec) return bad(mp4 ? "this FFmpeg has no AAC encoder" : "this FFmpeg has no FLAC encoder");
    m.aenc = avcodec_alloc_context3(acodec);
    m.aenc->sample_rate = s.sample_rate;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&m.aenc->ch_layout, &stereo);
    m.aenc->sample_fmt = mp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    m.aenc->time_base = {1, s.sample_rate};
    if (mp4) m.aenc->bit_rate = 192000;
    if (m.fmt->oformat->flags & AVFMT_GLOBALHEADER) m.aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* aopts = nullptr;
    if (mp4) av_dict_set(&aopts, "aac_coder", "fast", 0);
    r = avcodec_open2(m.aenc, acodec, &aopts);
    av_dict_free(&aopts);
    if (r < 0) return bad("cannot open the audio encoder", r);
    m.ast = avformat_new_stream(m.fmt, nullptr);
    if (!m.ast) return bad("cannot add the audio stream");
    avcodec_parameters_from_context(m.ast->codecpar, m.aenc);
    m.ast->time_base = m.aenc->time_base;

    if (!(m.fmt->oformat->flags & AVFMT_NOFILE)) {
        r = avio_open(&m.fmt->pb, s.path.c_str(), AVIO_FLAG_WRITE);
        if (r < 0) return bad("cannot create the file", r);
    }
    AVDictionary* mux = nullptr;
    if (mp4) av_dict_set(&mux, "movflags", "+faststart", 0);
    // Packets leave the muxer in time order, whichever encoder finished them first: it waits
    // for a packet of every stream, never for a clock, so the file's layout is the same on
    // every run.
    m.fmt->max_interleave_delta = 0;
    r = avformat_write_header(m.fmt, &mux);
    av_dict_free(&mux);
    if (r < 0) return bad("cannot write the file's header", r);
    m.header_written = true;

    m.apkt = av_packet_alloc();
    m.aframe = av_frame_alloc();
    if (!m.apkt || !m.aframe) return bad("out of memory");
    m.aframe->format = m.aenc->sample_fmt;
    av_channel_layout_copy(&m.aframe->ch_layout, &stereo);
    m.aframe->sample_rate = s.sample_rate;
    m.aframe->nb_samples = m.aenc->frame_size > 0 ? m.aenc->frame_size : 4096;
    r = av_frame_get_buffer(m.aframe, 0);
    if (r < 0) return bad("out of memory", r);

    open_ = true;
    dispatcher_ = std::thread([this] { dispatch(); });
    for (int i = 0; i < m.workers; ++i) workers_.emplace_back([this] { encode_segments(); });
    audio_encoder_ = std::thread([this] { encode_audio(); });
    return true;
}

void VideoWriter::submit_frame(int64_t source, SharedFrame picture) {
    if (!open_ || failed()) return;
    queue_.push(Job{source, std::move(picture), 0});
}

void VideoWriter::submit_audio(const int16_t* samples, int count) {
    if (!open_ || failed() || count <= 0) return;
    sound_.push(std::vector<int16_t>(samples, samples + 2 * count));
}

void VideoWriter::hold_last(int frames) {
    if (!open_ || failed() || frames <= 0) return;
    queue_.push(Job{0, nullptr, frames});
}

void VideoWriter::fail(const std::string& message) {
    std::lock_guard lock(error_mutex_);
    if (error_.empty()) error_ = impl_->settings.path.string() + ": " + message;
    failed_.store(true);
}

// Gathers the output frames into segments and hands each whole segment to the workers.
// A segment is only references to the scanned pictures; at most twice as many as there
// are workers are under way (being encoded, or encoded and waiting for the ones before
// them), which bounds the memory and lets the machine run ahead only that far.
void VideoWriter::dispatch() {
    Impl& m = *impl_;
    const int length = segment_frames(m.settings.fps);
    Segment segment;
    SharedFrame last;  // the last picture, for the held last screen
    auto hand_on = [&] {
        if (segment.frames.empty()) return;
        {
            std::unique_lock lock(m.order);
            m.written.wait(lock, [&] { return segment.seq - m.next < 2 * m.workers || failed(); });
        }
        const int64_t seq = segment.seq;
        segments_.push(std::move(segment));
        segment = Segment{};
        segment.seq = seq + 1;
    };
    auto add = [&](int64_t k, const SharedFrame& picture) {
        if (!segment.frames.empty() && k / length != segment.frames.front().first / length) hand_on();
        segment.frames.emplace_back(k, picture);
        last_output_ = k;
    };
    while (auto job = queue_.pop()) {
        if (failed()) continue;
        if (job->picture) {
            m.last_source = std::max(m.last_source, job->source);
            const auto k = output_frame_for(job->source, m.settings.fps);
            if (!k || *k <= last_output_) continue;
            last = std::move(job->picture);
            add(*k, last);
        } else {
            if (!last) continue;
            for (int i = 0; i < job->hold; ++i) {
                const auto k = output_frame_for(++m.last_source, m.settings.fps);
                if (k && *k > last_output_) add(*k, last);
            }
        }
    }
    if (!failed()) hand_on();
    segments_.close();
}

// A worker: takes whole segments, encodes each with an encoder of its own, and puts the
// packets into the file once every segment before it is there.
void VideoWriter::encode_segments() {
    Impl& m = *impl_;
    PictureScaler scaler(m.settings.width, m.settings.height);
    AVFrame* picture = av_frame_alloc();
    std::vector<AVPacket*> packets;
    while (auto segment = segments_.pop()) {
        if (picture && !failed()) {
            std::string why;
            AVCodecContext* enc = m.open_video(why);
            if (!enc) fail(why);
            // Every segment must carry the headers the file's stream announces.
            else if (enc->extradata_size != m.vst->codecpar->extradata_size ||
                     (enc->extradata_size > 0 &&
                      std::memcmp(enc->extradata, m.vst->codecpar->extradata, enc->extradata_size) != 0))
                fail("the video encoder's headers differ between segments");
            const FrameCopy* shown = nullptr;  // the picture now in `picture`
            int r = 0;
            for (auto& [k, frame] : segment->frames) {
                if (failed()) break;
                const FrameCopy& p = *frame;
                // A picture like the one before (the show holds still a lot) is not converted again.
                const bool same = shown && (&p == shown || (p.width == shown->width && p.height == shown->height &&
                                                            p.pixels == shown->pixels && p.palette == shown->palette));
                if (!same) {
                    if (!picture->data[0]) {
                        picture->format = enc->pix_fmt;
                        picture->width = m.settings.width;
                        picture->height = m.settings.height;
                        picture->color_range = enc->color_range;
                        picture->colorspace = enc->colorspace;
                        picture->color_primaries = enc->color_primaries;
                        picture->color_trc = enc->color_trc;
                        r = av_frame_get_buffer(picture, 0);
                    } else {
                        r = av_frame_make_writable(picture);
                    }
                    if (r < 0) break;
                    if (enc->pix_fmt == AV_PIX_FMT_YUV420P)
                        scaler.to_yuv420(p.width, p.height, p.pixels.data(), p.palette.data(), picture->data[0],
                                         picture->linesize[0], picture->data[1], picture->linesize[1],
                                         picture->data[2], picture->linesize[2]);
                    else
                        scaler.to_bgr24(p.width, p.height, p.pixels.data(), p.palette.data(), picture->data[0],
                                        picture->linesize[0]);
                    shown = &p;
                }
                picture->pts = k;
                r = avcodec_send_frame(enc, picture);
                if (r >= 0) r = Impl::receive(enc, packets);
                if (r < 0) break;
                frames_encoded_.fetch_add(1);
            }
            // The segment's delayed pictures.
            if (r >= 0 && !failed()) r = avcodec_send_frame(enc, nullptr);
            if (r >= 0 && !failed()) r = Impl::receive(enc, packets);
            if (r < 0) fail("video encoding failed (" + av_message(r) + ")");
            avcodec_free_context(&enc);
        } else if (!picture && !failed()) {
            fail("out of memory");
        }
        segment->frames.clear();  // the pictures go back to the machine's pool

        // Into the order; then, unless another worker is at it, every segment that is
        // next into the file.
        std::unique_lock lock(m.order);
        m.done.emplace(segment->seq, std::move(packets));
        packets.clear();
        while (!m.writing && !m.done.empty() && m.done.begin()->first == m.next) {
            std::vector<AVPacket*> ready = std::move(m.done.begin()->second);
            m.done.erase(m.done.begin());
            m.writing = true;
            lock.unlock();
            for (AVPacket*& p : ready) {
                if (!failed()) {
                    const int r = m.write(p, AVRational{1, m.settings.fps}, m.vst);
                    if (r < 0) fail("cannot write the video (" + av_message(r) + ")");
                }
                av_packet_free(&p);
            }
            lock.lock();
            m.writing = false;
            ++m.next;
            m.written.notify_all();
        }
    }
    av_frame_free(&picture);
}

void VideoWriter::encode_audio() {
    Impl& m = *impl_;
    const int frame_size = m.aframe->nb_samples;
    while (auto samples = sound_.pop()) {
        if (failed()) continue;
        m.pending.insert(m.pending.end(), samples->begin(), samples->end());
        while (!failed() && static_cast<int>(m.pending.size() / 2) >= frame_size) {
            const int r = m.encode_audio(frame_size);
            if (r < 0) fail("audio encoding failed (" + av_message(r) + ")");
        }
    }
    if (failed()) return;
    // The last picture stays on screen for its whole frame, but the program ended at its
    // start: silence fills the sound up to the picture's end, so both streams end together.
    if (last_output_ >= 0) {
        const int64_t end = (last_output_ + 1) * m.settings.sample_rate / m.settings.fps;
        const int64_t have = m.audio_pts + static_cast<int64_t>(m.pending.size() / 2);
        if (end > have) m.pending.resize(m.pending.size() + 2 * static_cast<size_t>(end - have), 0);
    }
    while (!failed() && static_cast<int>(m.pending.size() / 2) >= frame_size)
        if (m.encode_audio(frame_size) < 0) fail("audio encoding failed");
    if (failed()) return;
    // The rest of the sound (a short last frame), then the encoder's delayed output.
    int r = 0;
    if (!m.pending.empty()) r = m.encode_audio(static_cast<int>(m.pending.size() / 2));
    if (r >= 0) r = avcodec_send_frame(m.aenc, nullptr);
    if (r >= 0) r = m.drain_audio();
    if (r < 0) fail("cannot finish the sound (" + av_message(r) + ")");
}

bool VideoWriter::finish(std::string& error) {
    if (!open_) return !failed();
    open_ = false;
    // The pictures first: the sound's end depends on the last one.
    queue_.close();
    dispatcher_.join();
    for (std::thread& w : workers_) w.join();
    workers_.clear();
    sound_.close();
    audio_encoder_.join();
    if (!failed()) {
        const int r = av_write_trailer(impl_->fmt);
        if (r < 0) fail("cannot finish the file (" + av_message(r) + ")");
    }
    impl_.reset();
    if (failed()) {
        std::lock_guard lock(error_mutex_);
        error = error_;
        return false;
    }
    return true;
}

}  // namespace zox::capture
