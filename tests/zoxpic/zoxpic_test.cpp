// The picture tool: its decoder against the show's loader and ImageMagick, encode round
// trips, info, and bad input on the command line.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "pictures/pcxload2.h"
#include "support/machine_fixture.h"
#include "tests/pictures/picture_files.h"
#include "tools/common/zoxfile.h"
#include "tools/zoxpic/png_io.h"
#include "tools/zoxpic/zoxpic.h"

namespace {

using pictures_test::picture_file;
using pictures_test::TempDir;
using pictures_test::words;

const std::string zoxpic_bin = std::string(ZOX_BUILD_DIR) + "/zoxpic";

struct ToolRun {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs zoxpic with `args` (already quoted) in `dir`.
ToolRun zoxpic(const TempDir& dir, const std::string& args) {
    const std::string cmd = "cd '" + dir.path().string() + "' && '" + zoxpic_bin + "' " + args +
                            " >zoxpic.out 2>zoxpic.err";
    const int rc = std::system(cmd.c_str());
    ToolRun r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
    r.out = slurp(dir.path() / "zoxpic.out");
    r.err = slurp(dir.path() / "zoxpic.err");
    return r;
}

bool have_convert() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

// A picture with runs across row ends, single pixels above C0h and every value 0..255.
zoxfile::Picture test_picture(int w, int h) {
    zoxfile::Picture p;
    p.width = w;
    p.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.pixels.push_back(static_cast<uint8_t>(x < w / 2 ? y * 9 : (x * 5 + y * 3)));
    for (int i = 0; i < 768; ++i) p.palette.push_back(static_cast<uint8_t>(i * 11 + i / 3));
    return p;
}

// ---- the tool decodes as the loader does -----------------------------------------------------

struct SameCase {
    const char* name;
    std::vector<uint8_t> file;
    zoxpic::Window window;
};

void PrintTo(const SameCase& c, std::ostream* os) { *os << c.name; }

class DecodeLikeTheLoader : public ::testing::TestWithParam<SameCase> {};

TEST_P(DecodeLikeTheLoader, SameBufferAndPalette) {
    const SameCase& c = GetParam();
    TempDir dir;
    dir.write("PIC.ZOX", c.file);
    std::vector<uint8_t> buffer(65536, 0), palette(768, 0);
    zox::MachineConfig config;
    config.current_dir = dir.path();
    const auto o = zox::testing::run_offline(
        [&] {
            load_pcx("PIC.ZOX", buffer.data(), palette.data(), c.window.x_start, c.window.y_start,
                     c.window.x_end, c.window.y_end);
        },
        config);
    ASSERT_EQ(o.result.status, 0);
    const zoxpic::Decoded d = zoxpic::decode(c.file, c.window);
    EXPECT_EQ(d.buffer, buffer);
    EXPECT_EQ(std::vector<uint8_t>(d.palette6.begin(), d.palette6.end()), palette);
}

std::vector<uint8_t> encoded(const zoxfile::Picture& p) { return zoxfile::encode_file(p); }

std::vector<uint8_t> cut(std::vector<uint8_t> v, size_t n) {
    v.resize(n);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeLikeTheLoader,
    ::testing::Values(SameCase{"Whole", encoded(test_picture(37, 23)), {0, 0, 37, 22}},
                      SameCase{"NarrowStride", encoded(test_picture(37, 23)), {3, 2, 20, 30}},
                      SameCase{"WrappingOffsets", encoded(test_picture(320, 240)), {0, 0, 320, 400}},
                      SameCase{"CutShort", cut(encoded(test_picture(37, 23)), 200), {0, 0, 37, 22}},
                      SameCase{"Xmin", picture_file(5, 1, 9, 3, {1, 2, 3, 0xC9, 0xD0, 4}), {0, 0, 10, 3}},
                      SameCase{"RunawayRow", cut(picture_file(0, 0, 0xFFFF, 10, {1, 2}), 10), {0, 0, 320, 200}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- encode and decode round trips ----------------------------------------------------------

TEST(ZoxpicRoundTrip, IndexedPngKeepsIndicesAndPalette) {
    TempDir dir;
    const zoxfile::Picture p = test_picture(37, 23);
    zoxpic::write_indexed_png(dir.path() / "in.png", p.width, p.height, p.pixels.data(), p.palette.data());
    ASSERT_EQ(zoxpic(dir, "encode in.png out.zox").status, 0);
    ASSERT_EQ(zoxpic(dir, "decode out.zox back.png").status, 0);
    const zoxpic::PngImage back = zoxpic::read_png(dir.path() / "back.png", 1 << 20);
    ASSERT_TRUE(back.indexed);
    EXPECT_EQ(back.width, 37);
    EXPECT_EQ(back.height, 23);
    EXPECT_EQ(back.indices, p.pixels);
    for (int i = 0; i < 768; ++i) {
        ASSERT_EQ(back.palette[i], zoxpic::scale_6_to_8(static_cast<uint8_t>(p.palette[i] >> 2))) << i;
    }
    // The file holds the PNG's own 8-bit palette behind the 0Ch separator.
    const auto file = zoxpic::read_file((dir.path() / "out.zox").string());
    ASSERT_GE(file.size(), 769u);
    EXPECT_EQ(file[file.size() - 769], 0x0C);
    EXPECT_EQ(std::vector<uint8_t>(file.end() - 768, file.end()), p.palette);

    // A decoded picture encodes to a file that decodes to the same PNG.
    ASSERT_EQ(zoxpic(dir, "encode back.png again.zox").status, 0);
    ASSERT_EQ(zoxpic(dir, "decode again.zox again.png").status, 0);
    const zoxpic::PngImage again = zoxpic::read_png(dir.path() / "again.png", 1 << 20);
    EXPECT_EQ(again.indices, back.indices);
    EXPECT_EQ(again.palette, back.palette);
}

void write_rgb_png(const std::filesystem::path& path, int w, int h, const std::vector<uint8_t>& rgb) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(w);
    img.height = static_cast<png_uint_32>(h);
    img.format = PNG_FORMAT_RGB;
    ASSERT_NE(png_image_write_to_file(&img, path.c_str(), 0, rgb.data(), 0, nullptr), 0);
}

TEST(ZoxpicEncode, TrueColourIsQuantisedIntoTheColourRange) {
    TempDir dir;
    const int w = 96, h = 64;
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rgb.insert(rgb.end(), {uint8_t(x * 255 / (w - 1)), uint8_t(y * 4), uint8_t(128)});
    write_rgb_png(dir.path() / "rgb.png", w, h, rgb);
    ASSERT_EQ(zoxpic(dir, "encode --colors 141-172 rgb.png out.zox").status, 0);
    const zoxpic::Decoded d = zoxpic::decode(zoxpic::read_file((dir.path() / "out.zox").string()),
                                             zoxpic::Window{0, 0, uint16_t(w), uint16_t(h - 1)});
    const zoxfile::Picture p = zoxpic::window_picture(d);
    for (int i = 0; i < w * h; ++i) {
        ASSERT_GE(p.pixels[i], 141);
        ASSERT_LE(p.pixels[i], 172);
    }
    // 32 colours for a two-way gradient: each pixel is off, but the dithered 8 x 8 blocks keep
    // the picture's colours on average.
    double error = 0;
    for (int by = 0; by < h; by += 8) {
        for (int bx = 0; bx < w; bx += 8) {
            for (int c = 0; c < 3; ++c) {
                int ours = 0, theirs = 0;
                for (int y = by; y < by + 8; ++y) {
                    for (int x = bx; x < bx + 8; ++x) {
                        ours += p.palette[3 * p.pixels[y * w + x] + c];
                        theirs += rgb[3 * (y * w + x) + c];
                    }
                }
                error += std::abs(ours - theirs) / 64.0;
            }
        }
    }
    EXPECT_LT(error / ((w / 8) * (h / 8) * 3), 4.0);
    for (int k = 0; k < 256; ++k) {
        if (k >= 141 && k <= 172) continue;
        EXPECT_EQ(p.palette[3 * k] | p.palette[3 * k + 1] | p.palette[3 * k + 2], 0) << "entry " << k;
    }
}

TEST(ZoxpicEncode, IndexedPngOutsideTheRangeIsRequantised) {
    TempDir dir;
    const zoxfile::Picture p = test_picture(40, 30);
    zoxpic::write_indexed_png(dir.path() / "in.png", p.width, p.height, p.pixels.data(), p.palette.data());
    ASSERT_EQ(zoxpic(dir, "encode --colors 1-32 in.png out.zox").status, 0);
    const zoxpic::Decoded d = zoxpic::decode(zoxpic::read_file((dir.path() / "out.zox").string()),
                                             zoxpic::Window{0, 0, 40, 29});
    for (int i = 0; i < 40 * 30; ++i) {
        ASSERT_GE(d.buffer[i], 1);
        ASSERT_LE(d.buffer[i], 32);
    }
}

TEST(ZoxFile, RefusesSidesTheLoadersCannotEnd) {
    // A width of 65,536 would be xmax FFFFh, a row that never ends; 65,535 is the widest.
    for (const auto& [w, h, ok] : {std::tuple{65536, 1, false}, std::tuple{1, 65536, false},
                                   std::tuple{65535, 1, true}, std::tuple{1, 65535, true}}) {
        zoxfile::Picture p;
        p.width = w;
        p.height = h;
        p.pixels.assign(static_cast<size_t>(w) * h, 0);
        p.palette.assign(768, 0);
        if (ok) {
            const auto file = zoxfile::encode_file(p);
            const zoxpic::Header hd = zoxpic::read_header(file);
            EXPECT_EQ(hd.xmax, w - 1);
            EXPECT_EQ(hd.ymax, h - 1);
        } else {
            EXPECT_THROW(zoxfile::encode_file(p), std::invalid_argument) << w << " x " << h;
        }
    }
}

// ---- against an independent PCX decoder -------------------------------------------------------

TEST(ZoxpicDecode, MatchesImageMagickOnARealPcx) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempDir dir;
    // Noise with flat bands, so that the PCX code has long runs and values above C0h.
    ASSERT_EQ(std::system(("cd '" + dir.path().string() +
                           "' && convert -seed 4 -size 37x23 plasma:fractal -fill '#3060a0' -draw "
                           "'rectangle 0,8 36,12' -colors 200 pcx:x.pcx && convert x.pcx -depth 8 rgb:x.rgb")
                              .c_str()),
              0);
    const auto pcx = zoxpic::read_file((dir.path() / "x.pcx").string());
    ASSERT_GT(pcx.size(), 128u + 769u);
    ASSERT_EQ(pcx[pcx.size() - 769], 0x0C);
    std::vector<uint8_t> zox(pcx.begin() + 4, pcx.begin() + 12);
    zox.insert(zox.end(), pcx.begin() + 128, pcx.end());
    dir.write("X.ZOX", zox);
    ASSERT_EQ(zoxpic(dir, "decode X.ZOX x.png").status, 0);

    const zoxpic::PngImage ours = zoxpic::read_png(dir.path() / "x.png", 1 << 20);
    ASSERT_EQ(ours.width, 37);
    ASSERT_EQ(ours.height, 23);
    const auto rgb = zoxpic::read_file((dir.path() / "x.rgb").string());
    ASSERT_EQ(rgb.size(), 37u * 23u * 3u);
    const uint8_t* pal8 = pcx.data() + pcx.size() - 768;
    for (int i = 0; i < 37 * 23; ++i) {
        const int k = ours.indices[i];
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(pal8[3 * k + c], rgb[3 * i + c]) << "pixel " << i % 37 << "," << i / 37;
        }
    }
    // The file's own info agrees that it is a clean picture.
    const ToolRun info = zoxpic(dir, "info X.ZOX");
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("decodes    cleanly"), std::string::npos) << info.out;
}

// ---- info and bad input ------------------------------------------------------------------------

TEST(ZoxpicInfo, DescribesCleanAndDamagedFiles) {
    TempDir dir;
    dir.write("GOOD.ZOX", encoded(test_picture(37, 23)));
    dir.write("CUT.ZOX", cut(encoded(test_picture(37, 23)), 100));
    dir.write("ENDLESS.ZOX", picture_file(0, 0, 0xFFFF, 3, {1, 2, 3}));
    const ToolRun good = zoxpic(dir, "info GOOD.ZOX");
    EXPECT_EQ(good.status, 0);
    EXPECT_NE(good.out.find("xmin 0, ymin 0, xmax 36, ymax 22"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("37 columns x 23 rows, 851 pixels"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("decodes    cleanly"), std::string::npos) << good.out;
    const ToolRun damaged = zoxpic(dir, "info CUT.ZOX");
    EXPECT_EQ(damaged.status, 0);
    EXPECT_NE(damaged.out.find("not cleanly"), std::string::npos) << damaged.out;
    EXPECT_NE(damaged.out.find("past the end of the file"), std::string::npos) << damaged.out;
    const ToolRun endless = zoxpic(dir, "info ENDLESS.ZOX");
    EXPECT_EQ(endless.status, 0);
    EXPECT_NE(endless.out.find("never finishes a row"), std::string::npos) << endless.out;
    EXPECT_NE(endless.out.find("stopped at the limit"), std::string::npos) << endless.out;
}

struct BadCase {
    const char* name;
    const char* args;
    int status;
    const char* message;  // a part of the one-line error
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class ZoxpicBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(ZoxpicBadInput, ClearMessageAndStatus) {
    const BadCase& c = GetParam();
    TempDir dir;
    dir.write("SHORT.ZOX", {0, 0, 5});
    dir.write("GOOD.ZOX", encoded(test_picture(37, 23)));
    dir.write("BIG.ZOX", encoded(test_picture(320, 240)));
    dir.write("ENDLESS.ZOX", picture_file(0, 0, 0xFFFF, 3, {1}));
    dir.write("notpng.png", {'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0, 0});
    const ToolRun r = zoxpic(dir, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.rfind("zoxpic: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZoxpicBadInput,
    ::testing::Values(
        BadCase{"NoCommand", "", 2, "no command"}, BadCase{"UnknownCommand", "shrink GOOD.ZOX", 2, "unknown command"},
        BadCase{"MissingFile", "decode NONE.ZOX out.png", 1, "cannot open NONE.ZOX"},
        BadCase{"ShortFile", "info SHORT.ZOX", 1, "fewer than its 8-byte header"},
        BadCase{"ShortFileDecode", "decode SHORT.ZOX out.png", 1, "fewer than its 8-byte header"},
        BadCase{"WindowSyntax", "decode --window 1,2,3 GOOD.ZOX out.png", 2, "X0,Y0,X1,Y1"},
        BadCase{"WindowNumber", "decode --window 0,0,70000,9 GOOD.ZOX out.png", 2, "above 65535"},
        BadCase{"EmptyWindow", "decode --window 9,0,9,9 GOOD.ZOX out.png", 1, "no rows"},
        BadCase{"TooBigForTheBuffer", "decode BIG.ZOX out.png", 1, "buffer holds 65536"},
        BadCase{"EndlessRow", "decode ENDLESS.ZOX out.png", 1, "never finishes a row"},
        BadCase{"NotAPng", "encode notpng.png out.zox", 1, "not a PNG"},
        BadCase{"ColourRange", "encode --colors 40-20 x.png out.zox", 2, "FIRST is above LAST"},
        BadCase{"ExtraArgument", "info GOOD.ZOX more", 2, "info takes IN.ZOX"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Zoxpic, HelpExplainsTheCommands) {
    TempDir dir;
    const ToolRun r = zoxpic(dir, "--help");
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"decode", "encode", "info", "--window", "--colors"}) {
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
}

}  // namespace
