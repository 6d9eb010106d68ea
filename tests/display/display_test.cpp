// The VGA layer and the palette fades, on a fresh offline machine.
#include <gtest/gtest.h>

#include "display/fade.h"
#include "display/modex_0.h"
#include "platform/dos.h"
#include "platform/vga.h"
#include "support/machine_fixture.h"

using zox::current_machine;
using zox::frame_start_ns;
using zox::testing::run_offline;

namespace {

// Time on the current machine, the same clock that advance_to moves, so the tests can place a call
// at a chosen point of a retrace period.
int64_t now() { return current_machine().now_ns(); }
zox::Vga& vga() { return current_machine().vga(); }

// The retrace period that time `ns` falls in.
int64_t period_of(int64_t ns) {
    // The division only estimates the period, e.g. 50,000,000 ns gives 3. The two loops then
    // correct it against frame_start_ns, so the result n has frame_start_ns(n) <= ns <
    // frame_start_ns(n + 1). It never goes below 0.
    int64_t n = ns * 70 / 1'000'000'000;
    while (frame_start_ns(n + 1) <= ns) ++n;
    while (n > 0 && frame_start_ns(n) > ns) --n;
    return n;
}

}  // namespace

TEST(Plot, WritesPlaneOfColumnWithoutClipping) {
    run_offline([] {
        set_modex_0();
        struct Case { uint16_t x, y; int plane; uint16_t offset; } cases[] = {
            {0, 200, 0, 16000},  // below the page: the first byte of the second page
            {0, 205, 0, 16},     // 320 * 205 wraps at 64 KB before the division
            {7, 3, 3, 241},      // 320 * 3 + 7 = 967 -> plane 3, byte 241
        };
        for (const auto& c : cases) {
            plot(c.x, c.y, 0x5A, 0);
            EXPECT_EQ(vga().plane(c.plane)[c.offset], 0x5A) << c.x << "," << c.y;
            // The same byte in the other three planes must still be 0. The cases use different
            // offsets, so a byte written by an earlier case can't upset this check.
            for (int p = 0; p < 4; ++p) {
                if (p == c.plane) continue;
                EXPECT_EQ(vga().plane(p)[c.offset], 0) << "plane " << p;
            }
        }
        // The last argument is added to the byte offset: column 1 of row 0 is plane 1, byte 0, so
        // the write lands on byte 48000 of that plane.
        plot(1, 0, 9, 48000);
        EXPECT_EQ(vga().plane(1)[48000], 9);
    });
}

TEST(SetModex0, ClearsAllButLastFourBytesAndShowsPageZero) {
    run_offline([] {
        bios_set_mode(0x13);
        // Fill every plane completely, through the map mask with chain-4 off.
        outportb(0x3C4, 4);
        outportb(0x3C5, 0x06);
        outportb(0x3C4, 2);
        // With all four planes enabled, one CPU write reaches the same offset in each, so 65536
        // writes fill 4 * 65536 bytes. With chain-4 on, the low address bits would pick a single
        // plane.
        outportb(0x3C5, 0x0F);
        fill_a000(0, 0xEE, 65536);
        set_modex_0();
        for (int p = 0; p < 4; ++p) {
            const uint8_t* plane = vga().plane(p);
            int nonzero = 0;
            for (int i = 0; i < 65532; ++i) nonzero += plane[i] != 0;
            EXPECT_EQ(nonzero, 0) << "plane " << p;
            for (int i = 65532; i < 65536; ++i) EXPECT_EQ(plane[i], 0xEE) << "plane " << p << " byte " << i;
        }
        // The hidden page is already set to 16000 while page 0 is both shown and active. The first
        // screen_swap therefore shows 0 and makes 16000 active, as the ScreenSwap test expects.
        EXPECT_EQ(display_addr, 16000);
        EXPECT_EQ(active_addr, 0);
        EXPECT_EQ(vga().start_address(), 0);
        EXPECT_EQ(vga().mode(), zox::VideoMode::Unchained);
    });
}

TEST(Retrace, SyncAndSetDisplayEndAtTheNextRetraceStart) {
    run_offline([] {
        bios_set_mode(0x13);
        // From the middle of a period.
        current_machine().advance_to(frame_start_ns(3) + 5'000'000);
        sync();
        const int64_t t1 = now();
        EXPECT_EQ(period_of(t1), 4);
        // The clock moves on while the wait runs, so the test allows a small slack rather than an
        // exact time.
        EXPECT_LT(t1 - frame_start_ns(4), 3000) << "sync returns right at the retrace start";
        // Called during a retrace: it must wait for the next one.
        EXPECT_TRUE(zox::Vga::in_retrace(now()));
        // If the retrace already under way were accepted, this would return in period 4 and the
        // check for period 5 would fail.
        set_display(80);
        const int64_t t2 = now();
        EXPECT_EQ(period_of(t2), 5);
        EXPECT_LT(t2 - frame_start_ns(5), 6000);
        EXPECT_EQ(vga().start_address(), 80);
        EXPECT_EQ(display_addr, 80);
        // And sync called during a retrace waits for the next one as well.
        sync();
        EXPECT_EQ(period_of(now()), 6);
    });
}

TEST(ScreenSwap, AlternatesPages) {
    run_offline([] {
        set_modex_0();
        screen_swap();
        EXPECT_EQ(vga().start_address(), 0);
        EXPECT_EQ(active_addr, 16000);
        // A page is 320 * 200 / 4 = 16000 bytes per plane, so clear must fill 16000 to 31999 of
        // the active page. The bytes on either side catch a fill that starts early or runs long.
        clear(7);
        EXPECT_EQ(vga().plane(2)[16000], 7);
        EXPECT_EQ(vga().plane(2)[31999], 7);
        EXPECT_EQ(vga().plane(2)[32000], 0);
        EXPECT_EQ(vga().plane(2)[15999], 0);
        screen_swap();
        EXPECT_EQ(vga().start_address(), 16000);
        EXPECT_EQ(active_addr, 0);
    });
}

TEST(Dac, SetRgbRegAndReadBackWithAutoIncrement) {
    run_offline([] {
        set_rgb_reg(10, 1, 2, 3);
        set_rgb_reg(11, 63, 62, 61);
        outportb(0x3C7, 10);
        uint8_t got[6];
        for (auto& g : got) g = inportb(0x3C9);
        const uint8_t want[6] = {1, 2, 3, 63, 62, 61};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], want[i]) << i;
        // One write index, six components: two entries in a row; values keep 6 bits.
        outportb(0x3C8, 255);
        // Bit 6 is set in each value and must be dropped: 0x42 reads back as 2. The first three
        // writes fill entry 255, the next three entry 0.
        for (int i = 0; i < 6; ++i) outportb(0x3C9, static_cast<uint8_t>(0x40 | i));
        EXPECT_EQ(vga().dac(255, 2), 2);
        EXPECT_EQ(vga().dac(0, 0), 3) << "the write index wraps from 255 to 0";
        EXPECT_EQ(vga().dac(0, 2), 5);
    });
}

TEST(Fades, FadeDownKeepsEntryZeroAndLasts64Frames) {
    run_offline([] {
        bios_set_mode(0x13);
        set_rgb_reg(0, 40, 41, 42);
        // 63 is the largest 6-bit component, so this entry has the furthest to fall.
        set_rgb_reg(200, 63, 1, 0);
        // Starting right at a retrace makes the difference in periods below a count of whole
        // frames.
        sync();
        const int64_t start = period_of(now());
        fade_down_screen_asm();
        EXPECT_EQ(period_of(now()) - start, 64);
        EXPECT_EQ(vga().dac(0, 0), 40);
        EXPECT_EQ(vga().dac(0, 2), 42);
        for (int e = 1; e < 256; ++e)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(vga().dac(e, c), 0) << e;
    });
}

TEST(Fades, CompleteFadeUpTakes512FramesEvenWhenNothingChanges) {
    run_offline([] {
        bios_set_mode(0x13);
        for (int i = 0; i < 768; ++i) spare_pal0[i] = spare_pal1[i] = static_cast<uint8_t>(i % 64);
        // Component 30 is entry 10, red (30 / 3 = 10, remainder 0), which is why dac(10, 0) is
        // read at the end.
        spare_pal0[30] = 50;  // a working value above its target
        spare_pal1[30] = 10;
        sync();
        const int64_t start = period_of(now());
        uint32_t before[256];
        // Earlier writes to the DAC count too, so only the difference from this snapshot belongs
        // to the fade.
        for (int e = 0; e < 256; ++e) before[e] = vga().dac_entry_writes(e);
        fade_up_pic();
        EXPECT_EQ(period_of(now()) - start, 512);
        // 256 writes per entry over 512 frames: the palette is rewritten on half as many steps as
        // there are frames, even for entries already at their target.
        for (int e = 0; e < 256; ++e) ASSERT_EQ(vga().dac_entry_writes(e) - before[e], 256u) << e;
        EXPECT_EQ(spare_pal0[30], 50) << "a fade-up never lowers a component";
        EXPECT_EQ(vga().dac(10, 0), 50);
    });
}

TEST(Fades, StepFadesReachTheirTargetsAndFadeUp2LeavesLowEntries) {
    run_offline([] {
        bios_set_mode(0x13);
        reset_modex_0();
        for (int i = 0; i < 768; ++i) spare_pal2[i] = spare_pal1[i] = 63;
        uint32_t before[256];
        for (int e = 0; e < 256; ++e) before[e] = vga().dac_entry_writes(e);
        // Going from 0 to 63 by ones takes 63 steps. The extra calls show that the value stays at
        // its target, while the entries from 56 up are still written on each call.
        for (int step = 0; step < 70; ++step) fade_up2();
        for (int e = 0; e < 56; ++e) EXPECT_EQ(vga().dac_entry_writes(e), before[e]) << e;
        for (int e = 56; e < 256; ++e) EXPECT_EQ(vga().dac_entry_writes(e) - before[e], 70u) << e;
        EXPECT_EQ(vga().dac(56, 0), 63);
        // The target for this component was 63 as well, so a 0 here shows that fade_up2 leaves the
        // low entries alone in the working palette too, not just in the DAC.
        EXPECT_EQ(spare_pal0[0], 0);
        // fade_up_gou: one step per call over every entry, toward spare_pal1.
        reset_modex_0();
        spare_pal1[0] = 2;
        fade_up_gou();
        EXPECT_EQ(vga().dac(0, 0), 1);
        fade_up_gou();
        // The third call has nothing left to do: the component goes 0, 1, 2 and must stay at 2.
        fade_up_gou();
        EXPECT_EQ(vga().dac(0, 0), 2);
    });
}

TEST(Retrace, AStopDuringARetraceWaitEndsTheProgram) {
    zox::MachineConfig config;
    config.max_ns = 1'000'000'000;
    // Declared outside the lambda so that it can still be read once the stop has ended the
    // program.
    bool after_stop = false;
    auto o = run_offline(
        [&] {
            // The loop has no exit of its own, so run_offline can return only because the stop
            // ends it.
            for (;;) {
                sync();
                // sync itself returns when the time limit falls inside its wait, leaving the stop
                // pending for the program to see.
                if (dos_stop_pending()) {
                    after_stop = true;
                    poke_a000(0, 1);  // the next touch raises the stop
                    ADD_FAILURE() << "the touch after a pending stop must not return";
                }
            }
        },
        config);
    EXPECT_TRUE(after_stop);
    EXPECT_TRUE(o.result.timed_out);
    // One second of machine time at about 70 frames per second.
    EXPECT_EQ(o.rec.frames.size(), 70u);
}
