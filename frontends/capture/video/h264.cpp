#include "frontends/capture/video/h264.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <x264.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zox::capture {

void PlanarPicture::allocate(int w, int h, bool full) {
    width = w;
    height = h;
    full_chroma = full;
    for (int p = 0; p < 3; ++p) {
        stride[p] = (plane_width(p) + 63) & ~63;
        plane[p].assign(static_cast<size_t>(stride[p]) * plane_height(p), 0);
    }
}

struct H264Encoder::X264 {
    x264_t* encoder = nullptr;
    x264_picture_t in{};
};

H264Encoder::~H264Encoder() {
    if (x_ && x_->encoder) x264_encoder_close(x_->encoder);
    delete x_;
}

bool H264Encoder::open(const Settings& s, std::string& error) {
    const bool mp4 = s.format == VideoFormat::Mp4;
    x264_param_t p;
    // Lossless files are big whatever the preset; the fastest one keeps the recording
    // ahead of real time by a wide margin.
    if (x264_param_default_preset(&p, mp4 ? "superfast" : "ultrafast", nullptr) < 0) {
        error = "x264 has no such preset";
        return false;
    }
    p.i_threads = 1;
    p.i_lookahead_threads = 1;
    p.b_sliced_threads = 0;
    p.b_deterministic = 1;
    p.i_log_level = X264_LOG_NONE;
    p.i_width = s.width;
    p.i_height = s.height;
    p.i_csp = mp4 ? X264_CSP_I420 : X264_CSP_I444;
    p.i_fps_num = static_cast<uint32_t>(s.fps);
    p.i_fps_den = 1;
    p.i_timebase_num = 1;
    p.i_timebase_den = static_cast<uint32_t>(s.fps);
    p.b_vfr_input = 0;
    p.vui.i_sar_width = 1;
    p.vui.i_sar_height = 1;
    // One closed group of pictures: a key frame, then P-frames only, each predicted from
    // the one picture before it, and no scene-cut search.
    p.i_keyint_max = s.gop;
    p.i_keyint_min = 1;
    p.i_scenecut_threshold = 0;
    p.i_bframe = 0;
    p.i_frame_reference = 1;
    p.analyse.b_mb_info = 1;
    p.analyse.b_mb_info_update = 0;
    // The stream's headers go once into the file's header.
    p.b_repeat_headers = 0;
    p.b_annexb = 1;
    if (mp4) {
        // Whole-pixel motion search alone (subme 0): every picture is VGA pixels blown up
        // into blocks, so whatever moves, moves by whole pixels, and the sub-pixel
        // refinement finds nothing.
        p.analyse.i_subpel_refine = 0;
        // No weighted prediction: x264 ignores the unchanged marks in a weighted picture.
        // Weights would help the fades a little; without them the show's file is about
        // 1 % larger.
        p.analyse.i_weighted_pred = X264_WEIGHTP_NONE;
        // No loop filter: the pictures are hard-edged blocks, whose edges it would soften,
        // and at the low quantisers CRF comes to here it seldom acts anyway, while working
        // out its strengths costs every macroblock its share. Without it the show's file
        // is as large and a little closer to the pictures.
        p.b_deblocking_filter = 0;
        // One quantiser all over the picture (no adaptive quantisation), at CRF 21.
        // Adaptive quantisation moves bits into flat areas, as the eye wants in camera
        // pictures; these pictures are flat colours and hard edges. Without it, at CRF 21,
        // the show's file is as large as it was with it at CRF 18 and B-frames (127 MB),
        // a little closer to the pictures, and x264 does about a tenth less work.
        p.rc.i_aq_mode = X264_AQ_NONE;
        p.rc.i_rc_method = X264_RC_CRF;
        p.rc.f_rf_constant = 21;
        p.vui.b_fullrange = 0;
        p.vui.i_colorprim = 1;  // BT.709
        p.vui.i_transfer = 1;
        p.vui.i_colmatrix = 1;
        if (x264_param_apply_profile(&p, "high") < 0) {
            error = "x264 cannot code the High profile";
            return false;
        }
    } else {
        // Lossless, straight in RGB: the planes are G, B, R, as the decoder gives them back.
        p.rc.i_rc_method = X264_RC_CQP;
        p.rc.i_qp_constant = 0;
        p.vui.b_fullrange = 1;
        p.vui.i_colorprim = 1;   // BT.709 primaries
        p.vui.i_transfer = 13;   // sRGB
        p.vui.i_colmatrix = 0;   // GBR
    }
    x_ = new X264;
    x_->encoder = x264_encoder_open(&p);
    if (!x_->encoder) {
        error = "cannot open the video encoder (x264 refuses " + std::to_string(s.width) + "x" +
                std::to_string(s.height) + ")";
        return false;
    }
    x264_nal_t* nals = nullptr;
    int count = 0;
    if (x264_encoder_headers(x_->encoder, &nals, &count) < 0) {
        error = "the video encoder gives no headers";
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (nals[i].i_type == NAL_SPS && nals[i].i_payload > 8) {
            // Start code (3 or 4 bytes), the NAL header, then profile_idc, constraints, level_idc.
            const uint8_t* sps = nals[i].p_payload;
            const int at = sps[2] == 1 ? 3 : 4;
            profile_ = sps[at + 1];
            level_ = sps[at + 3];
        }
        // The encoder's own note of its version and settings stays out of the file.
        if (nals[i].i_type == NAL_SEI) continue;
        headers_.insert(headers_.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
    }
    x264_picture_init(&x_->in);
    x_->in.img.i_csp = p.i_csp;
    x_->in.img.i_plane = 3;
    return true;
}

namespace {

// One coded picture, its NAL units back to back, into a packet of its own.
int take(const x264_nal_t* nals, int count, const x264_picture_t& coded, std::vector<AVPacket*>& out) {
    if (count <= 0) return 0;
    int size = 0;
    for (int i = 0; i < count; ++i) size += nals[i].i_payload;
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return AVERROR(ENOMEM);
    if (const int r = av_new_packet(pkt, size); r < 0) {
        av_packet_free(&pkt);
        return r;
    }
    uint8_t* at = pkt->data;
    for (int i = 0; i < count; ++i) {
        std::memcpy(at, nals[i].p_payload, static_cast<size_t>(nals[i].i_payload));
        at += nals[i].i_payload;
    }
    pkt->pts = coded.i_pts;
    // Each picture is decoded one period before it is shown. Nothing here needs the delay
    // (there are no B-frames), but the first picture is shown at period 1, not 0, and with
    // its decode time there too FFmpeg's MP4 reader cuts the track's last picture short to
    // a fraction of a millisecond (the empty edit before the track is rounded to one).
    pkt->dts = coded.i_dts - 1;
    pkt->duration = 1;
    if (coded.b_keyframe) pkt->flags |= AV_PKT_FLAG_KEY;
    out.push_back(pkt);
    return 0;
}

}  // namespace

int H264Encoder::encode(const PlanarPicture& picture, const std::vector<uint8_t>* unchanged, int64_t pts,
                        std::vector<AVPacket*>& out) {
    if (!x_ || !x_->encoder) return AVERROR(EINVAL);
    x264_picture_t& in = x_->in;
    for (int p = 0; p < 3; ++p) {
        in.img.plane[p] = const_cast<uint8_t*>(picture.plane[p].data());  // x264 only reads it
        in.img.i_stride[p] = picture.stride[p];
    }
    in.i_pts = pts;
    in.i_type = X264_TYPE_AUTO;
    in.prop.mb_info = nullptr;
    in.prop.mb_info_free = nullptr;
    if (unchanged && !unchanged->empty()) {
        // x264 keeps the marks until the picture is coded, and frees them then.
        auto* marks = static_cast<uint8_t*>(std::malloc(unchanged->size()));
        if (!marks) return AVERROR(ENOMEM);
        for (size_t i = 0; i < unchanged->size(); ++i) marks[i] = (*unchanged)[i] ? X264_MBINFO_CONSTANT : 0;
        in.prop.mb_info = marks;
        in.prop.mb_info_free = std::free;
    }
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t coded;
    if (x264_encoder_encode(x_->encoder, &nals, &count, &in, &coded) < 0) return AVERROR_EXTERNAL;
    return take(nals, count, coded, out);
}

int H264Encoder::flush(std::vector<AVPacket*>& out) {
    if (!x_ || !x_->encoder) return AVERROR(EINVAL);
    while (x264_encoder_delayed_frames(x_->encoder) > 0) {
        x264_nal_t* nals = nullptr;
        int count = 0;
        x264_picture_t coded;
        if (x264_encoder_encode(x_->encoder, &nals, &count, nullptr, &coded) < 0) return AVERROR_EXTERNAL;
        if (const int r = take(nals, count, coded, out); r < 0) return r;
    }
    return 0;
}

}  // namespace zox::capture
