// One segment's H.264 encoder, on libx264 itself rather than through libavcodec: the
// encoder is told which macroblocks are the same as in the picture before, and in this
// show most of them are (the show holds still a lot, and its scenes move on a still
// backdrop). x264 codes such a macroblock as a skip without analysing it, exactly where
// the picture it copies from was coded at least as finely.
//
// The encoder runs on one thread, codes one closed group of pictures (a key frame, then
// P-frames, each predicted from the picture just before it: that is what lets x264 trust
// the "same as before" marks) and is deterministic: the same pictures give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontends/capture/options.h"

extern "C" {
struct AVPacket;
}

namespace zox::capture {

// Three planes of one picture: Y, Cb, Cr at 4:2:0 (.mp4), or G, B, R at full size (.mkv).
struct PlanarPicture {
    int width = 0, height = 0;
    bool full_chroma = false;  // 4:4:4: all planes width x height; else 4:2:0
    std::vector<uint8_t> plane[3];
    int stride[3] = {0, 0, 0};

    void allocate(int w, int h, bool full);
    int plane_width(int p) const { return p == 0 || full_chroma ? width : width / 2; }
    int plane_height(int p) const { return p == 0 || full_chroma ? height : height / 2; }
    uint8_t* row(int p, int y) { return plane[p].data() + static_cast<size_t>(y) * stride[p]; }
    const uint8_t* row(int p, int y) const { return plane[p].data() + static_cast<size_t>(y) * stride[p]; }
};

class H264Encoder {
public:
    struct Settings {
        VideoFormat format = VideoFormat::Mp4;
        int width = 0, height = 0, fps = 70;
        int gop = 140;  // pictures in the group: the one key frame, then P-frames
    };

    H264Encoder() = default;
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    // False with `error` set when x264 refuses the settings.
    bool open(const Settings& settings, std::string& error);
    // The sequence headers (SPS and PPS, Annex B), for the stream's extradata; every
    // encoder opened with the same settings gives the same bytes.
    std::vector<uint8_t> headers() const { return headers_; }
    // Codes one picture shown at `pts` (in frames); `unchanged` (one byte per macroblock,
    // or null) marks macroblocks equal to the picture sent before. Packets ready go to
    // `out`, in Annex B with their timestamps in frames. Negative on failure.
    int encode(const PlanarPicture& picture, const std::vector<uint8_t>* unchanged, int64_t pts,
               std::vector<AVPacket*>& out);
    // The pictures the encoder still holds.
    int flush(std::vector<AVPacket*>& out);

    // The H.264 profile and level the headers give, for the stream's parameters.
    int profile() const { return profile_; }
    int level() const { return level_; }

private:
    struct X264;
    X264* x_ = nullptr;
    std::vector<uint8_t> headers_;
    int profile_ = 0, level_ = 0;
};

}  // namespace zox::capture
