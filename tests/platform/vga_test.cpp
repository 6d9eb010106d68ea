// Scan-out: what the VGA shows for its registers and memory, in each mode.
#include <gtest/gtest.h>

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "support/machine_fixture.h"

using zox::current_machine;
using zox::VideoMode;
using zox::testing::run_offline;

namespace {

// The sequencer takes a register index on 0x3C4 and then its value on 0x3C5, so the order of the
// two writes matters.
void seq(uint8_t i, uint8_t v) {
    outportb(0x3C4, i);
    outportb(0x3C5, v);
}
// The CRT controller uses the same index-then-value pair, on ports 0x3D4 and 0x3D5.
void crtc(uint8_t i, uint8_t v) {
    outportb(0x3D4, i);
    outportb(0x3D5, v);
}
// A 70 Hz frame lasts 14,285,714.3 ns; rounding up keeps n waits from falling short of n frames.
// The LL suffix makes the product 64-bit, as a 32-bit one would overflow from 151 frames.
void wait_frames(int n) { current_machine().advance(n * 14'285'715LL); }

// A test picture: pixel (x, y) = (x * 3 + y * 7) & 255.
uint8_t pattern(int x, int y) { return static_cast<uint8_t>((x * 3 + y * 7) & 255); }

}  // namespace

TEST(ScanOut, Mode13hShowsVideoMemoryLinearlyThroughTheDac) {
    auto o = run_offline(
        [] {
            bios_set_mode(0x13);
            uint8_t page[64000];
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 320; ++x) page[y * 320 + x] = pattern(x, y);
            copy_to_a000(0, page, 64000);
            // Selects entry 7; the next three writes are its red, green and blue. Pixels are
            // compared as palette indices below, so recolouring an entry doesn't disturb them.
            outportb(0x3C8, 7);
            outportb(0x3C9, 63);
            outportb(0x3C9, 32);
            outportb(0x3C9, 1);
            wait_frames(2);
        },
        {}, true);
    const auto& f = o.rec.frames.back();
    ASSERT_EQ(f.mode, VideoMode::Mode13h);
    ASSERT_EQ(f.width, 320);
    for (int y = 0; y < 200; y += 13)
        for (int x = 0; x < 320; x += 7) ASSERT_EQ(f.pixels[y * 320 + x], pattern(x, y)) << x << "," << y;
    // 6-bit DAC values widen to 8 bits: 63 -> 255, 32 -> 130, 1 -> 4.
    EXPECT_EQ(f.palette[7 * 3], 255);
    // The widening repeats the top two bits at the bottom: 32 * 4 + (32 >> 4) = 130.
    EXPECT_EQ(f.palette[7 * 3 + 1], 130);
    EXPECT_EQ(f.palette[7 * 3 + 2], 4);
    // The default 256-colour palette: entry 15 white, 16 black, 31 white, 32 blue.
    EXPECT_EQ(f.palette[15 * 3], 255);
    EXPECT_EQ(f.palette[31 * 3 + 1], 255);
    EXPECT_EQ(f.palette[32 * 3 + 2], 255);
    EXPECT_EQ(f.palette[32 * 3], 0);
}

TEST(ScanOut, UnchainedModeFollowsStartAddressAndPlanes) {
    // Static so that the captureless lambda can set it and the checks after the run can read it.
    static int64_t changed_at = 0;
    auto o = run_offline(
        [] {
            bios_set_mode(0x13);
            // Turns chain-4 off, so the map mask chooses the plane. The CRTC writes that follow
            // switch scan-out from doubleword to byte addressing, with 0x28 giving 80 bytes a
            // line.
            seq(4, 0x06);
            crtc(0x14, 0x00);
            crtc(0x17, 0xE3);
            crtc(0x13, 0x28);
            // One row more than the screen shows, so that the bottom line still has picture data
            // once the start address moves down.
            for (int y = 0; y < 201; ++y)
                for (int x = 0; x < 320; ++x) {
                    // Four neighbouring pixels share one address, one per plane: x = 5 goes to
                    // plane 1 (mask 2) at byte y * 80 + 1.
                    seq(2, static_cast<uint8_t>(1 << (x & 3)));
                    poke_a000(static_cast<uint16_t>(y * 80 + x / 4), pattern(x, y));
                }
            wait_frames(1);
            // The count taken before the start address changes; the frame at index changed_at - 1
            // is therefore the last one with the old address.
            changed_at = current_machine().frames_scanned();
            crtc(0x0C, 0);
            crtc(0x0D, 80);  // one line further down
            wait_frames(1);
        },
        {}, true);
    // Guards the subtraction below, which would wrap to a huge index at 0.
    ASSERT_GT(changed_at, 0);
    const auto& before = o.rec.frames[static_cast<size_t>(changed_at) - 1];
    const auto& after = o.rec.frames.back();
    ASSERT_EQ(before.mode, VideoMode::Unchained);
    for (int y = 0; y < 200; y += 11)
        for (int x = 0; x < 320; x += 3) {
            ASSERT_EQ(before.pixels[y * 320 + x], pattern(x, y)) << x << "," << y;
            ASSERT_EQ(after.pixels[y * 320 + x], pattern(x, y + 1)) << x << "," << y;
        }
}

TEST(ScanOut, CopyAcrossARetraceShowsOnlyTheBytesWrittenBeforeIt) {
    auto o = run_offline(
        [] {
            bios_set_mode(0x13);
            // The copy takes 200 ns a byte, so starting 200,000 ns early puts the retrace right
            // after byte 999.
            current_machine().advance_to(zox::frame_start_ns(5) - 1000 * 200);  // 1000 bytes before
            static uint8_t page[64000];
            for (auto& b : page) b = 9;
            copy_to_a000(0, page, 64000);
            // The whole copy lasts 12.8 ms and ends before the next retrace; these 15 ms carry the
            // run past that one, so the last frame shows the full page.
            current_machine().advance(15'000'000);
        },
        {}, true);
    const auto& f = o.rec.frames.at(4);  // scanned at the start of period 5
    // Frame numbers start at 1, so index 4 holds frame 5.
    ASSERT_EQ(f.number, 5);
    EXPECT_EQ(f.pixels[999], 9);
    EXPECT_EQ(f.pixels[1000], 0);
    EXPECT_EQ(o.rec.frames.back().pixels[63999], 9);
}

TEST(ScanOut, TextModeDrawsCharactersInNineByS16Cells) {
    auto o = run_offline(
        [] {
            bios_set_mode(0x03);
            // The literal is split because a hex escape takes every hex digit that follows:
            // unsplit, the A would become part of the escape.
            dos_write(dos_stdout, "\xDB" "A\n\xB0");
            wait_frames(1);
        },
        {}, true);
    const auto& f = o.rec.frames.back();
    ASSERT_EQ(f.mode, VideoMode::Text);
    ASSERT_EQ(f.width, 720);
    ASSERT_EQ(f.height, 400);
    auto at = [&](int x, int y) { return f.pixels[y * 720 + x]; };
    // A full block fills its whole 9x16 cell (line-drawing range repeats column 8 into 9).
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 9; ++x) ASSERT_EQ(at(x, y), 7) << x << "," << y;
    // "A" in the next cell has both grey and black pixels, and a black ninth column.
    int lit = 0;
    // Counts over the eight glyph columns only, 128 pixels in all. The loose bounds below show a
    // partly lit cell without depending on the exact font.
    for (int y = 0; y < 16; ++y)
        for (int x = 9; x < 17; ++x) lit += at(x, y) == 7;
    EXPECT_GT(lit, 10);
    EXPECT_LT(lit, 100);
    for (int y = 0; y < 16; ++y) EXPECT_EQ(at(17, y), 0);
    // Light grey is DAC entry 7: (42, 42, 42) -> 170.
    EXPECT_EQ(f.palette[7 * 3], 170);
}

TEST(Ports, UnknownPortsReadAsAnEmptyBusAndCostTime) {
    run_offline([] {
        const int64_t t = current_machine().now_ns();
        EXPECT_EQ(inportb(0x60), 0xFF);
        outportb(0x1234, 1);
        // The read and the write together cost 2000 ns, although neither port has a device behind
        // it.
        EXPECT_EQ(current_machine().now_ns() - t, 2000);
    });
}
