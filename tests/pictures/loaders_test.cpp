// The picture file loader on small files, run on an offline machine.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "display/modex_0.h"
#include "pictures/pcxload2.h"
#include "pictures/unpack.h"
#include "platform/dos.h"
#include "platform/kit_testing.h"
#include "platform/midas.h"
#include "support/machine_fixture.h"
#include "tests/pictures/picture_files.h"

namespace {

using pictures_test::picture_file;
using pictures_test::TempDir;
using pictures_test::words;

// Fills both buffers before a load. A byte that still holds it counts as not written, so no
// expected colour may have this value.
constexpr uint8_t untouched = 0xEE;

// Both ends take pixels, yet the stride is x_end - x_start. Pixel (x, y) goes to offset (y -
// y_start) * (x_end - x_start) + x - x_start, so a pixel at x_end shares its byte with the first
// one of the next row. A 320-wide screen therefore has x_end 320, although its last column is 319.
struct Window {
    uint16_t x_start, y_start, x_end, y_end;
};

struct Loaded {
    // 65536 bytes cover every 16-bit offset, so a write that wraps still lands inside the buffer
    // and can be seen.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(65536, untouched);
    std::vector<uint8_t> palette = std::vector<uint8_t>(768, untouched);
    // Set only once load_pcx has come back; it stays false when the loader ends the program
    // instead.
    bool returned = false;
    zox::testing::Outcome outcome;
};

// Runs load_pcx on "PIC.ZOX" (absent when `file` is empty) in a fresh temp dir.
Loaded load(const std::optional<std::vector<uint8_t>>& file, Window w) {
    TempDir dir;
    // A vector of length zero still writes a file, which is how the Empty case differs from the
    // Missing one.
    if (file) dir.write("PIC.ZOX", *file);
    Loaded r;
    zox::MachineConfig config;
    config.current_dir = dir.path();
    r.outcome = zox::testing::run_offline(
        [&] {
            load_pcx("PIC.ZOX", r.buffer.data(), r.palette.data(), w.x_start, w.y_start, w.x_end, w.y_end);
            r.returned = true;
        },
        config);
    return r;
}

std::vector<uint8_t> repeat(uint8_t v, size_t n) { return std::vector<uint8_t>(n, v); }

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct PacketCase {
    const char* name;
    uint16_t xmin, ymin, xmax, ymax;
    std::vector<uint8_t> data;
    Window window;
    std::vector<uint8_t> expect;  // buffer from offset 0; the byte after it stays untouched
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the type's namespace.
// Without it a failure would print the parameter's raw bytes.
void PrintTo(const PacketCase& c, std::ostream* os) { *os << c.name; }

class LoadPcxPackets : public ::testing::TestWithParam<PacketCase> {};

TEST_P(LoadPcxPackets, DecodesIntoTheWindow) {
    const PacketCase& c = GetParam();
    const Loaded r = load(picture_file(c.xmin, c.ymin, c.xmax, c.ymax, c.data), c.window);
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(r.outcome.result.status, 0);
    const std::vector<uint8_t> got(r.buffer.begin(), r.buffer.begin() + static_cast<long>(c.expect.size()));
    EXPECT_EQ(got, c.expect);
    EXPECT_EQ(r.buffer[c.expect.size()], untouched);
    // The palette is read right behind the last packet: entry bytes 0, 1, 2 ... >> 2.
    EXPECT_EQ(r.palette[5], 1);
    EXPECT_EQ(r.palette[767], 0xFF >> 2);
}

const uint8_t E = untouched;

// A byte above C0h is a run of its low six bits, with the colour in the next byte; C0h itself and
// anything lower is one pixel. A colour such as C8h therefore needs a run of one: C1h C8h. In the
// dropped-pixels case the window 1, 1, 2, 2 has stride 1: 6 and 7 go to bytes 0 and 1, then 10 and
// 11 to bytes 1 and 2, which leaves 6, 10, 11. With ymin below the window's later rows but above
// ymax no packet is read, and the palette follows the header directly.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadPcxPackets,
    ::testing::Values(
        PacketCase{"C0hIsOnePixel", 0, 0, 3, 0, {0xC0, 0x05, 0x01, 0x02}, {0, 0, 4, 0}, {0xC0, 0x05, 0x01, 0x02}},
        PacketCase{"C1hIsARunOfOne", 0, 0, 2, 0, {0xC1, 0x05, 0xC1, 0xC8, 0x07}, {0, 0, 3, 0}, {0x05, 0xC8, 0x07}},
        PacketCase{"FFhIsARunOf63", 0, 0, 64, 0, {0xFF, 0x07, 0x01, 0x02}, {0, 0, 65, 0},
                   cat({repeat(0x07, 63), {0x01, 0x02}})},
        PacketCase{"RunCarriesAcrossTheRowEnd", 0, 0, 3, 1, {0xC6, 0x09, 0x01, 0x02}, {0, 0, 4, 1},
                   {9, 9, 9, 9, 9, 9, 1, 2}},
        PacketCase{"XminOnlyOnTheFirstRow", 2, 0, 3, 1, {1, 2, 3, 4, 5, 6}, {0, 0, 4, 1}, {E, E, 1, 2, 3, 4, 5, 6}},
        PacketCase{"YminIsTheFirstRow", 0, 1, 1, 2, {1, 2, 3, 4}, {0, 0, 2, 2}, {E, E, 1, 2, 3, 4}},
        // Stride 3: the pixel at (x_end, 0) lands on byte 3, where (0, 1) later goes.
        PacketCase{"StrideIsXendMinusXstart", 0, 0, 3, 1, {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11},
                   {0, 0, 3, 1}, {0x0A, 0x0B, 0x0C, 0x0E, 0x0F, 0x10, 0x11}},
        PacketCase{"PixelsOutsideTheWindowAreDropped", 0, 0, 3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                   {1, 1, 2, 2}, {6, 10, 11}},
        PacketCase{"RunPassingTheLastRowIsCompleted", 0, 0, 3, 0, {0xC6, 0x09}, {0, 0, 4, 1}, {9, 9, 9, 9, 9, 9}},
        PacketCase{"NoRowsWhenYminIsBelowYmax", 0, 5, 3, 4, {}, {0, 0, 4, 9}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(LoadPcx, PaletteIsScaledToSixBits) {
    std::vector<uint8_t> pal(768, 0x80);
    const uint8_t first[] = {0, 4, 128, 255, 3, 252};
    std::copy(std::begin(first), std::end(first), pal.begin());
    // The picture is one pixel but its packet is a run of three. The palette must still be found
    // right behind the packet's two bytes.
    const Loaded r = load(picture_file(0, 0, 0, 0, {0xC3, 0x01}, pal), {0, 0, 1, 0});
    ASSERT_TRUE(r.returned);
    const std::vector<uint8_t> got(r.palette.begin(), r.palette.begin() + 6);
    // Each byte is shifted right by two, so the remainder is lost: 3 gives 0, and 252 and 255 both
    // give 63. The 80h filler gives 32.
    EXPECT_EQ(got, (std::vector<uint8_t>{0, 1, 32, 63, 0, 63}));
    EXPECT_EQ(r.palette[6], 32);
    EXPECT_EQ(r.palette[767], 32);
}

TEST(LoadPcx, FileCutShortAfterItsHeaderGoesOnWithFFh) {
    const Loaded r = load(cat({words({0, 0, 3, 1}), {0x01, 0x02}}), {0, 0, 4, 1});
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(r.outcome.result.status, 0);
    const std::vector<uint8_t> got(r.buffer.begin(), r.buffer.begin() + 9);
    // Bytes past the end read as FFh, which makes a packet of 63 pixels of colour FFh. Its first
    // six complete the 4 x 2 picture; the rest fall on row 2 and beyond, below y_end, so byte 8
    // stays untouched.
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, untouched}));
    EXPECT_EQ(r.palette, std::vector<uint8_t>(768, 0xFF >> 2));
}

// A 320 x 210 picture whose row y is all colour row_colour(y), coded as runs.
uint8_t row_colour(int y) { return static_cast<uint8_t>(y % 0xC0); }

std::vector<uint8_t> tall_picture() {
    std::vector<uint8_t> data;
    for (int y = 0; y < 210; ++y) {
        const uint8_t v = row_colour(y);
        // A run holds at most 63 pixels, so a row takes five of them and one of five: 5 * 63 + 5 =
        // 320.
        for (int i = 0; i < 5; ++i) data.insert(data.end(), {0xFF, v});
        data.insert(data.end(), {0xC5, v});
    }
    return picture_file(0, 0, 319, 209, data);
}

TEST(LoadPcx, OffsetsAreSixteenBit) {
    // Window 0, 0, 320, 400: row 204 starts at 65280 and wraps at x = 256 to offset 0.
    const Loaded r = load(tall_picture(), {0, 0, 320, 400});
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(r.buffer[64000], row_colour(200));
    EXPECT_EQ(r.buffer[65279], row_colour(203));
    EXPECT_EQ(r.buffer[65535], row_colour(204));
    // Row 0 put colour 0 here first; the wrapped row 204 replaces it with 204 - 192 = 12.
    EXPECT_EQ(r.buffer[0], row_colour(204));
    EXPECT_EQ(r.buffer[63], row_colour(204));
    EXPECT_EQ(r.buffer[64], row_colour(205));  // (0, 205) = 65600 mod 65536
    // Row 209 starts at 66880 - 65536 = 1344 and ends at 1663. The next byte, 1664, is pixel (64,
    // 5) from the first pass.
    EXPECT_EQ(r.buffer[64 + 320 * 4 + 319], row_colour(209));
    EXPECT_EQ(r.buffer[64 + 320 * 5], row_colour(5));  // row 5, never overwritten
}

TEST(LoadPcx, ScreenWindowKeepsRow200InsideTheBuffer) {
    const Loaded r = load(tall_picture(), {0, 0, 320, 200});
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(r.buffer[0], row_colour(0));
    EXPECT_EQ(r.buffer[63999], row_colour(199));
    // y_end is inclusive, so row 200 is stored behind the 64000 screen bytes. A caller passing
    // this window with a picture that tall needs 64320 bytes; row 201 is the first to be dropped.
    EXPECT_EQ(r.buffer[64000], row_colour(200));
    EXPECT_EQ(r.buffer[64319], row_colour(200));
    EXPECT_EQ(r.buffer[64320], untouched);
}

struct FatalCase {
    const char* name;
    std::optional<std::vector<uint8_t>> file;
    const char* message;
};

void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

class LoadPcxFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(LoadPcxFatal, EndsTheShowWithOneLine) {
    const FatalCase& c = GetParam();
    const Loaded r = load(c.file, {0, 0, 320, 200});
    EXPECT_FALSE(r.returned);
    EXPECT_FALSE(r.outcome.result.timed_out);
    EXPECT_EQ(r.outcome.result.status, pcxload2::picture_error_status);
    EXPECT_NE(r.outcome.result.status, 0);
    EXPECT_NE(r.outcome.result.status, 1);
    // 3 is the status of the music kit's own failing exit, tested below, so the two can be told
    // apart.
    EXPECT_NE(r.outcome.result.status, 3);
    EXPECT_EQ(r.outcome.rec.err, c.message);
    // The exit sets a video mode exactly once, and it is 03h, the BIOS text mode.
    EXPECT_EQ(r.outcome.rec.modes, std::vector<uint8_t>{0x03});
    // Nothing may be written before the header has been read in full.
    EXPECT_EQ(r.buffer, std::vector<uint8_t>(65536, untouched));
    EXPECT_EQ(r.palette, std::vector<uint8_t>(768, untouched));
}

// The header is four 16-bit words, so seven bytes is the longest file that is still too short.
// From eight bytes on the loader carries on, as the cut-short test shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadPcxFatal,
    ::testing::Values(FatalCase{"Missing", std::nullopt, "ZEZOR Error...  Can't open picture PIC.ZOX\n"},
                      FatalCase{"Empty", std::vector<uint8_t>{}, "ZEZOR Error...  Picture too short: PIC.ZOX\n"},
                      FatalCase{"ThreeBytes", std::vector<uint8_t>{0, 0, 0x3F},
                                "ZEZOR Error...  Picture too short: PIC.ZOX\n"},
                      FatalCase{"SevenBytes", std::vector<uint8_t>{0, 0, 0, 0, 0x3F, 0x01, 0xC7},
                                "ZEZOR Error...  Picture too short: PIC.ZOX\n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(LoadPcx, FatalExitClosesTheMusicKit) {
    // With the kit running and its next shutdown set to fail, reaching midasClose shows as
    // the kit's own uninitialise exit right after the picture's line.
    TempDir dir;
    zox::MachineConfig config;
    config.current_dir = dir.path();
    bool returned = false;
    const auto o = zox::testing::run_offline(
        [&] {
            midasSetDefaults();
            midasInit();
            // This has to come after midasInit and before the load, so that the failure is met by
            // the shutdown on the loader's exit path. The folder is empty, so the picture can't be
            // opened.
            zox::kit_testing::fail_next_shutdown();
            std::vector<uint8_t> buf(65536), pal(768);
            load_pcx("MULBA003.ZOX", buf.data(), pal.data(), 0, 0, 320, 200);
            returned = true;
        },
        config);
    reset_midas();
    EXPECT_FALSE(returned);
    // Position 0 makes this a test of the start, which fixes the order: the picture's line first,
    // the kit's after it.
    EXPECT_EQ(o.rec.err.rfind("ZEZOR Error...  Can't open picture MULBA003.ZOX\n", 0), 0u) << o.rec.err;
    EXPECT_NE(o.rec.err.find("Can't uninitialise"), std::string::npos) << o.rec.err;
    EXPECT_EQ(o.result.status, 3);
}

struct RunawayCase {
    const char* name;
    uint16_t xmax, ymax;
    Window window;
    size_t filled;  // bytes from offset 0 that end up FFh
};

void PrintTo(const RunawayCase& c, std::ostream* os) { *os << c.name; }

class LoadPcxRunaway : public ::testing::TestWithParam<RunawayCase> {};

// A header that never finishes a row or its last row: decoding stops, the palette is read.
TEST_P(LoadPcxRunaway, Stops) {
    const RunawayCase& c = GetParam();
    // The bytes 1, 2, 3 do land at offset 0, but the 16-bit coordinate wraps and later FFh pixels
    // overwrite them. That is why only FFh is expected there.
    const Loaded r = load(cat({words({0, 0, c.xmax, c.ymax}), {1, 2, 3}}), c.window);
    ASSERT_TRUE(r.returned);
    EXPECT_FALSE(r.outcome.result.timed_out);
    EXPECT_EQ(r.outcome.result.status, 0);
    EXPECT_EQ(std::vector<uint8_t>(r.buffer.begin(), r.buffer.begin() + static_cast<long>(c.filled)),
              std::vector<uint8_t>(c.filled, 0xFF));
    EXPECT_EQ(r.buffer[c.filled], untouched);
    EXPECT_EQ(r.palette, std::vector<uint8_t>(768, 0xFF >> 2));
}

// With xmax FFFFh the row never ends, so only x 0 to 320 of row 0 is stored: 321 bytes. With ymax
// FFFFh the four-pixel rows 0 to 200 are stored at stride 4: 201 * 4 = 804 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, LoadPcxRunaway,
                         ::testing::Values(RunawayCase{"XmaxFFFFh", 0xFFFF, 199, {0, 0, 320, 200}, 321},
                                           RunawayCase{"YmaxFFFFh", 3, 0xFFFF, {0, 0, 4, 200}, 804},
                                           RunawayCase{"Both", 0xFFFF, 0xFFFF, {0, 0, 320, 200}, 321}),
                         [](const auto& p) { return std::string(p.param.name); });

// A 4 GiB file (sparse: zeros after its header) is read only as far as its picture goes: a
// screen picture to its palette, a runaway header to the decoder's pixel limit.
TEST(LoadPcx, AHugeFileIsReadOnlyAsFarAsItDecodes) {
    struct Case {
        uint16_t xmax, ymax;
        size_t zeros;  // bytes from offset 0 of the buffer that end up 0
    };
    for (const Case c : {Case{319, 199, 64000}, Case{0xFFFF, 0xFFFF, 321}}) {
        TempDir dir;
        dir.write("PIC.ZOX", words({0, 0, c.xmax, c.ymax}));
        // load() takes the contents as a vector, so the file is made here and extended on disk
        // instead. The 64-bit operand matters: 4 << 30 does not fit a 32-bit int.
        std::filesystem::resize_file(dir.path() / "PIC.ZOX", uint64_t{4} << 30);
        Loaded r;
        zox::MachineConfig config;
        config.current_dir = dir.path();
        r.outcome = zox::testing::run_offline(
            [&] {
                load_pcx("PIC.ZOX", r.buffer.data(), r.palette.data(), 0, 0, 320, 200);
                r.returned = true;
            },
            config);
        ASSERT_TRUE(r.returned) << c.xmax;
        EXPECT_EQ(r.outcome.result.status, 0);
        EXPECT_EQ(std::vector<uint8_t>(r.buffer.begin(), r.buffer.begin() + static_cast<long>(c.zeros)),
                  std::vector<uint8_t>(c.zeros, 0));
        EXPECT_EQ(r.buffer[c.zeros], untouched);
        EXPECT_EQ(r.palette, std::vector<uint8_t>(768, 0));
    }
}

// ---- set_ppal and set_pal ------------------------------------------------------------------

std::array<uint8_t, 768> read_dac() {
    std::array<uint8_t, 768> dac{};
    // Writing 0 to port 3C7h starts reading at entry 0; each read of 3C9h then gives the next red,
    // green or blue value and moves on by itself. The ports belong to the offline machine, so call
    // this inside run_offline.
    outportb(0x3C7, 0);
    for (auto& c : dac) c = inportb(0x3C9);
    return dac;
}

struct DacCase {
    const char* name;
    bool file_loader;  // set_ppal, else set_pal
    uint8_t start, end;
};

void PrintTo(const DacCase& c, std::ostream* os) { *os << c.name; }

class PaletteToDac : public ::testing::TestWithParam<DacCase> {};

TEST_P(PaletteToDac, WritesTheRangeOnly) {
    const DacCase& c = GetParam();
    uint8_t pal[768];
    // Values stay within the DAC's six bits, 0 to 63, and neighbours differ (5, 12, 19), so a
    // shifted or swapped component shows.
    for (int i = 0; i < 768; ++i) pal[i] = static_cast<uint8_t>((i * 7 + 5) % 64);
    std::array<uint8_t, 768> before{}, after{};
    const auto o = zox::testing::run_offline([&] {
        before = read_dac();
        if (c.file_loader) set_ppal(pal, c.start, c.end);
        else set_pal(pal, c.start, c.end);
        after = read_dac();
    });
    ASSERT_EQ(o.result.status, 0);
    for (int i = 0; i < 256; ++i) {
        const bool inside = i >= c.start && i <= c.end;
        for (int k = 0; k < 3; ++k) {
            // The palette is indexed by the entry's own number, not from start: entry 77 comes
            // from bytes 231 to 233. Entries outside the range must keep what they held before the
            // call.
            EXPECT_EQ(after[3 * i + k], inside ? pal[3 * i + k] : before[3 * i + k]) << "entry " << i;
        }
    }
}

// Both ends are inclusive, so 77, 77 writes one entry, and 9, 8 is an empty range that must leave
// the DAC as it was.
INSTANTIATE_TEST_SUITE_P(Cases, PaletteToDac,
                         ::testing::Values(DacCase{"SetPpalAll", true, 0, 255}, DacCase{"SetPalAll", false, 0, 255},
                                           DacCase{"SetPpalWebCube", true, 0, 32},
                                           DacCase{"SetPalTop", false, 141, 255},
                                           DacCase{"SetPpalOne", true, 77, 77},
                                           DacCase{"SetPalNone", false, 9, 8}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
