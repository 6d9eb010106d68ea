// Recording the show to a video file with its sound: the pictures coded by x264, the sound
// and the file by FFmpeg's libraries.
//
// Picture. Each scanned frame is scaled by nearest neighbour to the output size, every
// output pixel showing the source pixel under its centre, as in the live window
// (nearest_source). The default 1600x1200 makes every VGA pixel of the 320x200 modes a 5x6
// block, exactly 4:3; the 720x400 text screen fills the same frame, its columns 2 or 3
// pixels wide and its rows 3 high.
//
//  - .mp4: H.264 (x264, High profile, P-frames only) in yuv420p, BT.709 limited range,
//    tagged as such, with AAC sound: the combination every player and browser plays. The
//    RGB to YUV conversion is our own, done per DAC colour and never through a resampling
//    filter, so the brightness picture is exact: every 5x6 block carries exactly its VGA pixel's luma.
//    The colour planes hold one sample per 2x2 output pixels. A 6-pixel-high block is three
//    chroma rows, so no chroma sample ever spans two VGA rows. A 5-pixel-wide block is
//    odd, so at every other column edge one chroma sample covers the last output column of
//    one VGA pixel and the first of the next; that sample gets the mean of the two colours.
//    Colour can therefore bleed by at most one output pixel (a fifth of a VGA pixel) at
//    half the vertical edges, and never further: no sample mixes pixels that do not touch
//    it. The only exact alternative, 10x12 blocks, would make the default 3200x2400.
//    While recording the .mp4 is a fragmented movie (a fragment every segment), so that
//    a recording cut off at any moment plays up to its last whole fragment; finish()
//    writes it once more as a normal movie with its index in front.
//  - .mkv: lossless H.264 (x264, QP 0, 4:4:4) in 8-bit RGB, bit-exact, with FLAC sound,
//    also bit-exact. At 1600x1200 it is the fastest lossless coder FFmpeg offers here (FFV1
//    takes 2.5 to 3 times as long, Ut Video a third longer at five to eight times the
//    size); players built on FFmpeg (mpv, VLC, ffplay) play it.
//
// Time. The video runs at 70 frames per second, the VGA's refresh: every scanned frame is
// one video frame, its timestamp the retrace period it was scanned in. The sound is every
// sample the machine delivered, starting at sample 0 with video frame 0, so the two stay
// sample-exact in step. With --fps 60 each output frame k shows the frame that was on the
// screen at time k/60: source frame floor(7k/6). That keeps six frames of every seven and
// leaves out the seventh (source frames 6, 13, 20, ...), an exact 7:6 pattern; the sound is
// untouched.
//
// A show that ends by itself leaves its last screen (the credits) up, as a monitor did
// after the program returned: the video holds it for two more seconds, in silence.
//
// Chapters. The scenes are the file's own chapter marks, which desktop players show on
// their timeline: Matroska's chapters in .mkv, a chapter track and a Nero chapter list in
// .mp4, each named after its scene.
//
// Segments. The video is cut into segments of two seconds (140 frames at 70 per second),
// each one closed group of pictures that starts with a key frame. Every segment gets an
// encoder of its own, on one thread, and the segments are encoded side by side by one
// worker per core, as many as the memory allows; the muxer takes their packets in segment
// order, the next segment's as they are coded.
// An encoder that runs on one thread is deterministic and sees only its own segment, so
// the file's bytes do not depend on the number of workers or on timing: the same show
// gives the same file on every machine. The sound is encoded on a thread of its own.
// The machine waits only when the workers fall behind.
//
// Unchanged macroblocks. Each picture but a segment's first is compared with the one
// before it, source pixel by source pixel under every 16x16 macroblock of the output, and
// the encoder (h264.h) is told which macroblocks show the same colours as before:
// it codes them as copies without analysing them. In the whole show 86 % of the
// macroblocks are such copies (a picture that repeats the one before is all copies), and
// a recording takes about a fifth less processor time than when x264 searched every
// macroblock itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frontends/common/chapters.h"
#include "frontends/common/frame_copy.h"
#include "frontends/capture/options.h"
#include "frontends/common/bounded_queue.h"


namespace zox::capture {

struct VideoSettings {
    std::filesystem::path path;
    VideoFormat format = VideoFormat::Mp4;
    int width = 1600;
    int height = 1200;
    int fps = 70;
    int sample_rate = 44100;
    // Segments encoded at once; 0: one per core, fewer as the memory needs. The
    // file is the same whatever the number.
    int workers = 0;
    // The container's chapter marks, on the video's clock (0 is its first frame).
    std::vector<Chapter> chapters;
};

// Output frames per segment: one group of pictures, two seconds.
constexpr int segment_frames(int fps) { return 2 * fps; }

// The output frame that shows source frame `source` (0-based, at 70 per second), or
// nothing when the frame rate conversion leaves it out.
std::optional<int64_t> output_frame_for(int64_t source, int fps);

// Nearest-neighbour scaling of palette-index pictures into the encoder's pixel formats.
class PictureScaler {
public:
    PictureScaler(int out_width, int out_height) : out_w_(out_width), out_h_(out_height) {}

    // yuv420p planes of out_w x out_h (chroma (out_w/2) x (out_h/2)), with line sizes.
    void to_yuv420(int src_w, int src_h, const uint8_t* pixels, const uint8_t* palette_rgb, uint8_t* y_plane,
                   int y_stride, uint8_t* u_plane, int u_stride, uint8_t* v_plane, int v_stride);
    // G, B and R planes of out_w x out_h, with line sizes.
    void to_gbr(int src_w, int src_h, const uint8_t* pixels, const uint8_t* palette_rgb, uint8_t* g_plane,
                int g_stride, uint8_t* b_plane, int b_stride, uint8_t* r_plane, int r_stride);

    // One byte per 16x16 macroblock of the output, row by row: 1 where every output pixel
    // of the macroblock has the same colour in picture `now` as in picture `before` (both
    // src_w x src_h palette pictures), else 0. Found from the source pixels under each
    // macroblock, so it never calls a macroblock unchanged whose converted pixels differ,
    // in any of the pixel formats above.
    void unchanged_macroblocks(int src_w, int src_h, const uint8_t* now_pixels, const uint8_t* now_palette,
                               const uint8_t* before_pixels, const uint8_t* before_palette,
                               std::vector<uint8_t>& out);

    // BT.709 limited range YCbCr of an 8-bit RGB colour.
    static void rgb_to_ycbcr(uint8_t r, uint8_t g, uint8_t b, uint8_t& y, uint8_t& cb, uint8_t& cr);

private:
    void prepare(int src_w, int src_h);
    // One output row from one row of source values, by the column runs.
    void expand_row(const uint8_t* line, uint8_t* row) const;
    int out_w_, out_h_;
    int src_w_ = 0, src_h_ = 0;
    std::vector<int> xmap_, ymap_;  // output column / row -> source column / row
    struct Run {
        int source, first, count;  // source column, its first output column, how many
    };
    std::vector<Run> runs_;
    std::vector<uint8_t> line_y_;
    std::vector<uint16_t> line_u_, line_v_;
    std::vector<uint8_t> changed_rows_, changed_columns_, changed_under_row_;
};

class VideoWriter {
public:
    VideoWriter();
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    bool open(const VideoSettings& settings, std::string& error);
    // `source` is the frame's retrace period (0 for the first at power-on).
    void submit_frame(int64_t source, SharedFrame picture);
    void submit_audio(const int16_t* samples, int count);
    // Shows the last submitted picture for `frames` more retrace periods.
    void hold_last(int frames);
    // Drains the queue, flushes the encoders and finishes the file.
    bool finish(std::string& error);
    bool failed() const { return failed_.load(); }

    int64_t frames_encoded() const { return frames_encoded_.load(); }

private:
    // A picture scanned at retrace period `source`, or (without a picture) the last one
    // held for `hold` more periods.
    struct Job {
        int64_t source = 0;
        SharedFrame picture;
        int hold = 0;
    };
    // The pictures of one segment, with their output frame numbers; `seq` counts the
    // segments from 0 in the file's order.
    struct Segment {
        int64_t seq = 0;
        std::vector<std::pair<int64_t, SharedFrame>> frames;
    };
    struct Impl;

    void dispatch();
    void encode_segments();
    void encode_audio();
    void fail(const std::string& message);

    std::unique_ptr<Impl> impl_;
    BoundedQueue<Job> queue_;
    BoundedQueue<Segment> segments_;
    BoundedQueue<std::vector<int16_t>> sound_;
    std::thread dispatcher_, audio_encoder_;
    std::vector<std::thread> workers_;
    // The last output frame, for the sound's end: written by the dispatcher, read by the
    // audio encoder once the dispatcher has ended.
    int64_t last_output_ = -1;
    std::atomic<bool> failed_{false};
    std::atomic<int64_t> frames_encoded_{0};
    std::mutex error_mutex_;
    std::string error_;
    bool open_ = false;
};

}  // namespace zox::capture
