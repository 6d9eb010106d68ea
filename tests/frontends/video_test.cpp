// Recording to video: the picture conversion, the 60 fps pattern, and short recordings
// read back through libavformat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "frontends/capture_run.h"
#include "platform/dos.h"
#include "frontends/capture_video.h"
#include "programs.h"
#include "support/machine_fixture.h"
#include "test_files.h"

namespace zox::frontends_testing {
namespace {

using capture::PictureScaler;

TEST(VideoRate, SixtyKeepsSixFramesOfEverySeven) {
    for (int64_t n = 0; n < 300; ++n) EXPECT_EQ(capture::output_frame_for(n, 70), n);
    std::vector<int64_t> outputs, left_out;
    for (int64_t n = 0; n < 140; ++n) {
        if (auto k = capture::output_frame_for(n, 60)) {
            outputs.push_back(*k);
        } else {
            left_out.push_back(n);
        }
    }
    ASSERT_EQ(outputs.size(), 120u);
    for (size_t k = 0; k < outputs.size(); ++k) EXPECT_EQ(outputs[k], static_cast<int64_t>(k));  // no gaps, no repeats
    const std::vector<int64_t> expected = {6, 13, 20, 27, 34, 41, 48, 55, 62, 69, 76, 83, 90, 97, 104, 111, 118, 125, 132, 139};
    EXPECT_EQ(left_out, expected);
    // Each kept frame is the one on screen at the output frame's time k / 60.
    for (int64_t n = 0; n < 140; ++n) {
        if (auto k = capture::output_frame_for(n, 60)) {
            EXPECT_EQ(*k * 70 / 60, n);
        }
    }
}

// A 320x200 picture whose every pixel has its own colour index pattern, at 5x6 blocks.
TEST(VideoPicture, FiveBySixBlocksHaveExactLumaAndChromaOnlyMixedAtOddEdges) {
    std::vector<uint8_t> pixels(320 * 200), pal(768);
    for (int i = 0; i < 256; ++i) {
        pal[3 * i] = static_cast<uint8_t>(i * 37);
        pal[3 * i + 1] = static_cast<uint8_t>(i * 91);
        pal[3 * i + 2] = static_cast<uint8_t>(255 - i);
    }
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) pixels[y * 320 + x] = static_cast<uint8_t>(x * 7 + y * 3);
    PictureScaler scaler(1600, 1200);
    std::vector<uint8_t> Y(1600 * 1200), U(800 * 600), V(800 * 600);
    scaler.to_yuv420(320, 200, pixels.data(), pal.data(), Y.data(), 1600, U.data(), 800, V.data(), 800);

    auto ycc = [&](int x, int y, int c) {
        uint8_t v[3];
        const uint8_t i = pixels[y * 320 + x];
        PictureScaler::rgb_to_ycbcr(pal[3 * i], pal[3 * i + 1], pal[3 * i + 2], v[0], v[1], v[2]);
        return static_cast<int>(v[c]);
    };
    int luma_wrong = 0, chroma_wrong = 0;
    for (int oy = 0; oy < 1200; ++oy)
        for (int ox = 0; ox < 1600; ++ox) luma_wrong += Y[oy * 1600 + ox] != ycc(ox / 5, oy / 6, 0);
    for (int cy = 0; cy < 600; ++cy)
        for (int cx = 0; cx < 800; ++cx) {
            // Output columns 2cx and 2cx+1 lie in VGA columns (2cx)/5 and (2cx+1)/5; rows in one VGA row.
            const int a = 2 * cx / 5, b = (2 * cx + 1) / 5, row = 2 * cy / 6;
            for (int c = 1; c <= 2; ++c) {
                const int want = a == b ? ycc(a, row, c) : (2 * ycc(a, row, c) + 2 * ycc(b, row, c) + 2) >> 2;
                chroma_wrong += (c == 1 ? U : V)[cy * 800 + cx] != want;
            }
        }
    EXPECT_EQ(luma_wrong, 0);
    EXPECT_EQ(chroma_wrong, 0);
}

TEST(VideoPicture, ColourConversionIsBt709LimitedRange) {
    struct Case { uint8_t r, g, b, y, cb, cr; };
    const Case cases[] = {{0, 0, 0, 16, 128, 128}, {255, 255, 255, 235, 128, 128}, {255, 0, 0, 63, 102, 240},
                          {0, 255, 0, 173, 42, 26}, {0, 0, 255, 32, 240, 118}, {128, 128, 128, 126, 128, 128}};
    for (const Case& c : cases) {
        uint8_t y, cb, cr;
        PictureScaler::rgb_to_ycbcr(c.r, c.g, c.b, y, cb, cr);
        EXPECT_EQ(y, c.y) << int{c.r} << "," << int{c.g} << "," << int{c.b};
        EXPECT_EQ(cb, c.cb) << int{c.r} << "," << int{c.g} << "," << int{c.b};
        EXPECT_EQ(cr, c.cr) << int{c.r} << "," << int{c.g} << "," << int{c.b};
    }
}

TEST(VideoPicture, TextModeFillsTheSameFrame) {
    std::vector<uint8_t> pixels(720 * 400), pal(768, 0);
    for (int i = 0; i < 256; ++i) pal[3 * i] = static_cast<uint8_t>(i);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 720; ++x) pixels[y * 720 + x] = static_cast<uint8_t>((x + y) & 255);
    PictureScaler scaler(1600, 1200);
    std::vector<uint8_t> out(1600 * 1200 * 3);
    scaler.to_bgr24(720, 400, pixels.data(), pal.data(), out.data(), 1600 * 3);
    // Every output pixel is a source pixel (no blending), every source column and row is used.
    std::vector<int> col_width(720, 0);
    for (int ox = 0; ox < 1600; ++ox) ++col_width[ox * 720 / 1600];
    for (int w : col_width) EXPECT_TRUE(w == 2 || w == 3);
    int wrong = 0;
    for (int oy = 0; oy < 1200; ++oy)
        for (int ox = 0; ox < 1600; ++ox) {
            const uint8_t* p = &out[(oy * 1600 + ox) * 3];
            wrong += p[2] != ((ox * 720 / 1600 + oy / 3) & 255) || p[1] != 0 || p[0] != 0;
        }
    EXPECT_EQ(wrong, 0);
}

struct Recording {
    testing::Outcome reference;
    VideoProbe probe;
    int status = -1;
};

Recording record(const std::string& name, std::function<void()> program, std::vector<std::string> extra,
                 int keep_pictures) {
    Recording r;
    r.reference = testing::run_offline(program, {}, true);
    TempDir dir;
    std::vector<std::string> args = {"--video", (dir / name).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto parsed = capture::parse_capture_args(args);
    EXPECT_EQ(parsed.kind, capture::ParseOutcome::Run) << parsed.error;
    capture::CaptureIo io;
    io.out = io.err = stderr;
    io.video_module_dirs = {ZOX_BUILD_DIR};
    r.status = capture::run_capture(parsed.options, program, io);
    r.probe = probe_video(dir / name, keep_pictures);
    return r;
}

TEST(VideoFile, Mp4IsH264AndAacAtSeventyFramesInStep) {
    const Recording r = record("show.mp4", [] { pattern_program(30); }, {}, 0);
    ASSERT_EQ(r.status, 0);
    const VideoProbe& p = r.probe;
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.video_codec, "h264");
    EXPECT_EQ(p.pixel_format, "yuv420p");
    EXPECT_EQ(p.audio_codec, "aac");
    EXPECT_EQ(p.width, 1600);
    EXPECT_EQ(p.height, 1200);
    EXPECT_DOUBLE_EQ(p.frame_rate, 70.0);
    EXPECT_EQ(p.sample_rate, 44100);
    EXPECT_EQ(p.channels, 2);
    // Every scanned frame, then the last screen held for two seconds.
    const int64_t frames = static_cast<int64_t>(r.reference.rec.frames.size()) + capture::kVideoHoldFrames;
    EXPECT_EQ(p.video_frames, frames);
    // The sound lasts as long as the pictures, within one frame; the decoder hands out
    // whole AAC blocks of 1024 samples, the container knows the exact length.
    EXPECT_NEAR(p.audio_end, p.video_end, 1.0 / 70) << p.audio_samples << " samples, video to " << p.video_end;
    EXPECT_NEAR(static_cast<double>(p.audio_samples) / 44100, p.video_end, 1024.0 / 44100);
    EXPECT_NEAR(p.video_end, (frames + 1) / 70.0, 0.5 / 70);
}

// Frame threads, a separate sound encoder and the muxer's ordering: none of it may make
// two recordings of the same show differ by a byte.
TEST(VideoFile, TheSameShowGivesTheSameBytesEveryRun) {
    for (const std::string name : {"same.mp4", "same.mkv"}) {
        std::vector<uint8_t> first;
        for (int run = 0; run < 2; ++run) {
            TempDir dir;
            const auto parsed = capture::parse_capture_args({"--video", (dir / name).string(), "--scale", "320x240"});
            ASSERT_EQ(parsed.kind, capture::ParseOutcome::Run) << parsed.error;
            capture::CaptureIo io;
            io.out = io.err = stderr;
            io.video_module_dirs = {ZOX_BUILD_DIR};
            ASSERT_EQ(capture::run_capture(parsed.options, [] { pattern_program(40); }, io), 0);
            const std::vector<uint8_t> bytes = read_bytes(dir / name);
            ASSERT_GT(bytes.size(), 1000u);
            if (run == 0) first = bytes;
            else EXPECT_TRUE(bytes == first) << name << ": " << bytes.size() << " and " << first.size() << " bytes";
        }
    }
}

TEST(VideoFile, MkvIsLosslessInPictureAndSound) {
    const Recording r = record("show.mkv", [] { pattern_program(12); }, {"--scale", "640x480"}, 3);
    ASSERT_EQ(r.status, 0);
    const VideoProbe& p = r.probe;
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.video_codec, "h264");
    EXPECT_EQ(p.decoded_format, "gbrp");  // RGB, not YUV
    EXPECT_EQ(p.audio_codec, "flac");
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 480);
    EXPECT_EQ(p.video_frames, static_cast<int64_t>(r.reference.rec.frames.size()) + capture::kVideoHoldFrames);
    // Bit-exact, every sample, then silence to the end of the held last screen.
    const auto& sound = r.reference.rec.audio;
    ASSERT_EQ(p.audio.size(), sound.size() + 2 * kSamplesPerFrame * (1 + capture::kVideoHoldFrames));
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), p.audio.begin()));
    EXPECT_TRUE(std::all_of(p.audio.begin() + static_cast<std::ptrdiff_t>(sound.size()), p.audio.end(), [](int16_t v) { return v == 0; }));
    // Each picture is its frame blown up by 2x2.4 nearest neighbour, exactly.
    ASSERT_EQ(p.pictures.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const auto& f = r.reference.rec.frames[i];
        int wrong = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const uint8_t* c = &f.palette[f.pixels[(y * 200 / 480) * 320 + x / 2] * 3];
                const uint8_t* o = &p.pictures[i][(y * 640 + x) * 3];
                wrong += o[0] != c[0] || o[1] != c[1] || o[2] != c[2];
            }
        EXPECT_EQ(wrong, 0) << "picture " << i;
    }
}

TEST(VideoFile, SixtyFramesASecondLeavesOutEverySeventh) {
    const Recording r = record("show60.mp4", [] { pattern_program(30); }, {"--fps", "60", "--scale", "320x240"}, 0);
    ASSERT_EQ(r.status, 0);
    const VideoProbe& p = r.probe;
    ASSERT_EQ(p.error, "");
    EXPECT_DOUBLE_EQ(p.frame_rate, 60.0);
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 240);
    int64_t kept = 0;
    const int64_t sources = static_cast<int64_t>(r.reference.rec.frames.size()) + capture::kVideoHoldFrames;
    for (int64_t n = 1; n <= sources; ++n) kept += capture::output_frame_for(n, 60).has_value();
    EXPECT_EQ(p.video_frames, kept);
    EXPECT_LT(kept, sources);
    EXPECT_NEAR(p.audio_end, p.video_end, 1.0 / 60)
        << p.video_frames << " pictures of " << r.reference.rec.frames.size() << " frames, " << p.audio_samples << " samples";
}

// At 60 frames a second each picture is the frame that was on screen at its time.
TEST(VideoFile, SixtyFramesShowTheFrameOnScreenAtTheirTime) {
    const Recording r = record("show60.mkv", [] { pattern_program(20); }, {"--fps", "60", "--scale", "32x20"}, 1000);
    ASSERT_EQ(r.status, 0);
    const auto& frames = r.reference.rec.frames;
    // Output frame k (the first is k = 1, at 1/60 s) shows frame number floor(7k / 6).
    size_t checked = 0;
    for (size_t i = 0; i < r.probe.pictures.size(); ++i) {
        const int64_t number = static_cast<int64_t>(i + 1) * 7 / 6;
        if (number > static_cast<int64_t>(frames.size())) break;  // the held last screen
        const auto& f = frames[static_cast<size_t>(number - 1)];
        ASSERT_EQ(f.number, number);
        int wrong = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 32; ++x) {
                const uint8_t* c = &f.palette[f.pixels[(y * 10) * 320 + x * 10] * 3];
                const uint8_t* o = &r.probe.pictures[i][(y * 32 + x) * 3];
                wrong += o[0] != c[0] || o[1] != c[1] || o[2] != c[2];
            }
        EXPECT_EQ(wrong, 0) << "output frame " << i + 1 << " (frame " << number << ")";
        ++checked;
    }
    EXPECT_GE(checked, frames.size() * 6 / 7 - 1);
}

// A program that draws once more and stops: the screen it left is the last frame, and the
// video holds it for two seconds.
TEST(VideoFile, EndsWithTheLastScreenHeld) {
    const Recording r = record("end.mkv", [] {
        pattern_program(3);
        fill_a000(0, 7, 320);  // the top row, in far less than a frame's time
    }, {"--scale", "32x20"}, 1000);
    ASSERT_EQ(r.status, 0);
    const size_t scanned = r.reference.rec.frames.size();
    ASSERT_EQ(r.probe.pictures.size(), scanned + capture::kVideoHoldFrames);
    const auto& last = r.reference.rec.frames.back();
    const uint8_t* colour = &last.palette[7 * 3];
    const auto& final_picture = r.probe.pictures[scanned - 1];
    int wrong = 0;
    for (size_t px = 0; px < 32; ++px)  // output row 0 is VGA row 0
        wrong += final_picture[3 * px] != colour[0] || final_picture[3 * px + 1] != colour[1] ||
                 final_picture[3 * px + 2] != colour[2];
    EXPECT_EQ(wrong, 0);
    EXPECT_NE(r.probe.pictures[scanned - 2], final_picture);
    for (size_t i = scanned; i < r.probe.pictures.size(); ++i) EXPECT_EQ(r.probe.pictures[i], final_picture) << i;
}

}  // namespace
}  // namespace zox::frontends_testing
