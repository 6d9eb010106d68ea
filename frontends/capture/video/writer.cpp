#include "frontends/capture/video/writer.h"

#include "frontends/capture/video/h264.h"
#include "frontends/common/nearest.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>
#include <fstream>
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
    for (int x = 0; x < out_w_; ++x) xmap_[x] = nearest_source(x, src_w, out_w_);
    for (int y = 0; y < out_h_; ++y) ymap_[y] = nearest_source(y, src_h, out_h_);
    // The output columns of each source column, as runs; the columns that a scale-down
    // leaves out have none.
    runs_.clear();
    for (int x = 0; x < out_w_;) {
        int end = x + 1;
        while (end < out_w_ && xmap_[end] == xmap_[x]) ++end;
        runs_.push_back({xmap_[x], x, end - x});
        x = end;
    }
}

void PictureScaler::expand_row(const uint8_t* line, uint8_t* row) const {
    // Runs of up to 8 columns are one 8-byte store each, which the next run overwrites in
    // part; the last runs, whose store would pass the row's end, go a byte at a time.
    size_t i = 0;
    const size_t n = runs_.size();
    for (; i < n && runs_[i].first + 8 <= out_w_; ++i) {
        const Run& r = runs_[i];
        if (r.count > 8) break;
        const uint64_t v = line[r.source] * 0x0101010101010101ULL;
        std::memcpy(row + r.first, &v, 8);
    }
    for (; i < n; ++i) {
        const Run& r = runs_[i];
        std::memset(row + r.first, line[r.source], static_cast<size_t>(r.count));
    }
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
        expand_row(line, row);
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

void PictureScaler::to_gbr(int src_w, int src_h, const uint8_t* pixels, const uint8_t* pal, uint8_t* gp, int gs,
                           uint8_t* bp, int bs, uint8_t* rp, int rs) {
    prepare(src_w, src_h);
    line_y_.resize(static_cast<size_t>(src_w) * 3);
    uint8_t* const line[3] = {line_y_.data(), line_y_.data() + src_w, line_y_.data() + 2 * src_w};
    uint8_t* const plane[3] = {gp, bp, rp};
    const int stride[3] = {gs, bs, rs};
    const int component[3] = {1, 2, 0};  // G, B, R of the palette's R, G, B
    for (int y = 0; y < out_h_; ++y) {
        const bool again = y > 0 && ymap_[y] == ymap_[y - 1];
        const uint8_t* src = pixels + static_cast<size_t>(ymap_[y]) * src_w;
        for (int c = 0; c < 3; ++c) {
            uint8_t* row = plane[c] + static_cast<ptrdiff_t>(y) * stride[c];
            if (again) {
                std::memcpy(row, row - stride[c], out_w_);
                continue;
            }
            uint8_t* l = line[c];
            for (int x = 0; x < src_w; ++x) l[x] = pal[3 * src[x] + component[c]];
            expand_row(l, row);
        }
    }
}

void PictureScaler::unchanged_macroblocks(int src_w, int src_h, const uint8_t* now, const uint8_t* now_pal,
                                          const uint8_t* before, const uint8_t* before_pal, std::vector<uint8_t>& out) {
    prepare(src_w, src_h);
    const int mbw = (out_w_ + 15) / 16, mbh = (out_h_ + 15) / 16;
    out.assign(static_cast<size_t>(mbw) * mbh, 1);
    bool same_entry[256];
    for (int i = 0; i < 256; ++i) same_entry[i] = std::memcmp(now_pal + 3 * i, before_pal + 3 * i, 3) == 0;
    // Which source pixels show another colour: marked per row, in a row of flags per
    // source row that has any (most rows of most pictures have none).
    changed_rows_.resize(src_h);
    changed_columns_.resize(static_cast<size_t>(src_w) * src_h);  // every flag is written below
    for (int y = 0; y < src_h; ++y) {
        const uint8_t* a = now + static_cast<size_t>(y) * src_w;
        const uint8_t* b = before + static_cast<size_t>(y) * src_w;
        uint8_t* flags = changed_columns_.data() + static_cast<size_t>(y) * src_w;
        uint8_t any = 0;
        for (int x = 0; x < src_w; ++x) {
            const uint8_t c = a[x] == b[x] ? !same_entry[a[x]]
                                           : std::memcmp(now_pal + 3 * a[x], before_pal + 3 * b[x], 3) != 0;
            flags[x] = c;
            any |= c;
        }
        changed_rows_[y] = any;
    }
    // A macroblock's output pixels come from the source rectangle between the maps' values
    // at its first and last column and row (the maps only grow).
    std::vector<uint8_t>& column_changed = changed_under_row_;
    column_changed.resize(src_w);
    for (int my = 0; my < mbh; ++my) {
        const int y0 = ymap_[16 * my], y1 = ymap_[std::min(16 * my + 15, out_h_ - 1)];
        std::fill(column_changed.begin(), column_changed.end(), 0);
        bool any = false;
        for (int y = y0; y <= y1; ++y) {
            if (!changed_rows_[y]) continue;
            any = true;
            const uint8_t* flags = changed_columns_.data() + static_cast<size_t>(y) * src_w;
            for (int x = 0; x < src_w; ++x) column_changed[x] |= flags[x];
        }
        if (!any) continue;
        uint8_t* row = out.data() + static_cast<size_t>(my) * mbw;
        for (int mx = 0; mx < mbw; ++mx) {
            const int x0 = xmap_[16 * mx], x1 = xmap_[std::min(16 * mx + 15, out_w_ - 1)];
            for (int x = x0; x <= x1; ++x)
                if (column_changed[x]) {
                    row[mx] = 0;
                    break;
                }
        }
    }
}

// ---- The encoder -----------------------------------------------------------------------

namespace {

std::string av_message(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// A write that failed, as the user reads it: "disk full after 74.3 s" (the time of what
// was being written), or FFmpeg's reason.
// Whether FFmpeg's error code says the disk (or the user's share of it) is full.
bool disk_full(int code) {
#ifdef EDQUOT
    if (code == AVERROR(EDQUOT)) return true;
#endif
    return code == AVERROR(ENOSPC);
}

std::string write_failure(int code, double seconds) {
    char at[48];
    std::snprintf(at, sizeof at, " after %.1f s", seconds);
    if (disk_full(code)) return std::string("disk full") + at;
    if (code == AVERROR(EFBIG)) return std::string("the file size limit was reached") + at;
    return "cannot write the video" + std::string(at) + " (" + av_message(code) + ")";
}

// A fragmented .mp4 cut short in the middle of a fragment, cut back to its last whole
// fragment (its boxes are read from the front; a box that runs past the end, or a
// fragment's header without its data, goes).
void cut_to_whole_fragments(const std::filesystem::path& path) {
    std::error_code ec;
    const uint64_t end = std::filesystem::file_size(path, ec);
    std::ifstream f(path, std::ios::binary);
    if (ec || !f) return;
    uint64_t at = 0, keep = 0;
    bool in_fragment = false;  // a moof read, its mdat not yet
    for (;;) {
        uint8_t head[16];
        f.seekg(static_cast<std::streamoff>(at));
        if (!f.read(reinterpret_cast<char*>(head), 8)) break;
        uint64_t size = uint64_t{head[0]} << 24 | head[1] << 16 | head[2] << 8 | head[3];
        if (size == 1) {
            if (!f.read(reinterpret_cast<char*>(head + 8), 8)) break;
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | head[i];
        }
        if (size < 8 || at + size > end) break;
        const bool moof = std::memcmp(head + 4, "moof", 4) == 0, mdat = std::memcmp(head + 4, "mdat", 4) == 0;
        at += size;
        if (moof) in_fragment = true;
        if (mdat) in_fragment = false;
        if (!in_fragment) keep = at;
    }
    f.close();
    if (keep > 0 && keep < end) std::filesystem::resize_file(path, keep, ec);
}

// How far a file cut short plays: the end of its last video packet that reads back whole,
// in seconds, or a negative number when it does not open at all.
double playable_seconds(const std::filesystem::path& path) {
    // A file cut short ends in the middle of a packet; that is what is being measured.
    const int level = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, path.string().c_str(), nullptr, nullptr) < 0) {
        av_log_set_level(level);
        return -1;
    }
    double end = -1;
    if (avformat_find_stream_info(in, nullptr) >= 0) {
        AVPacket* pkt = av_packet_alloc();
        while (pkt && av_read_frame(in, pkt) >= 0) {
            const AVStream* st = in->streams[pkt->stream_index];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(pkt->flags & AV_PKT_FLAG_CORRUPT) &&
                pkt->pts != AV_NOPTS_VALUE) {
                const int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
                end = std::max(end, static_cast<double>(pkt->pts - start + pkt->duration) * av_q2d(st->time_base));
            }
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&in);
    av_log_set_level(level);
    return end;
}

// Workers for automatic settings: one per core, but no more than keep the encoders within
// about 300 MB. A worker holds, per output pixel, some 24 bytes for a lossless .mkv and 16
// for a .mp4 (its encoder, its converted picture, the pictures of its segment and of those
// queued for it): 46 and 31 MB at 1600x1200. So a recording at 1600x1200 runs six
// (.mkv) or nine (.mp4) segments at once and stays under 600 MB; from 4K on one runs at a
// time (an encoder alone is 550 MB at 7680x4320).
int automatic_workers(int width, int height, VideoFormat format) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int64_t per_pixel = format == VideoFormat::Mkv ? 24 : 16;
    const int64_t per_worker = per_pixel * std::max<int64_t>(1, static_cast<int64_t>(width) * height);
    const int by_memory = static_cast<int>(std::clamp<int64_t>(int64_t{300} * 1024 * 1024 / per_worker, 1, 64));
    return std::min(cores, by_memory);
}

// Coded pictures that may wait, in all, for the segments before theirs: beyond this a
// worker waits until the file's next segment is written (whose own pictures go into the
// file as they are coded, so it never waits), and no further segment is handed out.
constexpr int64_t kHeldPacketBytes = 160 << 20;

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
    std::vector<uint8_t> headers;  // the video stream's, which every segment must repeat
    int64_t last_source = -1;  // the last retrace period the dispatcher saw
    int workers = 1;

    // Encoded segments waiting for the ones before them, by `seq`; `next` is the next to
    // go into the file, and `writing` says a worker is writing segments there now.
    std::mutex order;
    std::condition_variable written;
    std::map<int64_t, std::vector<AVPacket*>> done;
    int64_t next = 0;
    bool writing = false;
    int64_t held = 0;  // bytes of coded pictures waiting, in `done` or with their workers

    ~Impl() {
        for (auto& [seq, packets] : done)
            for (AVPacket*& p : packets) av_packet_free(&p);
        av_packet_free(&apkt);
        av_frame_free(&aframe);
        for (AVCodecParameters*& p : stream_par) avcodec_parameters_free(&p);
        avcodec_free_context(&aenc);
        if (fmt) {
            if (fmt->pb && !(fmt->oformat->flags & AVFMT_NOFILE)) avio_closep(&fmt->pb);
            avformat_free_context(fmt);
        }
    }

    H264Encoder::Settings encoder_settings() const {
        return {settings.format, settings.width, settings.height, settings.fps, segment_frames(settings.fps)};
    }

    // .mp4: what every packet was sent with, in order, to write the whole file again at
    // the end (a few dozen bytes a packet), and the streams as they were set up.
    struct Sent {
        int stream;
        int flags;
        int64_t pts, dts, duration;  // in the time base the packet came with
    };
    std::vector<Sent> sent;
    AVCodecParameters* stream_par[2] = {nullptr, nullptr};
    AVRational stream_time_base[2] = {{1, 1}, {1, 1}};  // as the packets come
    AVRational stream_asked[2] = {{1, 1}, {1, 1}};      // as the streams were set up

    int write(AVPacket* pkt, AVRational time_base, AVStream* st) {
        std::lock_guard lock(mux);
        if (settings.format == VideoFormat::Mp4 && st->index < 2) {
            sent.push_back({st->index, pkt->flags, pkt->pts, pkt->dts, pkt->duration});
            stream_time_base[st->index] = time_base;
        }
        av_packet_rescale_ts(pkt, time_base, st->time_base);
        pkt->stream_index = st->index;
        return av_interleaved_write_frame(fmt, pkt);
    }

    // The fragmented .mp4 written while recording, written again beside it as one whole
    // movie with its index in front, from the same packets with the same timestamps, and
    // put in its place. 0, or the failing call's code with `what` saying which step.
    int write_whole(std::string& what);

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

// The sound's queue holds about a minute of the show (a retrace period's samples each): the
// AAC encoder runs at about 65 times real time, and with a short queue it held the machine
// back at the start, before every video worker had a segment.
VideoWriter::VideoWriter() : queue_(24), segments_(1), sound_(4096) {}

VideoWriter::~VideoWriter() {
    std::string ignored;
    finish(ignored);
}

// Adds `chapters` to a muxer's context, in nanoseconds: false when out of memory.
static bool add_chapters(AVFormatContext* fmt, const std::vector<Chapter>& chapters) {
    for (size_t i = 0; i < chapters.size(); ++i) {
        const Chapter& c = chapters[i];
        AVChapter* ch = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!ch) return false;
        ch->id = static_cast<int64_t>(i) + 1;
        ch->time_base = {1, 1'000'000'000};
        ch->start = c.start_ns;
        ch->end = c.end_ns;
        av_dict_set(&ch->metadata, "title", c.name.c_str(), 0);
        AVChapter** grown = static_cast<AVChapter**>(av_realloc_array(fmt->chapters, fmt->nb_chapters + 1, sizeof *grown));
        if (!grown) {
            av_dict_free(&ch->metadata);
            av_free(ch);
            return false;
        }
        fmt->chapters = grown;
        fmt->chapters[fmt->nb_chapters++] = ch;
    }
    return true;
}

bool VideoWriter::open(const VideoSettings& s, std::string& error) {
    av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics are not the show's output
    // Every segment opens and closes an encoder of its own, and its pictures' blocks of
    // megabytes are freed on one thread while the coded pictures come and go on others.
    // With the allocator's sliding threshold those blocks end up in the threads' heaps,
    // which then grow in pieces that are never given back (a whole-show .mkv reached twice
    // its live memory); mapped on their own, they go back to the system when freed.
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    impl_ = std::make_unique<Impl>();
    Impl& m = *impl_;
    m.settings = s;
    m.workers = s.workers > 0 ? s.workers : automatic_workers(s.width, s.height, s.format);
    const bool mp4 = s.format == VideoFormat::Mp4;
    auto bad = [&](const std::string& what, int code = 0) {
        error = s.path.string() + ": " + what + (code ? " (" + av_message(code) + ")" : "");
        impl_.reset();
        return false;
    };

    int r = avformat_alloc_output_context2(&m.fmt, nullptr, mp4 ? "mp4" : "matroska", s.path.string().c_str());
    if (r < 0 || !m.fmt) return bad("cannot set up the container", r);
    // Matroska otherwise writes random identifiers and the date: the same show must give
    // the same file every run.
    if (!mp4) m.fmt->flags |= AVFMT_FLAG_BITEXACT;

    // Picture: an encoder opened once here says whether the settings work and gives the
    // stream its headers, which every segment's encoder repeats exactly.
    {
        std::string why;
        H264Encoder probe;
        if (!probe.open(m.encoder_settings(), why)) return bad(why);
        m.headers = probe.headers();
        m.vst = avformat_new_stream(m.fmt, nullptr);
        if (!m.vst) return bad("cannot add the video stream");
        AVCodecParameters* par = m.vst->codecpar;
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = AV_CODEC_ID_H264;
        par->width = s.width;
        par->height = s.height;
        par->sample_aspect_ratio = {1, 1};
        par->field_order = AV_FIELD_PROGRESSIVE;
        par->profile = probe.profile();
        par->level = probe.level();
        par->video_delay = 0;  // no B-frames: every picture is coded in the order shown
        if (mp4) {
            par->format = AV_PIX_FMT_YUV420P;
            par->color_range = AVCOL_RANGE_MPEG;
            par->color_space = AVCOL_SPC_BT709;
            par->color_primaries = AVCOL_PRI_BT709;
            par->color_trc = AVCOL_TRC_BT709;
        } else {
            par->format = AV_PIX_FMT_GBRP;
            par->color_range = AVCOL_RANGE_JPEG;
            par->color_space = AVCOL_SPC_RGB;
            par->color_primaries = AVCOL_PRI_BT709;
            par->color_trc = AVCOL_TRC_IEC61966_2_1;
        }
        par->extradata = static_cast<uint8_t*>(av_mallocz(m.headers.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata) return bad("out of memory");
        std::memcpy(par->extradata, m.headers.data(), m.headers.size());
        par->extradata_size = static_cast<int>(m.headers.size());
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
        r = avio_open(&m.fmt->pb, s.path.string().c_str(), AVIO_FLAG_WRITE);
        if (r < 0) return bad("cannot create the file", r);
    }
    // The chapters, in nanoseconds: the .mkv writes them with its header; the .mp4 its
    // chapter track when it is written whole at the end (write_whole), since the fragments
    // written while recording have no place for one.
    if (!mp4 && !add_chapters(m.fmt, s.chapters)) return bad("out of memory");

    // .mp4: written as a fragmented movie while recording, a fragment every segment, so
    // that a recording cut off at any moment still plays up to its last whole fragment;
    // finish() then writes it once more as a normal movie (write_whole).
    if (mp4) {
        AVStream* const streams[2] = {m.vst, m.ast};
        for (int i = 0; i < 2; ++i) {
            m.stream_par[i] = avcodec_parameters_alloc();
            if (!m.stream_par[i] || avcodec_parameters_copy(m.stream_par[i], streams[i]->codecpar) < 0)
                return bad("out of memory");
            m.stream_asked[i] = streams[i]->time_base;
        }
    }
    AVDictionary* mux = nullptr;
    if (mp4) av_dict_set(&mux, "movflags", "+frag_keyframe+empty_moov+delay_moov+default_base_moof", 0);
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
    {
        std::lock_guard lock(error_mutex_);
        if (error_.empty()) error_ = impl_->settings.path.string() + ": " + message;
        failed_.store(true);
    }
    // Whoever waits for room or for a turn stops waiting. Never called under `order`.
    { std::lock_guard lock(impl_->order); }
    impl_->written.notify_all();
}

// Gathers the output frames into segments and hands each whole segment to the workers.
// A segment is only references to the scanned pictures; at most two more than there are
// workers are under way (being encoded, or encoded and waiting for the ones before them),
// and none is handed out while the coded pictures waiting are over their bound: so the
// memory has a bound whatever the show's length, and the machine waits for the encoders
// when they fall behind.
void VideoWriter::dispatch() {
    Impl& m = *impl_;
    const int length = segment_frames(m.settings.fps);
    Segment segment;
    SharedFrame last;  // the last picture, for the held last screen
    auto hand_on = [&] {
        if (segment.frames.empty()) return;
        {
            std::unique_lock lock(m.order);
            m.written.wait(lock, [&] {
                return (segment.seq - m.next < m.workers + 2 && m.held <= kHeldPacketBytes) || failed();
            });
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
// packets into the file once every segment before it is there. The worker of the file's
// next segment writes its pictures into the file as they are coded; the others keep
// theirs until their turn, and wait while too much is kept.
void VideoWriter::encode_segments() {
    Impl& m = *impl_;
    const bool mp4 = m.settings.format == VideoFormat::Mp4;
    PictureScaler scaler(m.settings.width, m.settings.height);
    // The converted picture: x264 copies it in as it is sent, and the marks come from the
    // scanned pictures, so one is enough.
    PlanarPicture picture;
    picture.allocate(m.settings.width, m.settings.height, !mp4);
    std::vector<uint8_t> unchanged;
    const std::vector<uint8_t> all_unchanged(
        static_cast<size_t>((m.settings.width + 15) / 16) * ((m.settings.height + 15) / 16), 1);
    std::vector<AVPacket*> packets;
    int64_t kept = 0;  // bytes of `packets` counted in m.held
    auto write_out = [&](std::vector<AVPacket*>& list) {
        for (AVPacket*& p : list) {
            if (!failed()) {
                const int64_t pts = p->pts;
                const int r = m.write(p, AVRational{1, m.settings.fps}, m.vst);
                if (r < 0) fail(write_failure(r, static_cast<double>(pts) / m.settings.fps));
            }
            av_packet_free(&p);
        }
        list.clear();
    };
    // The packets coded so far of segment `seq`: into the file when it is the next one,
    // else kept, waiting while what all workers keep is over the bound.
    auto deliver = [&](int64_t seq) {
        std::unique_lock lock(m.order);
        for (;;) {
            if (seq == m.next && !m.writing) {
                m.writing = true;
                m.held -= kept;
                kept = 0;
                lock.unlock();
                write_out(packets);
                lock.lock();
                m.writing = false;
                m.written.notify_all();
                return;
            }
            int64_t bytes = 0;
            for (const AVPacket* p : packets) bytes += p->size;
            m.held += bytes - kept;
            kept = bytes;
            if (m.held <= kHeldPacketBytes || failed()) return;
            m.written.wait(lock);
        }
    };
    while (auto segment = segments_.pop()) {
        if (!failed()) {
            std::string why;
            H264Encoder enc;
            if (!enc.open(m.encoder_settings(), why)) fail(why);
            // Every segment must carry the headers the file's stream announces.
            else if (enc.headers() != m.headers)
                fail("the video encoder's headers differ between segments");
            const FrameCopy* shown = nullptr;  // the picture now in `picture`
            int r = 0;
            for (auto& [k, frame] : segment->frames) {
                if (failed()) break;
                const FrameCopy& p = *frame;
                // A picture like the one before (the show holds still a lot) is not converted
                // again, and every macroblock of it is unchanged.
                const bool same = shown && (&p == shown || (p.width == shown->width && p.height == shown->height &&
                                                            p.pixels == shown->pixels && p.palette == shown->palette));
                const std::vector<uint8_t>* marks = nullptr;
                if (same) {
                    marks = &all_unchanged;
                } else {
                    if (mp4)
                        scaler.to_yuv420(p.width, p.height, p.pixels.data(), p.palette.data(), picture.row(0, 0),
                                         picture.stride[0], picture.row(1, 0), picture.stride[1], picture.row(2, 0), picture.stride[2]);
                    else
                        scaler.to_gbr(p.width, p.height, p.pixels.data(), p.palette.data(), picture.row(0, 0),
                                      picture.stride[0], picture.row(1, 0), picture.stride[1], picture.row(2, 0), picture.stride[2]);
                    if (shown && shown->width == p.width && shown->height == p.height) {
                        scaler.unchanged_macroblocks(p.width, p.height, p.pixels.data(), p.palette.data(),
                                                     shown->pixels.data(), shown->palette.data(), unchanged);
                        marks = &unchanged;
                    }
                    shown = &p;
                }
                r = enc.encode(picture, marks, k, packets);
                if (r < 0) break;
                frames_encoded_.fetch_add(1);
                if (!packets.empty()) deliver(segment->seq);
            }
            // The segment's delayed pictures.
            if (r >= 0 && !failed()) r = enc.flush(packets);
            if (r < 0) fail("video encoding failed (" + av_message(r) + ")");
            if (!packets.empty()) deliver(segment->seq);
        }
        segment->frames.clear();  // the pictures go back to the machine's pool

        // Into the order; then, unless another worker is at it, every segment that is
        // next into the file.
        std::unique_lock lock(m.order);
        m.done.emplace(segment->seq, std::move(packets));
        packets.clear();
        kept = 0;  // still counted in m.held, now as the done segment's
        while (!m.writing && !m.done.empty() && m.done.begin()->first == m.next) {
            std::vector<AVPacket*> ready = std::move(m.done.begin()->second);
            m.done.erase(m.done.begin());
            int64_t bytes = 0;
            for (const AVPacket* p : ready) bytes += p->size;
            m.writing = true;
            lock.unlock();
            write_out(ready);
            lock.lock();
            m.held -= bytes;
            m.writing = false;
            ++m.next;
            m.written.notify_all();
        }
    }
}

void VideoWriter::encode_audio() {
    Impl& m = *impl_;
    const int frame_size = m.aframe->nb_samples;
    while (auto samples = sound_.pop()) {
        if (failed()) continue;
        m.pending.insert(m.pending.end(), samples->begin(), samples->end());
        while (!failed() && static_cast<int>(m.pending.size() / 2) >= frame_size) {
            const int r = m.encode_audio(frame_size);
            if (r < 0) fail(write_failure(r, static_cast<double>(m.audio_pts) / m.settings.sample_rate));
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
        if (const int r = m.encode_audio(frame_size); r < 0)
            fail(write_failure(r, static_cast<double>(m.audio_pts) / m.settings.sample_rate));
    if (failed()) return;
    // The rest of the sound (a short last frame), then the encoder's delayed output.
    int r = 0;
    if (!m.pending.empty()) r = m.encode_audio(static_cast<int>(m.pending.size() / 2));
    if (r >= 0) r = avcodec_send_frame(m.aenc, nullptr);
    if (r >= 0) r = m.drain_audio();
    if (r < 0) fail(write_failure(r, static_cast<double>(m.audio_pts) / m.settings.sample_rate));
}

int VideoWriter::Impl::write_whole(std::string& what) {
    const std::filesystem::path& path = settings.path;
    const std::filesystem::path part = path.string() + ".part";
    AVFormatContext* in = nullptr;
    AVFormatContext* out = nullptr;
    AVPacket* pkt = av_packet_alloc();
    // The packets of each stream, in the order they were sent.
    std::vector<size_t> order[2];
    for (size_t i = 0; i < sent.size(); ++i) order[sent[i].stream].push_back(i);
    size_t taken[2] = {0, 0};
    auto step = [&](const char* name, int r) {
        if (r < 0) what = name;
        return r;
    };
    int r = pkt ? 0 : step("out of memory", AVERROR(ENOMEM));
    if (r >= 0) r = step("cannot read the recording back", avformat_open_input(&in, path.string().c_str(), nullptr, nullptr));
    if (r >= 0) r = step("cannot set up the whole movie", avformat_alloc_output_context2(&out, nullptr, "mp4", part.string().c_str()));
    for (int i = 0; r >= 0 && i < 2; ++i) {
        AVStream* st = avformat_new_stream(out, nullptr);
        if (!st) r = step("cannot set up the whole movie", AVERROR(ENOMEM));
        else r = step("cannot set up the whole movie", avcodec_parameters_copy(st->codecpar, stream_par[i]));
        if (st) st->time_base = stream_asked[i];
        if (st && i == 0) st->avg_frame_rate = st->r_frame_rate = {settings.fps, 1};
    }
    if (r >= 0 && !add_chapters(out, settings.chapters)) r = step("out of memory", AVERROR(ENOMEM));
    if (r >= 0) r = step("cannot create the whole movie", avio_open(&out->pb, part.string().c_str(), AVIO_FLAG_WRITE));
    if (r >= 0) {
        AVDictionary* mux = nullptr;
        av_dict_set(&mux, "movflags", "+faststart", 0);
        out->max_interleave_delta = 0;
        r = step("cannot write the whole movie's header", avformat_write_header(out, &mux));
        av_dict_free(&mux);
    }
    while (r >= 0) {
        const int got = av_read_frame(in, pkt);
        if (got == AVERROR_EOF) break;
        r = step("cannot read the recording back", got);
        if (r < 0) break;
        const int s = pkt->stream_index;
        if (s < 0 || s > 1 || taken[s] >= order[s].size()) {
            r = step("the recording holds other packets than were written", AVERROR_INVALIDDATA);
            break;
        }
        const Sent& w = sent[order[s][taken[s]++]];
        if (s == 0) {
            // Back to the start codes the encoder gave: each NAL unit's 4-byte length
            // becomes 00 00 00 01 (the movie keeps lengths, and turns them back).
            r = step("out of memory", av_packet_make_writable(pkt));
            for (int at = 0; r >= 0 && at + 4 <= pkt->size;) {
                const uint8_t* p = pkt->data + at;
                const int64_t n = int64_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
                std::memcpy(pkt->data + at, "\0\0\0\1", 4);
                at += 4 + static_cast<int>(std::min<int64_t>(n, pkt->size));
            }
        }
        pkt->pts = w.pts;
        pkt->dts = w.dts;
        pkt->duration = w.duration;
        pkt->flags = w.flags;
        pkt->pos = -1;
        av_packet_rescale_ts(pkt, stream_time_base[s], out->streams[s]->time_base);
        if (r >= 0) r = step("cannot write the whole movie", av_interleaved_write_frame(out, pkt));
        av_packet_unref(pkt);
    }
    if (r >= 0 && (taken[0] != order[0].size() || taken[1] != order[1].size()))
        r = step("the recording holds fewer packets than were written", AVERROR_INVALIDDATA);
    if (r >= 0) r = step("cannot finish the whole movie", av_write_trailer(out));
    if (out && out->pb) {
        const int closed = avio_closep(&out->pb);
        if (r >= 0) r = step("cannot finish the whole movie", closed);
    }
    avformat_free_context(out);
    avformat_close_input(&in);
    av_packet_free(&pkt);
    std::error_code ec;
    if (r >= 0) {
        std::filesystem::rename(part, path, ec);
        if (ec) r = step("cannot put the whole movie in place", AVERROR(ec.value()));
    }
    if (r < 0) std::filesystem::remove(part, ec);
    return r;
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
        if (r < 0) fail(write_failure(r, static_cast<double>(impl_->last_source + 1) / kFramesPerSecond));
    }
    if (!failed() && impl_->settings.format == VideoFormat::Mp4) {
        if (impl_->fmt->pb) avio_closep(&impl_->fmt->pb);
        std::string what;
        const int r = impl_->write_whole(what);
        if (r < 0) {
            const bool full = disk_full(r) || r == AVERROR(EFBIG);
            fail((full ? std::string("disk full when writing it as a normal movie") : what + " (" + av_message(r) + ")") +
                 "; it stays a fragmented movie");
        }
    }
    const bool header_written = impl_->header_written;
    const bool mp4_file = impl_->settings.format == VideoFormat::Mp4;
    const std::filesystem::path path = impl_->settings.path;
    impl_.reset();
    if (failed()) {
        std::lock_guard lock(error_mutex_);
        error = error_;
        // What the file cut short still holds.
        if (header_written) {
            if (mp4_file) cut_to_whole_fragments(path);
            const double plays = playable_seconds(path);
            char buf[64];
            std::snprintf(buf, sizeof buf, "; the file plays up to %.1f s", std::max(plays, 0.0));
            error += plays > 0 ? buf : "; the file does not play";
        }
        return false;
    }
    return true;
}

}  // namespace zox::capture
