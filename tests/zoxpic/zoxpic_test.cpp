// The picture tool: its decoder against the show's loader and ImageMagick, encode round
// trips, info, and bad input on the command line.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>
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
#include "tools/common/scene_files.h"
#include "tools/common/zoxfile.h"
#include "support/picture_files.h"
#include "tools/zoxpic/png_io.h"
#include "tools/zoxpic/zoxpic.h"

namespace {

using pictures_test::picture_file;
using pictures_test::TempDir;
using pictures_test::words;

// The built program itself, started through a shell, so that the tests see its exit status and
// both output streams. Tests of single functions call the tool's code in this process instead.
const std::string zoxpic_bin = std::string(ZOX_BUILD_DIR) + "/zoxpic";

// Status -1 stands until a run has finished; a real run gives 0 to 255.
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
    // The `cd` comes first, so the relative names in `args` and the two output files all lie in
    // the test's own directory. `args` goes in unquoted, which lets a case add shell syntax of its
    // own, such as `</dev/zero`.
    const std::string cmd = "cd '" + dir.path().string() + "' && '" + zoxpic_bin + "' " + args +
                            " >zoxpic.out 2>zoxpic.err";
    const int rc = std::system(cmd.c_str());
    ToolRun r;
    // An end by a signal becomes 128 plus its number, as shells report it: signal 11 gives 139. A
    // crash can therefore not pass for one of the expected statuses 0, 1 and 2.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
    r.out = slurp(dir.path() / "zoxpic.out");
    r.err = slurp(dir.path() / "zoxpic.err");
    return r;
}

// `command -v` succeeds when the shell finds the program, without starting it.
bool have_convert() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

// A picture with runs across row ends, single pixels above C0h and every value 0..255.
zoxfile::Picture test_picture(int w, int h) {
    zoxfile::Picture p;
    p.width = w;
    p.height = h;
    // The left half of a row holds one value, y * 9, which makes a run; the right half steps by 5,
    // so neighbours differ. At 37 x 23, columns 0 to 17 of row 22 are 198 (C6h). PCX reads a byte
    // from C0h up as a run count, so such a value needs a count in front of it even when it stands
    // alone.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.pixels.push_back(static_cast<uint8_t>(x < w / 2 ? y * 9 : (x * 5 + y * 3)));
    // The cast keeps the low byte, so the components wrap round: i = 24 gives 264 + 8 = 272,
    // stored as 16. Many of them are no multiples of 4, which makes the cut to six bits visible.
    for (int i = 0; i < 768; ++i) p.palette.push_back(static_cast<uint8_t>(i * 11 + i / 3));
    return p;
}

// ---- the tool decodes as the loader does -----------------------------------------------------

struct SameCase {
    const char* name;
    std::vector<uint8_t> file;
    // For a whole picture of 37 x 23 the window is {0, 0, 37, 22}: `x_end` is one past the last
    // column, but `y_end` is the last row itself.
    zoxpic::Window window;
};

// GoogleTest finds this overload through the type of its argument and prints the case's name; its
// fallback would be a dump of the struct's bytes.
void PrintTo(const SameCase& c, std::ostream* os) { *os << c.name; }

// Holds one input file and window for two decoders, the show's `load_pcx` and the tool's
// `zoxpic::decode`, which must agree byte for byte even on damaged files.
class DecodeLikeTheLoader : public ::testing::TestWithParam<SameCase> {};

TEST_P(DecodeLikeTheLoader, SameBufferAndPalette) {
    const SameCase& c = GetParam();
    TempDir dir;
    dir.write("PIC.ZOX", c.file);
    // The whole 64K buffer is compared, not just the picture. It starts as zeros, so the tool's
    // buffer must also be zero wherever the loader wrote nothing.
    std::vector<uint8_t> buffer(65536, 0), palette(768, 0);
    zox::MachineConfig config;
    config.current_dir = dir.path();
    // The loader opens its file through the machine, so it runs inside one whose current directory
    // is the temporary one. The lambda writes into the vectors above, which outlive the run.
    const auto o = zox::testing::run_offline(
        [&] {
            load_pcx("PIC.ZOX", buffer.data(), palette.data(), c.window.x_start, c.window.y_start,
                     c.window.x_end, c.window.y_end);
        },
        config);
    // Without a normal end the buffers would hold a half-done load, and comparing them would say
    // nothing about the decoder.
    ASSERT_EQ(o.result.status, 0);
    const zoxpic::Decoded d = zoxpic::decode(c.file, c.window);
    EXPECT_EQ(d.buffer, buffer);
    EXPECT_EQ(std::vector<uint8_t>(d.palette6.begin(), d.palette6.end()), palette);
}

std::vector<uint8_t> encoded(const zoxfile::Picture& p) { return zoxfile::encode_file(p); }

// Takes its vector by value, so the caller's file stays whole. The length must not exceed the
// file's, since `resize` would then add zeros instead of cutting.
std::vector<uint8_t> cut(std::vector<uint8_t> v, size_t n) {
    v.resize(n);
    return v;
}

// WrappingOffsets has 320 x 240 = 76,800 pixels, more than the 65,536 bytes of the buffer. In
// Xmin, the bytes C9h D0h are a run of nine pixels of D0h. RunawayRow keeps ten bytes, the 8-byte
// header and two more, under an xmax of FFFFh: here the two decoders must agree on how a row
// without an end stops at the end of the file.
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
    // The input is written by the library, not the program, so the program's `encode` and `decode`
    // are the steps under test.
    zoxpic::write_indexed_png(dir.path() / "in.png", p.width, p.height, p.pixels.data(), p.palette.data());
    ASSERT_EQ(zoxpic(dir, "encode in.png out.zox").status, 0);
    ASSERT_EQ(zoxpic(dir, "decode out.zox back.png").status, 0);
    const zoxpic::PngImage back = zoxpic::read_png(dir.path() / "back.png", 1 << 20);
    // `indices` is compared below, so the PNG must have come back as an indexed one and not as
    // true colour.
    ASSERT_TRUE(back.indexed);
    EXPECT_EQ(back.width, 37);
    EXPECT_EQ(back.height, 23);
    EXPECT_EQ(back.indices, p.pixels);
    for (int i = 0; i < 768; ++i) {
        // The palette does not return unchanged: decoding goes through the six bits of a VGA
        // component, so the low two bits are lost before the value is scaled up again. A component
        // of 17 becomes 4, the same as 16 would.
        ASSERT_EQ(back.palette[i], zoxpic::scale_6_to_8(static_cast<uint8_t>(p.palette[i] >> 2))) << i;
    }
    // The file holds the PNG's own 8-bit palette behind the 0Ch separator.
    const auto file = zoxpic::read_file((dir.path() / "out.zox").string());
    // Keeps the index and the iterators below in range; in a shorter file `size() - 769` would
    // wrap round to a huge number.
    ASSERT_GE(file.size(), 769u);
    EXPECT_EQ(file[file.size() - 769], 0x0C);
    EXPECT_EQ(std::vector<uint8_t>(file.end() - 768, file.end()), p.palette);

    // A decoded picture encodes to a file that decodes to the same PNG.
    ASSERT_EQ(zoxpic(dir, "encode back.png again.zox").status, 0);
    // The first trip cut the palette to six bits, and this one starts from those values scaled up.
    // Nothing more may be lost, so the palettes are now compared as they are, without a shift.
    ASSERT_EQ(zoxpic(dir, "decode again.zox again.png").status, 0);
    const zoxpic::PngImage again = zoxpic::read_png(dir.path() / "again.png", 1 << 20);
    EXPECT_EQ(again.indices, back.indices);
    EXPECT_EQ(again.palette, back.palette);
}

// Writes through libpng's simplified interface, which needs the version set and the rest of the
// struct zeroed. The row stride 0 means rows packed without gaps, and the null pointer that there
// is no colour map. The function returns nothing because `ASSERT_NE` contains a plain `return`.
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
    // Red rises with x and green with y, so all 96 x 64 = 6,144 pixels have different colours. The
    // range 141-172 has room for 32, so the encoder has to quantise and cannot copy the colours.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rgb.insert(rgb.end(), {uint8_t(x * 255 / (w - 1)), uint8_t(y * 4), uint8_t(128)});
    write_rgb_png(dir.path() / "rgb.png", w, h, rgb);
    ASSERT_EQ(zoxpic(dir, "encode --colors 141-172 rgb.png out.zox").status, 0);
    const zoxpic::Decoded d = zoxpic::decode(zoxpic::read_file((dir.path() / "out.zox").string()),
                                             zoxpic::Window{0, 0, uint16_t(w), uint16_t(h - 1)});
    const zoxfile::Picture p = zoxpic::window_picture(d);
    for (int i = 0; i < w * h; ++i) {
        // Both ends belong to the range, so 141 and 172 are themselves allowed.
        ASSERT_GE(p.pixels[i], 141);
        ASSERT_LE(p.pixels[i], 172);
    }
    // 32 colours for a two-way gradient: each pixel is off, but the dithered 8 x 8 blocks keep
    // the picture's colours on average.
    double error = 0;
    // Compares sums over blocks of 8 x 8 pixels, one component at a time, since dithering spreads
    // the error of one pixel over its neighbours.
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
                // Divided by the 64 pixels, the difference of the sums is the block's mean error:
                // sums 128 apart count as 2.0.
                error += std::abs(ours - theirs) / 64.0;
            }
        }
    }
    // The divisor is the number of block means added up, 12 x 8 blocks x 3 components = 288. On
    // average they may be off by less than 4 steps of 255.
    EXPECT_LT(error / ((w / 8) * (h / 8) * 3), 4.0);
    // Entries outside the range must stay black. The OR of the three components is 0 exactly when
    // all three are.
    for (int k = 0; k < 256; ++k) {
        if (k >= 141 && k <= 172) continue;
        EXPECT_EQ(p.palette[3 * k] | p.palette[3 * k + 1] | p.palette[3 * k + 2], 0) << "entry " << k;
    }
}

TEST(ZoxpicEncode, IndexedPngOutsideTheRangeIsRequantised) {
    TempDir dir;
    // Its indices cannot be kept under `--colors 1-32`: row 0 starts with index 0, and row 4 with
    // 36.
    const zoxfile::Picture p = test_picture(40, 30);
    zoxpic::write_indexed_png(dir.path() / "in.png", p.width, p.height, p.pixels.data(), p.palette.data());
    ASSERT_EQ(zoxpic(dir, "encode --colors 1-32 in.png out.zox").status, 0);
    const zoxpic::Decoded d = zoxpic::decode(zoxpic::read_file((dir.path() / "out.zox").string()),
                                             zoxpic::Window{0, 0, 40, 29});
    // The window is as wide as the picture, so the 1,200 pixels lie at the start of the buffer
    // without gaps between the rows.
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
        // Pixels and palette have the right sizes in all four cases, which leaves the side length
        // as the reason for a refusal.
        p.pixels.assign(static_cast<size_t>(w) * h, 0);
        p.palette.assign(768, 0);
        if (ok) {
            const auto file = zoxfile::encode_file(p);
            const zoxpic::Header hd = zoxpic::read_header(file);
            // The header holds the last column and row, not the size: a width of 65,535 is stored
            // as 65,534.
            EXPECT_EQ(hd.xmax, w - 1);
            EXPECT_EQ(hd.ymax, h - 1);
        } else {
            EXPECT_THROW(zoxfile::encode_file(p), std::invalid_argument) << w << " x " << h;
        }
    }
}

// ---- against an independent PCX decoder -------------------------------------------------------

TEST(ZoxpicDecode, MatchesImageMagickOnARealPcx) {
    // The skip returns from the test, so a machine without ImageMagick reports it as skipped, not
    // as failed.
    if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempDir dir;
    // Noise with flat bands, so that the PCX code has long runs and values above C0h.
    ASSERT_EQ(std::system(("cd '" + dir.path().string() +
                           "' && convert -seed 4 -size 37x23 plasma:fractal -fill '#3060a0' -draw "
                           "'rectangle 0,8 36,12' -colors 200 pcx:x.pcx && convert x.pcx -depth 8 rgb:x.rgb")
                              .c_str()),
              0);
    const auto pcx = zoxpic::read_file((dir.path() / "x.pcx").string());
    // Room for the 128-byte PCX header and the 769 bytes of separator and palette, which the
    // offsets below rely on.
    ASSERT_GT(pcx.size(), 128u + 769u);
    ASSERT_EQ(pcx[pcx.size() - 769], 0x0C);
    // Builds the show's format from the PCX file: bytes 4 to 11 of its header are xmin, ymin, xmax
    // and ymax, 16 bits each. They become the whole 8-byte header, and all that followed the old
    // one, palette included, comes after it unchanged.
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
    // Looks the tool's indices up in the PCX file's own 8-bit palette, not in the palette of the
    // decoded PNG. That one has been through six bits and would differ from ImageMagick's RGB even
    // where the pixels are right.
    for (int i = 0; i < 37 * 23; ++i) {
        const int k = ours.indices[i];
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(pal8[3 * k + c], rgb[3 * i + c]) << "pixel " << i % 37 << "," << i / 37;
        }
    }
    // The file's own info agrees that it is a clean picture.
    const ToolRun info = zoxpic(dir, "info X.ZOX");
    EXPECT_EQ(info.status, 0);
    // The label is part of the searched text, because "cleanly" alone would also be found in "not
    // cleanly".
    EXPECT_NE(info.out.find("decodes    cleanly"), std::string::npos) << info.out;
}

// ---- info and bad input ------------------------------------------------------------------------

TEST(ZoxpicInfo, DescribesCleanAndDamagedFiles) {
    TempDir dir;
    dir.write("GOOD.ZOX", encoded(test_picture(37, 23)));
    // A hundred bytes leave 92 after the header, so the pixel data stops early and the palette is
    // gone.
    dir.write("CUT.ZOX", cut(encoded(test_picture(37, 23)), 100));
    dir.write("ENDLESS.ZOX", picture_file(0, 0, 0xFFFF, 3, {1, 2, 3}));
    const ToolRun good = zoxpic(dir, "info GOOD.ZOX");
    EXPECT_EQ(good.status, 0);
    // The size follows from the corners, both ends counted: 36 - 0 + 1 = 37 columns, 22 - 0 + 1 =
    // 23 rows, and 37 x 23 = 851 pixels.
    EXPECT_NE(good.out.find("xmin 0, ymin 0, xmax 36, ymax 22"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("37 columns x 23 rows, 851 pixels"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("decodes    cleanly"), std::string::npos) << good.out;
    const ToolRun damaged = zoxpic(dir, "info CUT.ZOX");
    // `info` describes a damaged file and still ends with 0. `decode` refuses the same kind of
    // endless row with status 1, as the bad input cases show.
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
    // In these cases 2 stands for a command line that makes no sense and 1 for a well-formed
    // command that could not be carried out.
    int status;
    const char* message;  // a part of the one-line error
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class ZoxpicBadInput : public ::testing::TestWithParam<BadCase> {};

// Every case gets the same set of files, and its arguments pick the one that matters.
TEST_P(ZoxpicBadInput, ClearMessageAndStatus) {
    const BadCase& c = GetParam();
    TempDir dir;
    dir.write("SHORT.ZOX", {0, 0, 5});
    dir.write("GOOD.ZOX", encoded(test_picture(37, 23)));
    dir.write("BIG.ZOX", encoded(test_picture(320, 240)));
    dir.write("ENDLESS.ZOX", picture_file(0, 0, 0xFFFF, 3, {1}));
    dir.write("notpng.png", {'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0, 0});
    // Sparse: one byte over the limit on paper, nothing on the disk.
    std::ofstream(dir.path() / "HUGE.ZOX").close();
    // Growing an empty file this way leaves a hole, so the tool meets a regular file whose stated
    // size is over the limit. The device and pipe cases cover input that states no such size.
    std::filesystem::resize_file(dir.path() / "HUGE.ZOX", zoxpic::input_byte_limit + 1);
    const zoxfile::Picture small = test_picture(37, 23);
    zoxpic::write_indexed_png(dir.path() / "in.png", small.width, small.height, small.pixels.data(),
                              small.palette.data());
    const ToolRun r = zoxpic(dir, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Searching backwards from position 0 can match there and nowhere else, so this tests that the
    // message starts with the program's name.
    EXPECT_EQ(r.err.rfind("zoxpic: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

// No case creates x.png: the wrong colour range, the missing `--for` and the unknown target must
// be reported from the arguments, before the picture is opened. `/dev/full` fails every write for
// lack of space. `/dev/zero` has no end, so the limit must act on the bytes read. EmptyWindow is
// well formed, hence 1, but its columns start and end at 9.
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
        BadCase{"ExtraArgument", "info GOOD.ZOX more", 2, "info takes IN.ZOX"},
        BadCase{"ResizeWithoutTarget", "encode --resize x.png out.zox", 2, "--resize needs --for"},
        BadCase{"UnknownTarget", "encode --for MULBA009.ZOX x.png out.zox", 2, "not one of the show's files"},
        BadCase{"CheckWhichFile", "check GOOD.ZOX", 2, "--for NAME"},
        BadCase{"FullDisk", "encode --force in.png /dev/full", 1, "cannot write /dev/full"},
        BadCase{"FullDiskPng", "decode GOOD.ZOX /dev/full", 1, "cannot write /dev/full"},
        BadCase{"EndlessDevice", "info /dev/zero", 1, "larger than the 64 MB"},
        BadCase{"EndlessDevicePng", "encode /dev/zero out.zox", 1, "larger than the 64 MB"},
        BadCase{"EndlessPipe", "info /dev/stdin </dev/zero", 1, "larger than the 64 MB"},
        BadCase{"LargeFile", "info HUGE.ZOX", 1, "larger than the 64 MB"},
        BadCase{"Folder", "info .", 1, ". is a folder"},
        BadCase{"FolderPng", "encode . out.zox", 1, ". is a folder"}),
    [](const auto& p) { return std::string(p.param.name); });

// What the commands print to standard output must reach it: a full disk is an error.
TEST(ZoxpicBadInput, StandardOutputOnAFullDiskIsAnError) {
    TempDir dir;
    dir.write("GOOD.ZOX", encoded(test_picture(37, 23)));
    for (const char* args : {"info GOOD.ZOX", "check --for MULBA001.ZOX GOOD.ZOX", "--help"}) {
        // Builds its own command because the `zoxpic` helper sends standard output to a file, and
        // here it must go to the full device.
        const std::string cmd = "cd '" + dir.path().string() + "' && '" + zoxpic_bin + "' " + args +
                                " >/dev/full 2>zoxpic.err";
        const int rc = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(rc)) << args;
        EXPECT_NE(WEXITSTATUS(rc), 0) << args;
        // The status alone would not prove much for `check`, which also returns 1 for a picture it
        // finds wrong. The message shows that the failed output was noticed.
        EXPECT_NE(slurp(dir.path() / "zoxpic.err").find("zoxpic: cannot write standard output"), std::string::npos)
            << args;
    }
}

TEST(Zoxpic, HelpExplainsTheCommandsAndListsEveryFile) {
    TempDir dir;
    const ToolRun r = zoxpic(dir, "--help");
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"decode", "encode", "info", "check", "--window", "--colors", "--for", "--resize", "--force"}) {
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
    // One line for each file: its name, its scene, the size it shows and its colours.
    ASSERT_EQ(zoxfile::scene_files().size(), 9u);
    for (const auto& f : zoxfile::scene_files()) {
        // The line break and two spaces tie the match to the start of a line in the list, so a
        // file named in the middle of other help text does not count.
        const size_t at = r.out.find(std::string("\n  ") + f.name);
        ASSERT_NE(at, std::string::npos) << f.name;
        // Cuts out the line without its line breaks. With `at` 100 and the next break at 160, it
        // is the 59 characters from 101. On a last line without a break, `find` returns npos and
        // `substr` stops at the end of the text.
        const std::string line = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
        EXPECT_NE(line.find(f.scene), std::string::npos) << line;
        EXPECT_NE(line.find(std::to_string(f.width) + " x " + std::to_string(f.height)), std::string::npos) << line;
        EXPECT_NE(line.find(f.colours), std::string::npos) << line;
    }
}

// ---- hostile PNG files and full disks ----------------------------------------------------------

uint32_t crc32_of(const uint8_t* p, size_t n) {
    // The CRC-32 that PNG uses, one bit at a time: it starts with all bits set and is inverted at
    // the end. A correct sum matters because a bad one could get the test's chunk refused for the
    // wrong reason.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // `0u - (c & 1u)` is a mask: all ones when the low bit is set, so the polynomial is mixed
        // in, and zero otherwise, which leaves the plain shift.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

void put_be32(std::vector<uint8_t>& v, uint32_t x) {
    // Highest byte first, as PNG stores its numbers: 13 becomes 00 00 00 0D. The counter must be
    // signed, for the loop ends when it reaches -8.
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}

// A chunk whose length field says `claimed`, followed by `data` and a CRC over what is there.
void put_chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data, uint32_t claimed) {
    put_be32(png, claimed);
    // The CRC of a PNG chunk covers the type and the data but not the length, so a false `claimed`
    // leaves it correct.
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put_be32(png, crc32_of(body.data(), body.size()));
}

TEST(ZoxpicHostilePng, AChunkClaimingTwoGigabytesIsRefusedBeforeAnyAllocation) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put_be32(ihdr, 16);
    put_be32(ihdr, 16);
    // Bit depth 8, colour type 2 (true colour), then the standard compression and filter methods
    // and no interlacing. With the two sides of 16 this makes the 13 bytes of a valid header, so
    // reading gets as far as the next chunk.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    put_chunk(png, "IHDR", ihdr, 13);
    // The chunk has 10 bytes but claims 2,147,483,392. That is still below the greatest length PNG
    // allows, 7FFFFFFFh, so the claim is not invalid in itself.
    put_chunk(png, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'}, 0x7FFFFF00u);
    // Without a chunk limit libpng takes the claim and allocates 2 GB before it finds that the
    // file ends; with one it stops at the chunk's header.
    try {
        // Called in this process, so that the exception's own text can be examined.
        zoxpic::read_png_bytes(png, "big-text.png", 1 << 20);
        FAIL() << "the PNG was read";
    } catch (const std::runtime_error& e) {
        // "too large" tells a refusal at the limit from an error about the file ending early,
        // which would also be an exception.
        EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
}

TEST(ZoxpicHostilePng, PicturesTooLargeToQuantiseCleanlyAreRefusedUnlessResized) {
    TempDir dir;
    // 4100 x 1024 is just over the 2^22 pixels libimagequant handles without leaking.
    const int w = 4100, h = 1024;
    // 4100 x 1024 is 4,198,400 pixels, 4,096 above the limit of 4,194,304.
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    // Stripes 17 columns wide, with 0, 40 and 80 added for red, green and blue: column 34 is (2,
    // 42, 82). Sums above 255 wrap in the cast.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i / 3 % 4100 / 17 + i % 3 * 40);
    write_rgb_png(dir.path() / "big.png", w, h, rgb);
    // `--force` is given to show that it does not lift this limit.
    const ToolRun refused = zoxpic(dir, "encode --force big.png out.zox");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("quantises at most 4194304"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--resize"), std::string::npos) << refused.err;
    // A refused picture must not leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.zox"));
    // The same picture goes through with `--resize`: it is brought down to the scene's size before
    // it is quantised, so the limit no longer applies.
    const ToolRun fitted = zoxpic(dir, "encode --for MULBA003.ZOX --resize big.png MULBA003.ZOX");
    EXPECT_EQ(fitted.status, 0) << fitted.err;
    EXPECT_EQ(zoxpic(dir, "check MULBA003.ZOX").status, 0);
}

// ---- making a picture for a scene, and checking one -----------------------------------------------

// A true-colour picture with no black in it, as a photo would be, with see-through corners
// when `alpha` is set.
void write_photo(const std::filesystem::path& path, int w, int h, bool alpha) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(w);
    img.height = static_cast<png_uint_32>(h);
    img.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // Bytes per pixel, which must agree with the format chosen above.
    const int ch = alpha ? 4 : 3;
    std::vector<uint8_t> px(size_t(w) * h * ch);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * ch];
            // Red runs from 110 to 169, green from 90 to 129 and blue from 70 to 100, so no pixel
            // comes near black.
            p[0] = static_cast<uint8_t>(110 + 60 * x / w);
            p[1] = static_cast<uint8_t>(90 + 40 * y / h);
            p[2] = static_cast<uint8_t>(70 + (x * y) % 31);
            // The upper left block, a quarter of the width by a quarter of the height, is fully
            // transparent and the rest fully opaque. In a picture of 128 x 256 that is 32 x 64
            // pixels.
            if (alpha) p[3] = (x < w / 4 && y < h / 4) ? 0 : 255;
        }
    ASSERT_NE(png_image_write_to_file(&img, path.c_str(), 0, px.data(), 0, nullptr), 0);
}

struct ForCase {
    const char* target;
    int w, h;
    bool alpha;
};

void PrintTo(const ForCase& c, std::ostream* os) { *os << c.target << " from " << c.w << " x " << c.h; }

class ZoxpicEncodeFor : public ::testing::TestWithParam<ForCase> {};

// Makes a picture for a scene from a photo, has the tool's own `check` pass it, and then tests the
// decoded file against the scene's rules in `zoxfile`, so the verdict does not rest on `check`
// alone.
TEST_P(ZoxpicEncodeFor, MakesAFileThatPassesCheck) {
    const ForCase& c = GetParam();
    const auto file = zoxfile::scene_file(c.target);
    ASSERT_TRUE(file);
    TempDir dir;
    write_photo(dir.path() / "photo.png", c.w, c.h, c.alpha);
    // This has to come before the target is made, because the target is encoded and checked
    // against the colours of that other file.
    if (file->palette_from != nullptr) {
        // The picture whose palette shows this one lies beside it.
        ASSERT_EQ(zoxpic(dir, std::string("encode --for ") + file->palette_from + " --resize photo.png " +
                                  file->palette_from)
                      .status,
                  0);
    }
    const ToolRun made = zoxpic(dir, std::string("encode --for ") + c.target + " --resize photo.png " + c.target);
    ASSERT_EQ(made.status, 0) << made.err;
    // With `--resize` the photo's size is no reason for a warning, so nothing at all may be
    // printed here.
    EXPECT_EQ(made.err, "");
    const ToolRun checked = zoxpic(dir, std::string("check ") + c.target);
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_NE(checked.out.find("shows it as intended"), std::string::npos) << checked.out;

    const auto bytes = zoxpic::read_file((dir.path() / c.target).string());
    const zoxpic::Header hd = zoxpic::read_header(bytes);
    EXPECT_EQ(hd.xmax + 1, file->width);
    EXPECT_EQ(hd.ymax + 1, file->height);
    const zoxpic::Decoded d = zoxpic::decode(bytes, zoxpic::default_window(hd));
    const size_t n = size_t(file->width) * file->height;
    // The bytes are turned into `int` for the message, since a `uint8_t` would be printed as a
    // character.
    for (size_t i = 0; i < n; ++i) ASSERT_TRUE(file->may_use.test(d.buffer[i])) << "colour " << int(d.buffer[i]);
    if (file->entry0_black) {
        EXPECT_EQ(d.palette6[0] | d.palette6[1] | d.palette6[2], 0);
    }
    if (file->transparent0) {
        // The see-through corner is colour 0 and nothing else is.
        for (int y = 0; y < file->height; ++y)
            for (int x = 0; x < file->width; ++x) {
                const uint8_t v = d.buffer[size_t(y) * file->width + x];
                // Resizing blends the pixels along the edge of the see-through block, so a margin
                // of two on either side is left out. In a file 128 wide the edge is at column 32:
                // below 30 a pixel can count as corner, above 34 it is opaque.
                const bool corner = x < file->width / 4 - 2 && y < file->height / 4 - 2;
                const bool opaque = x > file->width / 4 + 2 || y > file->height / 4 + 2;
                if (corner) {
                    ASSERT_EQ(v, 0) << x << "," << y;
                }
                if (opaque) {
                    ASSERT_NE(v, 0) << x << "," << y;
                }
            }
    }
}

// The test's name is cut to eight characters, "MULBA000", because the dot of the extension is not
// allowed in it.
INSTANTIATE_TEST_SUITE_P(Cases, ZoxpicEncodeFor,
                         ::testing::Values(ForCase{"MULBA000.ZOX", 100, 300, false},
                                           ForCase{"MULBA001.ZOX", 800, 600, false},
                                           ForCase{"MULBA002.ZOX", 128, 256, true},
                                           ForCase{"MULBA003.ZOX", 320, 200, false},
                                           ForCase{"MULBA004.ZOX", 64, 64, true},
                                           ForCase{"MULBA005.ZOX", 400, 300, false},
                                           ForCase{"MULBA006.ZOX", 640, 400, false},
                                           ForCase{"MULBA008.ZOX", 320, 200, false}),
                         [](const auto& p) { return std::string(p.param.target).substr(0, 8); });

TEST(ZoxpicEncodeFor, KeepsEntryZeroBlackWhereAPlainEncodeDoesNot) {
    // A photo with no black in it: a plain encode lets the quantiser put one of its colours
    // into entry 0, which the fade-out would leave lit; check says so, and --for mends it.
    TempDir dir;
    write_photo(dir.path() / "photo.png", 320, 200, false);
    ASSERT_EQ(zoxpic(dir, "encode photo.png plain.zox").status, 0);
    const auto plain = zoxpic::read_file((dir.path() / "plain.zox").string());
    const zoxpic::Decoded d = zoxpic::decode(plain, zoxpic::Window{0, 0, 320, 199});
    // A condition of the test: had the quantiser put black into entry 0 by itself, the steps below
    // would show nothing about `--for`.
    ASSERT_NE(d.palette6[0] | d.palette6[1] | d.palette6[2], 0) << "the quantiser kept entry 0 black anyway";
    const ToolRun checked = zoxpic(dir, "check plain.zox --for MULBA006");
    // The scene's file is named by option here, since plain.zox does not say which one it is meant
    // to be. Status 1 means that the check ran and found something wrong.
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.out.find("wrong: palette entry 0"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("stay lit"), std::string::npos) << checked.out;
    // The photo already has the scene's 320 x 200, so `--resize` is not needed.
    ASSERT_EQ(zoxpic(dir, "encode --for MULBA006 photo.png MULBA006.ZOX").status, 0);
    EXPECT_EQ(zoxpic(dir, "check MULBA006.ZOX").status, 0);
}

TEST(ZoxpicEncode, WarnsOfSizesNoSceneShowsUnlessForced) {
    TempDir dir;
    const struct {
        int w, h;
        const char* options;
        bool warns;
    } cases[] = {{640, 400, "", true}, {640, 400, "--force ", false}, {320, 200, "", false},
                 {128, 384, "", false}, {100, 100, "", true}};
    // The same in.png is written anew for each size. `options` ends in a space when it is not
    // empty, so that it can be put straight in front of the file's name.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " " + c.options);
        write_photo(dir.path() / "in.png", c.w, c.h, false);
        const ToolRun r = zoxpic(dir, std::string("encode ") + c.options + "in.png out.zox");
        // The warning does not stop the work: the status is 0 with it and without it.
        EXPECT_EQ(r.status, 0);
        // Compares "was it found" with "should it be there", so one line covers both kinds of
        // case.
        EXPECT_EQ(r.err.find("warning: in.png is " + std::to_string(c.w) + " x " + std::to_string(c.h) +
                             ", a size no scene shows") != std::string::npos,
                  c.warns)
            << r.err;
        if (!c.warns) {
            EXPECT_EQ(r.err, "");
        }
    }
    // With --for the size must fit: --resize fits it, --force keeps it as it is.
    write_photo(dir.path() / "in.png", 640, 400, false);
    const ToolRun unfit = zoxpic(dir, "encode --for MULBA006.ZOX in.png out.zox");
    // Without `--for` the same 640 x 400 gave a warning and status 0; with a target named, the
    // wrong size is an error.
    EXPECT_EQ(unfit.status, 1);
    EXPECT_NE(unfit.err.find("add --resize"), std::string::npos) << unfit.err;
}

// A file for `check`: a picture of w x h in colour(x, y), with 8-bit palette entries
// `rgb(i)`, and what the check must say (empty: nothing wrong).
struct CheckCase {
    const char* name;
    // The name given to `--for`, without its extension.
    const char* as;
    std::vector<uint8_t> file;
    // Left empty when the case needs no second file; the test then writes none.
    std::vector<uint8_t> beside;  // MULBA007.ZOX next to it, when given
    const char* wrong;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// `colour` gives the palette index of a pixel and `rgb` the 8-bit colour of a palette entry.
std::vector<uint8_t> pic(int w, int h, const std::function<uint8_t(int, int)>& colour,
                         const std::function<std::array<uint8_t, 3>(int)>& rgb) {
    return zoxfile::encode_file(zox::testing::make_picture(w, h, colour, rgb));
}

// Entry i is the grey (i, i, i), so entry 0 is black and meets the rule for the fade-out.
std::array<uint8_t, 3> grey_but_0(int i) {
    const uint8_t g = static_cast<uint8_t>(i);
    return {g, g, g};
}
// The same greys with a lit entry 0. In six bits (160, 120, 80) is (40, 30, 20), the colour named
// in the expected messages.
std::array<uint8_t, 3> brown_0(int i) {
    return i == 0 ? std::array<uint8_t, 3>{160, 120, 80} : grey_but_0(i);
}
// A torus ramp from dark to bright over 141..240, the rest grey.
std::array<uint8_t, 3> torus(int i) {
    if (i < 141 || i > 240) return {uint8_t(i / 2), uint8_t(i / 2), uint8_t(i / 2)};
    // Rises by 2 for each entry, from 8 at 141 to 206 at 240, so it fits a byte and never gets
    // darker.
    const uint8_t v = static_cast<uint8_t>(8 + (i - 141) * 2);
    return {v, v, v};
}
std::array<uint8_t, 3> torus_banded(int i) {
    auto c = torus(i);
    // Puts a bright red in the middle of the ramp, where the grey would be 8 + 49 * 2 = 106.
    if (i == 190) c = {250, 0, 0};
    return c;
}

class ZoxpicCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ZoxpicCheck, ReportsWhatTheSceneShowsWrongly) {
    const CheckCase& c = GetParam();
    TempDir dir;
    dir.write("PIC.ZOX", c.file);
    if (!c.beside.empty()) dir.write("MULBA007.ZOX", c.beside);
    const ToolRun r = zoxpic(dir, std::string("check PIC.ZOX --for ") + c.as);
    // An empty `wrong` asks for status 0 and no finding at all, not merely for the absence of one
    // message.
    if (std::string(c.wrong).empty()) {
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("wrong:"), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        // One "wrong:" line says it.
        bool said = false;
        // Goes through the findings one line at a time and searches within that line, so the
        // expected words cannot be pieced together from two findings. Further findings beside the
        // expected one are allowed.
        for (size_t at = r.out.find("  wrong: "); at != std::string::npos; at = r.out.find("  wrong: ", at + 1)) {
            said = said || r.out.substr(at, r.out.find('\n', at) - at).find(c.wrong) != std::string::npos;
        }
        EXPECT_TRUE(said) << r.out;
    }
}

// Diagonal stripes through the colours a to b, both included. With 0 and 255 on 320 x 200, colour
// 0 falls where x + y is 0, 256 or 512: 1 + 200 + 7 = 208 pixels, the number in the expected
// message.
const auto in_bands = [](int a, int b) { return [a, b](int x, int y) { return uint8_t(a + (x + y) % (b - a + 1)); }; };

// A lit entry 0 that no pixel uses passes for MULBA003 but not for MULBA007, where the blank
// screens show it. Messages about colour ranges name the scene's range, not the colours found: the
// texture uses 0 to 40 and the message says 33-55. In the second scroll picture's case, the
// reversed greys give MULBA007 the entry 0 of 255, which is 63 in six bits, and all 320 x 200 =
// 64,000 pixels are affected.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZoxpicCheck,
    ::testing::Values(
        CheckCase{"Good", "MULBA003", pic(320, 200, in_bands(1, 255), grey_but_0), {}, ""},
        CheckCase{"TooLarge", "MULBA006", pic(640, 400, in_bands(1, 255), grey_but_0), {},
                  "it is 640 columns wide; show_another_piccy shows 320 x 200: columns 320 and on are cut off"},
        CheckCase{"TooSmall", "MULBA004", pic(128, 100, in_bands(1, 32), grey_but_0), {},
                  "it is 100 rows high; web_cube shows 128 x 128: rows 100 to 127 show whatever the page held before"},
        CheckCase{"CutShort", "MULBA003", cut(pic(320, 200, in_bands(1, 255), grey_but_0), 3000), {},
                  "the file does not decode cleanly"},
        CheckCase{"NotAtTheOrigin", "MULBA004", picture_file(4, 0, 127, 127, {0xFF, 1, 0xFF, 1}), {},
                  "the picture starts at (4, 0)"},
        CheckCase{"LitEntryZeroInUse", "MULBA003", pic(320, 200, in_bands(0, 255), brown_0), {},
                  "palette entry 0 is (40, 30, 20), not black, and 208 pixels use it: the fade-out"},
        CheckCase{"LitEntryZeroUnused", "MULBA003", pic(320, 200, in_bands(1, 255), brown_0), {}, ""},
        CheckCase{"LitBlankScreen", "MULBA007", pic(320, 200, in_bands(1, 255), brown_0), {},
                  "palette entry 0 is (40, 30, 20), not black: the blank screens"},
        CheckCase{"BackdropInPlateColours", "MULBA001", pic(320, 200, in_bands(20, 40), grey_but_0), {},
                  "pixels use colours 1-32: the shield shows them in its plate's colours"},
        CheckCase{"BackdropInPlasmaFixedColour", "MULBA001", pic(320, 200, in_bands(120, 130), grey_but_0), {},
                  "pixels use colours 127-128: the plasma cube shows them in one fixed colour"},
        CheckCase{"TextureAbove32", "MULBA002", pic(128, 256, in_bands(0, 40), grey_but_0), {},
                  "pixels use colours 33-55: the shield shows them in the backdrop's colours"},
        CheckCase{"BackdropInTheRamp", "MULBA005", pic(320, 200, in_bands(100, 160), torus), {},
                  "pixels use colours 141-240: they are the torus's shading ramp"},
        CheckCase{"BandedRamp", "MULBA005", pic(320, 200, in_bands(1, 140), torus_banded), {},
                  "the shading ramp 141-240 must"},
        CheckCase{"GoodBackdrop", "MULBA005", pic(320, 200, in_bands(1, 140), torus), {}, ""},
        CheckCase{"SecondScrollPictureInOwnColours", "MULBA008", pic(320, 200, in_bands(0, 99), brown_0),
                  pic(320, 200, in_bands(0, 9), [](int i) { return grey_but_0(255 - i); }),
                  "64000 pixels in 100 colours would show in MULBA007.ZOX's colours, not their own (colour 0: (63, 63, "
                  "63) instead of (40, 30, 20))"},
        CheckCase{"SecondScrollPictureInTheFirstsColours", "MULBA008", pic(320, 200, in_bands(0, 99), grey_but_0),
                  pic(320, 200, in_bands(0, 9), grey_but_0), ""}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
