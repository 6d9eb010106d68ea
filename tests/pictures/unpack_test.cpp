// The in-memory unpacker: images in a 64 KB block, decoded straight into a buffer.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "pictures/unpack.h"
#include "tools/common/zoxfile.h"

namespace {

constexpr uint8_t untouched = 0xEE;

// The image in a zeroed 65,536-byte block, as the unpacker reads it.
std::vector<uint8_t> block(uint16_t xmax, uint16_t ymax, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> b(65536, 0);
    b[0] = static_cast<uint8_t>(xmax);
    b[1] = static_cast<uint8_t>(xmax >> 8);
    b[2] = static_cast<uint8_t>(ymax);
    b[3] = static_cast<uint8_t>(ymax >> 8);
    std::copy(data.begin(), data.end(), b.begin() + 4);
    return b;
}

// A logo-sized image, 320 x 281, of flat stretches 16 pixels long in colours on both sides
// of C0h, so that the code has runs crossing row ends and single pixels above C0h.
uint8_t logo_pixel(int x, int y) { return static_cast<uint8_t>((x / 16) * 37 + y * 11); }

std::vector<uint8_t> logo_block() {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 281; ++y)
        for (int x = 0; x < 320; ++x) pixels.push_back(logo_pixel(x, y));
    const auto data = zoxfile::encode_rle(pixels.data(), pixels.size());
    return block(319, 280, data);
}

struct Band {
    uint16_t y_start, y_end;
};

class UnpackBand : public ::testing::TestWithParam<Band> {};

TEST_P(UnpackBand, KeepsOnlyTheBandsRows) {
    const Band band = GetParam();
    const auto image = logo_block();
    std::vector<uint8_t> buffer(65536, untouched);
    unpack(image.data(), buffer.data(), 0, band.y_start, 320, band.y_end);
    const size_t stored = static_cast<size_t>(band.y_end - band.y_start + 1) * 320;
    for (size_t i = 0; i < stored; ++i) {
        ASSERT_EQ(buffer[i], logo_pixel(static_cast<int>(i % 320), band.y_start + static_cast<int>(i / 320)))
            << "offset " << i;
    }
    for (size_t i = stored; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], untouched) << "offset " << i;
}

// The band 0, 100, 320, 120 fills offsets 0 to 6,719; the title band; the last rows.
INSTANTIATE_TEST_SUITE_P(Bands, UnpackBand, ::testing::Values(Band{100, 120}, Band{0, 66}, Band{270, 280}));

TEST(Unpack, SamePacketsAsTheFileLoader) {
    // C0h is one pixel, C1h v one pixel, a run of 6 carries from row 0 into row 1, and the
    // stride 3 puts (3, 0) on the byte that (0, 1) overwrites.
    const auto image = block(3, 2, {0xC0, 0xC1, 0xC8, 0xC6, 0x09, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
    std::vector<uint8_t> buffer(65536, untouched);
    unpack(image.data(), buffer.data(), 0, 0, 3, 2);
    // Pixels: row 0 C0 C8 09 09, row 1 09 09 09 09, row 2 01 02 03 04 at offsets 0, 3 and 6;
    // row 2 ends the image, so 05 06 are never read.
    const std::vector<uint8_t> expect = {0xC0, 0xC8, 0x09, 0x09, 0x09, 0x09, 0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 10), expect);
    EXPECT_EQ(buffer[10], untouched);
}

TEST(Unpack, ReadIndexWrapsWithinTheBlock) {
    // xmax 1, ymax 8000h: the 65,532 data bytes of 05h fill rows 0 to 32765; then the index
    // wraps to 0 and the header bytes 01 00 00 80 become rows 32766 and 32767.
    std::vector<uint8_t> image = block(1, 0x8000, {});
    std::fill(image.begin() + 4, image.end(), 0x05);
    std::vector<uint8_t> buffer(65536, untouched);
    unpack(image.data(), buffer.data(), 0, 32765, 2, 32768);
    const std::vector<uint8_t> expect = {0x05, 0x05, 0x01, 0x00, 0x00, 0x80, 0x05, 0x05};
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 8), expect);
    EXPECT_EQ(buffer[8], untouched);
}

struct Runaway {
    const char* name;
    uint16_t xmax, ymax;
};

void PrintTo(const Runaway& c, std::ostream* os) { *os << c.name; }

class UnpackRunaway : public ::testing::TestWithParam<Runaway> {};

TEST_P(UnpackRunaway, Stops) {
    const Runaway c = GetParam();
    std::vector<uint8_t> image = block(c.xmax, c.ymax, {});
    std::fill(image.begin() + 4, image.end(), 0xC0);
    std::vector<uint8_t> buffer(65536, untouched);
    unpack(image.data(), buffer.data(), 0, 0, 0xFFFF, 0xFFFF);
    // Every 16-bit offset is reachable by this window, none outside the buffer.
    EXPECT_EQ(buffer[0], 0xC0);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnpackRunaway,
                         ::testing::Values(Runaway{"XmaxFFFFh", 0xFFFF, 3}, Runaway{"YmaxFFFFh", 3, 0xFFFF}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
