// The console: teletype, scrolling, clearing, and the host's UTF-8 copy.
#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/textmode.h"
#include "support/machine_fixture.h"

using zox::TextConsole;
using zox::testing::run_offline;

TEST(Console, Cp437BytesReachTheHostAsUtf8) {
    auto o = run_offline([] {
        // 82h is é and E9h is Θ in CP437, while E9h is é in Latin-1, so a copy that took the bytes
        // for Latin-1 would fail here.
        dos_write(dos_stdout, "\xB0\xB1\xB2\xDB \x82t\xE9\n");
        dos_write(dos_stderr, "err\n");
    });
    EXPECT_EQ(o.rec.out, "\u2591\u2592\u2593\u2588 \u00e9t\u0398\n");
    EXPECT_EQ(o.rec.err, "err\n");
}

TEST(Console, TeletypeWrapsScrollsAndClears) {
    TextConsole t;
    t.write(std::string(85, 'x'));
    EXPECT_EQ(t.cursor_row(), 1);
    EXPECT_EQ(t.cursor_column(), 5);
    // On row 1: a and b take columns 0 and 1, the tab moves to 8 for c, and two backspaces go from
    // 9 to 7 without erasing.
    t.write("\rab\tc\b\bZ");
    EXPECT_EQ(t.char_at(1, 0), 'a');
    EXPECT_EQ(t.char_at(1, 7), 'Z');
    EXPECT_EQ(t.char_at(1, 8), 'c');
    // From row 1, 23 newlines reach row 24 and the other 7 scroll, leaving the last text on row
    // 23.
    for (int i = 0; i < 30; ++i) t.write("line\n");
    EXPECT_EQ(t.cursor_row(), 24);
    EXPECT_EQ(t.char_at(23, 0), 'l');
    EXPECT_EQ(t.char_at(24, 0), ' ');
    t.clear();
    EXPECT_EQ(t.cursor_row(), 0);
    EXPECT_EQ(t.cursor_column(), 0);
    EXPECT_EQ(t.char_at(23, 0), ' ');
    EXPECT_EQ(t.attr_at(23, 0), 0x07);
}

TEST(Console, ModeSetAndClearScreenEmptyTheTextScreen) {
    auto o = run_offline([] {
        dos_write(dos_stdout, "hello");
        dos_clrscr();
        auto& t = zox::current_machine().text();
        EXPECT_EQ(t.char_at(0, 0), ' ');
        // The clear also homed the cursor, so this x lands on (0, 0), where the mode sets must
        // erase it.
        dos_write(dos_stdout, "x");
        bios_set_mode(0x13);
        bios_set_mode(0x03);
        EXPECT_EQ(t.char_at(0, 0), ' ');
    });
    EXPECT_EQ(o.rec.clears, 1);
    EXPECT_EQ(o.rec.modes, (std::vector<uint8_t>{0x13, 0x03}));
}
