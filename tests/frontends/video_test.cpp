// Recording to video: the picture conversion, the 60 fps pattern, and short recordings
// read back through libavformat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "frontends/capture/run.h"
#include "platform/dos.h"
#include "frontends/capture/video/writer.h"
#include "frontends/live/scale.h"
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
    std::vector<uint8_t> g(1600 * 1200), b(1600 * 1200), r(1600 * 1200);
    scaler.to_gbr(720, 400, pixels.data(), pal.data(), g.data(), 1600, b.data(), 1600, r.data(), 1600);
    // Every output pixel is the source pixel under its centre (no blending), every source
    // column and row is used.
    auto source_column = [](int ox) { return static_cast<int>((ox + 0.5) * 720 / 1600); };
    std::vector<int> col_width(720, 0);
    for (int ox = 0; ox < 1600; ++ox) ++col_width[source_column(ox)];
    for (int w : col_width) EXPECT_TRUE(w == 2 || w == 3);
    int wrong = 0;
    for (int oy = 0; oy < 1200; ++oy)
        for (int ox = 0; ox < 1600; ++ox) {
            const size_t at = static_cast<size_t>(oy) * 1600 + ox;
            wrong += r[at] != ((source_column(ox) + oy / 3) & 255) || g[at] != 0 || b[at] != 0;
        }
    EXPECT_EQ(wrong, 0);
}

// The window and the recording show the same picture: the live window's scaler and the
// video's give every output pixel the same source pixel, at the video's sizes and the
// window's. The text screen's 720 columns are the case where sampling a pixel's left edge
// and its centre part ways; the mode 13h picture at whole and other factors beside it.
TEST(VideoPicture, WindowAndVideoScaleToTheSamePicture) {
    testing::Outcome text = testing::run_offline(text_program, {}, true);
    ASSERT_FALSE(text.rec.frames.empty());
    const testing::FrameRecord& screen = text.rec.frames.back();
    ASSERT_EQ(screen.width, 720);
    ASSERT_EQ(screen.height, 400);
    // A picture with a colour of its own in every column and row next to another.
    testing::FrameRecord dense;
    dense.width = 320;
    dense.height = 200;
    dense.pixels.resize(320 * 200);
    dense.palette.resize(768);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) dense.pixels[y * 320 + x] = static_cast<uint8_t>(x * 7 + y * 13);
    for (int i = 0; i < 768; ++i) dense.palette[i] = static_cast<uint8_t>(i * 11);
    struct Case {
        const testing::FrameRecord& picture;
        int out_w, out_h;
    };
    const Case cases[] = {
        {screen, 1600, 1200}, {screen, 1152, 864}, {screen, 640, 480}, {screen, 3840, 2880},
        {dense, 1600, 1200},  {dense, 1152, 864},  {dense, 640, 480},  {dense, 1024, 768},
    };
    for (const Case& c : cases) {
        const testing::FrameRecord& f = c.picture;
        const std::string where = std::to_string(f.width) + "x" + std::to_string(f.height) + " to " +
                                  std::to_string(c.out_w) + "x" + std::to_string(c.out_h);
        const size_t n = static_cast<size_t>(c.out_w) * c.out_h;
        PictureScaler video(c.out_w, c.out_h);
        std::vector<uint8_t> g(n), b(n), r(n);
        video.to_gbr(f.width, f.height, f.pixels.data(), f.palette.data(), g.data(), c.out_w, b.data(), c.out_w,
                     r.data(), c.out_w);
        uint32_t palette[256];
        for (int i = 0; i < 256; ++i)
            palette[i] = static_cast<uint32_t>(f.palette[3 * i]) << 16 | static_cast<uint32_t>(f.palette[3 * i + 1]) << 8 |
                         f.palette[3 * i + 2];
        std::vector<uint32_t> window(n);
        live::Scaler scaler;
        scaler.scale(f.pixels.data(), f.width, f.height, palette, window.data(), c.out_w, c.out_h, c.out_w,
                     {0, 0, c.out_w, c.out_h});
        size_t differ = 0, first = n;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t v = static_cast<uint32_t>(r[i]) << 16 | static_cast<uint32_t>(g[i]) << 8 | b[i];
            if (v != window[i]) {
                ++differ;
                first = std::min(first, i);
            }
        }
        EXPECT_EQ(differ, 0u) << where << ": first at " << first % c.out_w << "," << first / c.out_w;
    }
    // The screen is no blank: the window's scaler is compared on a picture with glyphs.
    EXPECT_GT(std::count_if(screen.pixels.begin(), screen.pixels.end(), [](uint8_t v) { return v != 0; }), 200);
}

// The encoder is told which macroblocks did not change, and codes them as copies of the
// picture before: a macroblock called unchanged whose pixels differ would show stale
// pixels. Checked against the converted planes themselves, in both pixel formats, at
// sizes that are and are not multiples of 16, for changed pixels, a changed palette
// entry (used and unused) and indices that change but show the same colour.
TEST(VideoPicture, UnchangedMacroblocksAreThoseWhoseConvertedPixelsAreEqual) {
    struct Picture {
        int w, h;
        std::vector<uint8_t> pixels, pal;
    };
    auto base = [](int w, int h) {
        Picture p{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h), std::vector<uint8_t>(768)};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p.pixels[y * w + x] = static_cast<uint8_t>((x / 7 + 3 * (y / 5)) % 200);
        for (int i = 0; i < 256; ++i) {
            p.pal[3 * i] = static_cast<uint8_t>(i * 37);
            p.pal[3 * i + 1] = static_cast<uint8_t>(i * 91);
            p.pal[3 * i + 2] = static_cast<uint8_t>(255 - i);
        }
        // Index 250 shows the same colour as index 0.
        std::copy_n(p.pal.begin(), 3, p.pal.begin() + 3 * 250);
        return p;
    };
    struct Change {
        const char* what;
        std::function<void(Picture&)> apply;
        bool seen;  // the picture shows a different colour somewhere (unless scaled down past it)
    };
    const std::vector<Change> changes = {
        {"nothing", [](Picture&) {}, false},
        {"one pixel", [](Picture& p) { p.pixels[(p.h / 2) * p.w + p.w / 3] ^= 1; }, true},
        {"last pixel", [](Picture& p) { p.pixels.back() ^= 1; }, true},
        {"a used palette entry", [](Picture& p) { p.pal[3 * 5 + 1] ^= 4; }, true},
        {"an unused palette entry", [](Picture& p) { p.pal[3 * 240] ^= 4; }, false},
        {"same colour, other index",
         [](Picture& p) {
             for (uint8_t& v : p.pixels)
                 if (v == 0) v = 250;
         },
         false},
    };
    struct Size {
        int src_w, src_h, out_w, out_h;
    };
    for (const Size sz : {Size{320, 200, 1600, 1200}, Size{320, 200, 72, 46}, Size{720, 400, 1600, 1200},
                          Size{320, 200, 320, 240}}) {
        for (const Change& c : changes) {
            const Picture before = base(sz.src_w, sz.src_h);
            Picture now = before;
            c.apply(now);
            PictureScaler scaler(sz.out_w, sz.out_h);
            std::vector<uint8_t> marks;
            scaler.unchanged_macroblocks(sz.src_w, sz.src_h, now.pixels.data(), now.pal.data(), before.pixels.data(),
                                         before.pal.data(), marks);
            const int mbw = (sz.out_w + 15) / 16, mbh = (sz.out_h + 15) / 16;
            ASSERT_EQ(marks.size(), static_cast<size_t>(mbw) * mbh);
            // The planes of both pictures in both formats: plane p's macroblock side is 16,
            // or 8 for 4:2:0 chroma.
            const int W = sz.out_w, H = sz.out_h;
            std::vector<uint8_t> planes[2][6];
            for (int k = 0; k < 2; ++k) {
                const Picture& pic = k ? now : before;
                auto* pl = planes[k];
                pl[0].resize(W * H), pl[1].resize(W * H / 4), pl[2].resize(W * H / 4);
                pl[3].resize(W * H), pl[4].resize(W * H), pl[5].resize(W * H);
                scaler.to_yuv420(sz.src_w, sz.src_h, pic.pixels.data(), pic.pal.data(), pl[0].data(), W, pl[1].data(),
                                 W / 2, pl[2].data(), W / 2);
                scaler.to_gbr(sz.src_w, sz.src_h, pic.pixels.data(), pic.pal.data(), pl[3].data(), W, pl[4].data(), W,
                              pl[5].data(), W);
            }
            int stale = 0, changed = 0;
            for (int my = 0; my < mbh; ++my)
                for (int mx = 0; mx < mbw; ++mx) {
                    bool equal = true;
                    for (int q = 0; q < 6; ++q) {
                        const int side = q == 1 || q == 2 ? 8 : 16, pw = q == 1 || q == 2 ? W / 2 : W,
                                  ph = q == 1 || q == 2 ? H / 2 : H;
                        for (int y = my * side; y < std::min((my + 1) * side, ph); ++y)
                            for (int x = mx * side; x < std::min((mx + 1) * side, pw); ++x)
                                equal = equal && planes[0][q][y * pw + x] == planes[1][q][y * pw + x];
                    }
                    const bool unchanged = marks[my * mbw + mx] != 0;
                    stale += unchanged && !equal;
                    changed += !unchanged;
                }
            const std::string where = std::string(c.what) + " at " + std::to_string(sz.src_w) + "x" +
                                      std::to_string(sz.src_h) + " to " + std::to_string(W) + "x" + std::to_string(H);
            EXPECT_EQ(stale, 0) << where;
            // Where no colour changed, nothing is coded again; one changed source pixel
            // touches at most the 2x2 macroblocks around it.
            if (!c.seen) {
                EXPECT_EQ(changed, 0) << where;
            } else if (std::string(c.what).find("pixel") != std::string::npos) {
                EXPECT_LE(changed, 4) << where;
            }
        }
    }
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
    // Each picture is its frame blown up by 2x2.4 nearest neighbour, exactly: every output
    // pixel the source pixel under its centre.
    ASSERT_EQ(p.pictures.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const auto& f = r.reference.rec.frames[i];
        int wrong = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const uint8_t* c = &f.palette[f.pixels[((2 * y + 1) * 200 / 960) * 320 + x / 2] * 3];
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
                const uint8_t* c = &f.palette[f.pixels[(y * 10 + 5) * 320 + x * 10 + 5] * 3];  // the block's centre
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
        fill_a000(0, 7, 320 * 10);  // the top ten rows, in far less than a frame's time
    }, {"--scale", "32x20"}, 1000);
    ASSERT_EQ(r.status, 0);
    const size_t scanned = r.reference.rec.frames.size();
    ASSERT_EQ(r.probe.pictures.size(), scanned + capture::kVideoHoldFrames);
    const auto& last = r.reference.rec.frames.back();
    const uint8_t* colour = &last.palette[7 * 3];
    const auto& final_picture = r.probe.pictures[scanned - 1];
    int wrong = 0;
    for (size_t px = 0; px < 32; ++px)  // output row 0 shows VGA row 5, the centre of rows 0-9
        wrong += final_picture[3 * px] != colour[0] || final_picture[3 * px + 1] != colour[1] ||
                 final_picture[3 * px + 2] != colour[2];
    EXPECT_EQ(wrong, 0);
    EXPECT_NE(r.probe.pictures[scanned - 2], final_picture);
    for (size_t i = scanned; i < r.probe.pictures.size(); ++i) EXPECT_EQ(r.probe.pictures[i], final_picture) << i;
}

// Written straight through the writer: picture `looks[i]` at retrace period i + 1, as in
// the show, each look a pattern of its own; a look that repeats the one before is handed
// on as the same shared picture (as the machine does) or, every third time, as an equal
// copy. Then the last picture is held for `hold` periods.
struct Written {
    std::vector<std::vector<uint8_t>> rgb;  // the expected output pictures at 32x20
    std::vector<int16_t> sound;
};

// Writer settings for a file `stem` plus the format's extension in `dir`.
capture::VideoSettings settings_for(const TempDir& dir, const std::string& stem, capture::VideoFormat format, int width,
                                    int height, int workers) {
    capture::VideoSettings s;
    s.path = dir / (stem + (format == capture::VideoFormat::Mp4 ? ".mp4" : ".mkv"));
    s.format = format;
    s.width = width;
    s.height = height;
    s.workers = workers;
    return s;
}

SharedFrame look_picture(int look) {
    auto f = std::make_shared<FrameCopy>();
    f->width = 320;
    f->height = 200;
    f->pixels.resize(320 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) f->pixels[y * 320 + x] = static_cast<uint8_t>(x / 10 + 7 * (y / 10) + 11 * look);
    for (int i = 0; i < 256; ++i) {
        f->palette[3 * i] = static_cast<uint8_t>(i * 5);
        f->palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
        f->palette[3 * i + 2] = static_cast<uint8_t>(i * 77);
    }
    return f;
}

Written write_looks(const capture::VideoSettings& settings, const std::vector<int>& looks, int hold) {
    Written w;
    capture::VideoWriter writer;
    std::string error;
    EXPECT_TRUE(writer.open(settings, error)) << error;
    SharedFrame shown;
    for (size_t i = 0; i < looks.size(); ++i) {
        if (!shown || looks[i] != looks[i - 1]) shown = look_picture(looks[i]);
        else if (i % 3 == 0) shown = look_picture(looks[i]);
        writer.submit_frame(static_cast<int64_t>(i) + 1, shown);
        std::vector<int16_t> period(2 * kSamplesPerFrame);
        for (size_t j = 0; j < period.size(); ++j) period[j] = static_cast<int16_t>((i * 1237 + j * 31) % 20000 - 10000);
        writer.submit_audio(period.data(), kSamplesPerFrame);
        w.sound.insert(w.sound.end(), period.begin(), period.end());
        std::vector<uint8_t> rgb(32 * 20 * 3);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 32; ++x)
                std::memcpy(&rgb[(y * 32 + x) * 3], &shown->palette[shown->pixels[y * 10 * 320 + x * 10] * 3], 3);
        w.rgb.push_back(std::move(rgb));
    }
    writer.hold_last(hold);
    for (int i = 0; i < hold; ++i) w.rgb.push_back(w.rgb.back());
    EXPECT_TRUE(writer.finish(error)) << error;
    return w;
}

// Looks that change every few periods, with still stretches across the segments' joins
// (every 140 output frames) and one starting right at a join.
std::vector<int> looks_over_segments(int count) {
    std::vector<int> looks;
    for (int i = 1; i <= count; ++i) {
        const bool still = (i >= 130 && i < 150) || (i >= 280 && i < 290) || (i >= 275 && i <= 281);
        looks.push_back(still ? looks.back() : i / 3);
    }
    return looks;
}

// The video is encoded in segments side by side: across their joins every picture must
// still be its period's, none lost, repeated or moved, and the sound must stay in step.
TEST(VideoSegments, JoinsKeepEveryPictureInPlaceAndTheSoundInStep) {
    TempDir dir;
    const capture::VideoSettings s = settings_for(dir, "joins", capture::VideoFormat::Mkv, 32, 20, 3);
    const std::vector<int> looks = looks_over_segments(430);
    const Written w = write_looks(s, looks, 25);
    const VideoProbe p = probe_video(s.path, 1000);
    ASSERT_EQ(p.error, "");
    ASSERT_EQ(p.pictures.size(), w.rgb.size());
    for (size_t i = 0; i < w.rgb.size(); ++i) EXPECT_EQ(p.pictures[i], w.rgb[i]) << "output frame " << i + 1;
    EXPECT_NEAR(p.video_end, (w.rgb.size() + 1) / 70.0, 0.5 / 70);
    // Every sample, then silence to the end of the last picture.
    ASSERT_EQ(p.audio.size(), 2 * kSamplesPerFrame * (w.rgb.size() + 1));
    EXPECT_TRUE(std::equal(w.sound.begin(), w.sound.end(), p.audio.begin()));
    EXPECT_TRUE(std::all_of(p.audio.begin() + static_cast<std::ptrdiff_t>(w.sound.size()), p.audio.end(),
                            [](int16_t v) { return v == 0; }));
}

// Most pictures of the show change in a few places only, and only the macroblocks that
// changed are coded again; the rest are copies of the picture before. A sprite moves over
// a still backdrop, with a stop where the same picture comes again as an equal copy, one
// colour of the table cycles, and the sprite jumps back to where it was two pictures
// before: each picture must come back whole, exactly in .mkv, and in .mp4 with the sprite
// where it is and nothing left where it was.
TEST(VideoSegments, PicturesThatChangeInPlacesComeBackWhole) {
    constexpr int kPictures = 170;  // across the first join
    auto sprite_x = [](int i) { return i == 60 ? 8 * 58 % 280 : i >= 40 && i < 45 ? 8 * 40 % 280 : 8 * i % 280; };
    auto picture = [&](int i) {
        auto f = std::make_shared<FrameCopy>();
        f->width = 320;
        f->height = 200;
        f->pixels.resize(320 * 200);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) f->pixels[y * 320 + x] = static_cast<uint8_t>(16 + (x / 40 + y / 40) % 4);
        const int sx = sprite_x(i);
        for (int y = 80; y < 120; ++y)
            for (int x = sx; x < sx + 40; ++x) f->pixels[y * 320 + x] = 255;
        for (int c = 0; c < 256; ++c) std::fill_n(f->palette.begin() + 3 * c, 3, static_cast<uint8_t>(c < 20 ? 40 : 0));
        std::fill_n(f->palette.begin() + 3 * 255, 3, uint8_t{250});
        // Colour 17 (a quarter of the backdrop) brightens by steps.
        std::fill_n(f->palette.begin() + 3 * 17, 3, static_cast<uint8_t>(40 + (i / 10) * 4));
        return f;
    };
    for (const auto format : {capture::VideoFormat::Mkv, capture::VideoFormat::Mp4}) {
        TempDir dir;
        const capture::VideoSettings s = settings_for(dir, "places", format, 320, 200, 2);
        capture::VideoWriter writer;
        std::string error;
        ASSERT_TRUE(writer.open(s, error)) << error;
        std::vector<SharedFrame> sent;
        for (int i = 0; i < kPictures; ++i) {
            const bool same = i > 40 && i < 45;  // the sprite stops: the same picture, then equal copies
            sent.push_back(same && i == 41 ? sent.back() : picture(i));
            writer.submit_frame(i + 1, sent.back());
            std::vector<int16_t> period(2 * kSamplesPerFrame, 0);
            writer.submit_audio(period.data(), kSamplesPerFrame);
        }
        ASSERT_TRUE(writer.finish(error)) << error;
        const VideoProbe p = probe_video(s.path, kPictures);
        ASSERT_EQ(p.error, "");
        ASSERT_EQ(p.pictures.size(), static_cast<size_t>(kPictures));
        for (int i = 0; i < kPictures; ++i) {
            const FrameCopy& f = *sent[i];
            const std::vector<uint8_t>& got = p.pictures[i];
            if (format == capture::VideoFormat::Mkv) {
                int wrong = 0;
                for (int at = 0; at < 320 * 200; ++at)
                    wrong += std::memcmp(&got[3 * at], &f.palette[3 * f.pixels[at]], 3) != 0;
                EXPECT_EQ(wrong, 0) << "picture " << i;
            } else {
                // Every pixel of the sprite is bright, every pixel outside it dark.
                const int sx = sprite_x(i);
                int wrong = 0;
                for (int y = 60; y < 140; ++y)
                    for (int x = 0; x < 320; ++x) {
                        const bool inside = y >= 84 && y < 116 && x >= sx + 4 && x < sx + 36;
                        const bool outside = y < 76 || y >= 124 || x < sx - 4 || x >= sx + 44;
                        const int g = got[3 * (y * 320 + x) + 1];
                        wrong += (inside && g < 200) || (outside && g > 120);
                    }
                EXPECT_EQ(wrong, 0) << "picture " << i;
            }
        }
    }
}

// How many segments are encoded at once depends on the machine; the file must not.
TEST(VideoSegments, TheFileDoesNotDependOnTheNumberOfWorkers) {
    const std::vector<int> looks = looks_over_segments(300);
    for (const auto format : {capture::VideoFormat::Mp4, capture::VideoFormat::Mkv}) {
        std::vector<uint8_t> first;
        for (const int workers : {1, 4}) {
            TempDir dir;
            const capture::VideoSettings s = settings_for(dir, "w", format, 64, 40, workers);
            write_looks(s, looks, 10);
            const std::vector<uint8_t> bytes = read_bytes(s.path);
            ASSERT_GT(bytes.size(), 1000u);
            if (first.empty()) first = bytes;
            else EXPECT_TRUE(bytes == first) << s.path.filename() << ": " << bytes.size() << " and " << first.size() << " bytes";
        }
    }
}

}  // namespace
}  // namespace zox::frontends_testing
