// The demo sequence: start-up failures, the credits screen, and whole shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/midas2.h"
#include "demo/zox_mulb.h"
#include "kit/test_modules.h"
#include "platform/dos.h"
#include "platform/kit_testing.h"
#include "platform/machine.h"
#include "platform/midas.h"
#include "platform/textmode.h"
#include "support/machine_fixture.h"

using zox::current_machine;
using zox::testing::run_offline;

namespace {

// These tests run the demo's entry point and its credits functions on a simulated machine, then
// compare what was recorded: console text, video modes, opened files and song positions. Short
// cases go through run_offline and read its record; whole shows go through run_program with a
// ShowWatch listener, after stage() has filled the fixture's directory. The program's globals
// info, MP and credits are read directly. Since credits_utf8() converts whatever credits holds
// when it is called, the rows must have been built before an expectation uses it.
const std::string kMemoryMessage = "ZEZOR Error...  Probably too little conventional memory!!\n";
const std::string kKitMessage = "ZEZOR Error...\n";
const std::string kUninitMessage = "ZEZOR Error..  Can't uninitialise ZEZOR...\n";
const std::string kAbnormal = "Abnormal program termination\n";

// Code page 437 as the host shows it, for the bytes the credits use.
std::string utf8_of(const char* cp437) {
    std::string s;
    for (const char* p = cp437; *p; ++p) {
        // Where plain char is signed, byte 0xB0 reads as -80 and would match no case, so it is
        // made unsigned first. Bytes not listed pass through unchanged, which gives valid UTF-8
        // only for ASCII.
        switch (static_cast<uint8_t>(*p)) {
        case 0xB0: s += "\u2591"; break;
        case 0xB1: s += "\u2592"; break;
        case 0xB2: s += "\u2593"; break;
        case 0xDB: s += "\u2588"; break;
        default: s += *p;
        }
    }
    return s;
}

std::string credits_utf8() {
    std::string s;
    // No separator is added, because each row already ends in its own newline.
    for (const auto& row : credits) s += utf8_of(row);
    return s;
}

// ---- Start-up failures -----------------------------------------------------------------

TEST(DemoMain, StartUpFailuresEndBeforeAnySceneRuns) {
    struct Case {
        const char* what;
        std::vector<uint8_t> module;  // empty: no MULBA009.ZOX at all
        bool present;
        int status;
        std::string err;
        // Whether info is non-null at the moment the program exits.
        bool info_allocated;
    };
    // The first two cases stop with status 1 before info is allocated. The third gets further:
    // info exists but its chans is still null, and the run ends with status 0 although an error
    // message is printed.
    const Case cases[] = {
        {"no module file", {}, false, 1, kKitMessage, false},
        {"a module file in no known format", std::vector<uint8_t>(3000, 0x55), true, 1, kKitMessage, false},
        {"a module with 0 channels", kit_tests::s3m(0, 2), true, 0, kMemoryMessage, true},
    };
    for (const Case& c : cases) {
        kit_tests::TempDir dir;
        if (c.present) dir.write("MULBA009.ZOX", c.module);
        zox::MachineConfig config;
        config.current_dir = dir.path;
        // chans_set starts true so that the EXPECT_FALSE below can pass only if the destructor of
        // look really ran.
        bool info_set = false, chans_set = true;
        auto o = run_offline([&] {
            // A statement placed after zox_mulb_main() would be skipped when a fatal exit unwinds,
            // but a local object's destructor still runs. The struct holds pointers because a
            // local class cannot use the enclosing function's automatic variables.
            struct Look {
                bool* info_set;
                bool* chans_set;
                ~Look() {  // runs as the fatal exit unwinds
                    *info_set = info != nullptr;
                    *chans_set = info && info->chans;
                }
            } look{&info_set, &chans_set};
            zox_mulb_main();
        }, config);
        EXPECT_EQ(o.result.status, c.status) << c.what;
        EXPECT_EQ(o.rec.err, c.err) << c.what;
        EXPECT_EQ(o.rec.out, "") << c.what;
        EXPECT_EQ(o.rec.modes, std::vector<uint8_t>{0x03}) << c.what << ": text mode and nothing else";
        // The name is recorded even when the file is absent, as the first case shows.
        EXPECT_EQ(o.rec.opened, std::vector<std::string>{"MULBA009.ZOX"}) << c.what << ": no scene opened a file";
        EXPECT_EQ(info_set, c.info_allocated) << c.what;
        EXPECT_FALSE(chans_set) << c.what;
        EXPECT_EQ(MP, nullptr) << c.what << ": the music is closed";
    }
}

// ---- Credits -----------------------------------------------------------------------------

std::string cols(const char* row, int from, int to) { return std::string(row + from, row + to + 1); }
// Returns exactly `width` characters: at width 12, ninety W's are cut to twelve and an empty
// string becomes twelve spaces.
std::string padded(std::string s, size_t width) {
    s.resize(std::min(s.size(), width));
    s.resize(width, ' ');
    return s;
}

TEST(DemoCredits, TenRowsWithTheFrameFixedWhateverTheNames) {
    const std::string long_text(90, 'W');
    // The texts are the real credits, all fields empty, all fields longer than any column, and a
    // set chosen to fill some fields exactly.
    const credits_text cases[] = {
        zox_credits,
        {"", "", "", "", {"", "", "", ""}},
        {long_text.c_str(), long_text.c_str(), long_text.c_str(), long_text.c_str(),
         {long_text.c_str(), long_text.c_str(), long_text.c_str(), long_text.c_str()}},
        {"ABCDEFGH", "Exactly Thirty-One Characters!!", "x", "0", {"TwelveLetter", "a", "bb", "ccc"}},
    };
    const char* const roles[] = {"CODING", "CODING", "GRAPHICS", "MUSIC"};
    for (const credits_text& t : cases) {
        char rows[credits_rows][credits_row_bytes];
        // Filling with '?' makes a column that make_credits leaves unwritten show up as a mismatch
        // instead of passing by chance.
        std::memset(rows, '?', sizeof rows);
        make_credits(t, rows);
        const std::string label = std::string("makers '") + t.makers + "'";
        for (int r = 0; r < credits_rows; ++r) {
            const char* row = rows[r];
            // This must be an ASSERT, since the checks below index up to column 72. A row is 72
            // visible columns and a newline.
            ASSERT_EQ(std::strlen(row), 73u) << label << " row " << r;
            EXPECT_EQ(row[72], '\n');
            EXPECT_EQ(cols(row, 0, 5), "      ") << label << " row " << r;
            if (r == 0 || r == 9) {
                // 2 + 3 + 4 + 48 + 4 + 3 + 2 = 66 characters, which is columns 6 to 71.
                const std::string border = std::string(2, '\xB0') + std::string(3, '\xB1') + std::string(4, '\xB2') +
                                           std::string(48, '\xDB') + std::string(4, '\xB2') +
                                           std::string(3, '\xB1') + std::string(2, '\xB0');
                EXPECT_EQ(cols(row, 6, 71), border) << label << " row " << r;
            } else {
                EXPECT_EQ(row[6], '\xB0') << label << " row " << r;
                EXPECT_EQ(row[71], '\xB0') << label << " row " << r << ": the right side bar";
            }
        }
        const std::string intro = "You Have Been Watching The Very First ";
        EXPECT_EQ(cols(rows[1], 7, 12), "      ");
        // The fixed words take 38 and 12 characters, so an eight-letter name fills the 58 columns
        // exactly. With a longer name the end of the sentence is cut, never the side bar.
        EXPECT_EQ(cols(rows[1], 13, 70), padded(intro + t.makers + " Production.", 58)) << label;
        EXPECT_EQ(cols(rows[2], 7, 70), std::string(24, ' ') + "CONTACT US AT:" + std::string(26, ' '));
        // The brackets take 5 + 3 characters, which leaves 31 of the 39 columns for the board's
        // name; a longer name pushes the closing bracket out.
        EXPECT_EQ(cols(rows[3], 7, 45), padded("  -[ " + std::string(t.board) + " ]-", 39)) << label;
        EXPECT_EQ(cols(rows[4], 7, 45), padded("    SysOp: " + std::string(t.sysop), 39)) << label;
        EXPECT_EQ(cols(rows[5], 7, 45), padded("   " + std::string(t.phone), 39)) << label;
        EXPECT_EQ(cols(rows[6], 7, 45), std::string(39, ' '));
        for (int m = 0; m < 4; ++m) {
            // Rows 3 to 6 are shared: contact details in columns 7 to 45, a member's name in 46 to
            // 57 and the role in 58 to 70, or 39 + 12 + 13 = 64 columns between the bars.
            const char* row = rows[3 + m];
            EXPECT_EQ(cols(row, 46, 57), padded(t.members[m], 12)) << label << " member " << m;
            EXPECT_EQ(cols(row, 58, 70), padded(std::string(": ") + roles[m], 13)) << label << " member " << m;
        }
        EXPECT_EQ(cols(rows[7], 7, 70), std::string(64, ' '));
        EXPECT_EQ(cols(rows[8], 7, 70), std::string(21, ' ') + "Expect To See Us Again" + std::string(21, ' '));
    }
    // The board's number is a fictional one.
    EXPECT_NE(std::string(zox_credits.phone).find("555 01"), std::string::npos);
    EXPECT_STREQ(zox_credits.makers, "ZOX");
}

TEST(DemoCredits, ShownInCodePage437OnTheScreenAndInUtf8OnStandardOutput) {
    make_credits(zox_credits, credits);
    std::vector<std::string> screen;
    int cursor_row = -1;
    auto o = run_offline([&] {
        // Starting in graphics mode with text already written shows that show_credits itself
        // changes the mode and clears the screen: the old text stays in standard output but must
        // be gone from the screen.
        bios_set_mode(0x13);
        dos_write(dos_stdout, "old text\n");
        show_credits();
        // The screen is copied inside the run, while the machine is still the current one.
        const zox::TextConsole& text = current_machine().text();
        for (int r = 0; r < zox::TextConsole::kRows; ++r) {
            std::string line;
            for (int c = 0; c < zox::TextConsole::kColumns; ++c) line += static_cast<char>(text.char_at(r, c));
            screen.push_back(line);
        }
        cursor_row = text.cursor_row();
    });
    ASSERT_EQ(o.result.status, 0);
    EXPECT_EQ(o.rec.out, "old text\n" + credits_utf8());
    EXPECT_EQ(o.rec.modes, (std::vector<uint8_t>{0x13, 0x03}));
    EXPECT_EQ(o.rec.clears, 1);
    ASSERT_EQ(screen.size(), 25u);
    // The screen keeps the raw code page bytes, so the rows are compared without conversion.
    // Taking 72 characters drops the newline, and eight spaces fill the line to 80.
    for (int r = 0; r < credits_rows; ++r)
        EXPECT_EQ(screen[r], padded(std::string(credits[r], 72), 80)) << "screen row " << r;
    for (int r = credits_rows; r < 25; ++r) EXPECT_EQ(screen[r], std::string(80, ' ')) << "screen row " << r;
    EXPECT_EQ(cursor_row, credits_rows);
}

// ---- Whole shows -------------------------------------------------------------------------

// What a whole show did, without keeping its pictures.
struct ShowWatch : zox::Listener {
    std::string out, err;
    std::vector<uint8_t> modes;
    std::vector<std::string> opened;
    std::vector<uint16_t> positions;  // every position seen at a scan-out, in order
    // Once set it stays set, so a single step back anywhere in the show is enough to fail the
    // check.
    bool went_back = false;
    // Position and row as one number, position * 64 + row, so that order can be tested with one
    // comparison. Position 2, row 0 is 128; going from there to position 1, row 63 gives 127 and
    // counts as a step back.
    uint32_t place = 0;

    void on_frame(const zox::Machine& m, const zox::Frame&) override {
        const auto s = m.song_state();
        // Frames shown while there is no song state leave the record untouched.
        if (!s) return;
        const uint32_t p = s->first * 64u + s->second;
        if (p < place) went_back = true;
        place = p;
        // Only immediate repeats are dropped: 0, 0, 1, 1, 0 is stored as 0, 1, 0.
        if (positions.empty() || positions.back() != s->first) positions.push_back(s->first);
    }
    void on_mode_set(const zox::Machine&, uint8_t mode) override { modes.push_back(mode); }
    void on_file_open(const zox::Machine&, std::string_view name, bool) override { opened.emplace_back(name); }
    void on_console(const zox::Machine&, int stream, std::string_view text) override {
        (stream == 2 ? err : out) += text;
    }
};

class WholeShow : public ::testing::Test {
protected:
    kit_tests::TempDir dir;

    // The show's pictures from the build, and `module` as its music.
    void stage(const std::vector<uint8_t>* module) {
        for (int i = 0; i <= 8; ++i) {
            const std::string name = "MULBA00" + std::to_string(i) + ".ZOX";
            const auto from = std::filesystem::path(ZOX_DATA_DIR) / name;
            // A failed ASSERT returns from this helper only, so callers wrap stage() in
            // ASSERT_NO_FATAL_FAILURE to stop the test as well.
            ASSERT_TRUE(std::filesystem::exists(from)) << from << " is made by the build";
            std::filesystem::copy_file(from, dir.path / name);
        }
        if (module) dir.write("MULBA009.ZOX", *module);
    }
    zox::RunResult show(zox::Listener& watch) {
        zox::MachineConfig config;
        config.current_dir = dir.path;
        config.listener = &watch;
        // Fifteen minutes in nanoseconds. The LL suffix is needed because the product does not fit
        // in a 32-bit int.
        config.max_ns = 900LL * 1'000'000'000;
        return zox::run_program(config, zox_mulb_main);
    }
};

TEST_F(WholeShow, AOneOrderSongStillRunsTheShowToTheCredits) {
    const auto module = kit_tests::Mod{{0}, {kit_tests::beat()}}.bytes();
    ASSERT_NO_FATAL_FAILURE(stage(&module));
    ShowWatch watch;
    const auto r = show(watch);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(watch.err, "");
    EXPECT_EQ(watch.out, credits_utf8());
    EXPECT_FALSE(watch.went_back);
    ASSERT_FALSE(watch.positions.empty());
    // The song has a single order, yet the reported position must keep growing to at least 30 for
    // the show to reach its end.
    EXPECT_GE(watch.positions.back(), 30);
    EXPECT_EQ(watch.modes.front(), 0x13);
    EXPECT_EQ(watch.modes.back(), 0x03);
    EXPECT_EQ(watch.opened.front(), "MULBA009.ZOX");
    for (int i = 0; i <= 8; ++i)
        EXPECT_NE(std::find(watch.opened.begin(), watch.opened.end(), "MULBA00" + std::to_string(i) + ".ZOX"),
                  watch.opened.end())
            << "picture " << i;
    EXPECT_EQ(MP, nullptr);
}

TEST_F(WholeShow, AShutdownFailureAfterTheCreditsAbortsWithStatusThree) {
    const auto module = kit_tests::Mod{{0}, {kit_tests::beat()}}.bytes();
    ASSERT_NO_FATAL_FAILURE(stage(&module));
    // The fault is armed when the credits switch to text mode, after the program's resets.
    ShowWatch failing;
    // Every callback that ShowWatch overrides is forwarded; one left out would fall to the base
    // class and be missing from the record.
    struct ArmOnCredits : zox::Listener {
        ShowWatch* inner;
        void on_frame(const zox::Machine& m, const zox::Frame& f) override { inner->on_frame(m, f); }
        void on_mode_set(const zox::Machine& m, uint8_t mode) override {
            inner->on_mode_set(m, mode);
            if (mode == 0x03) zox::kit_testing::fail_next_shutdown();
        }
        void on_file_open(const zox::Machine& m, std::string_view n, bool f) override { inner->on_file_open(m, n, f); }
        void on_console(const zox::Machine& m, int s, std::string_view t) override { inner->on_console(m, s, t); }
    } arm;
    arm.inner = &failing;
    const auto f = show(arm);
    EXPECT_EQ(f.status, 3);
    EXPECT_EQ(failing.out, credits_utf8()) << "the credits come before the shutdown";
    EXPECT_EQ(failing.err, kUninitMessage + kAbnormal);
    ASSERT_FALSE(failing.modes.empty());
    EXPECT_EQ(failing.modes.back(), 0x03);
}

TEST_F(WholeShow, TheProjectsModulePlaysPositionsZeroToThirtyInOrder) {
    const auto built = std::filesystem::path(ZOX_DATA_DIR) / "MULBA009.ZOX";
    if (!std::filesystem::exists(built)) GTEST_SKIP() << built << " is not built";
    ASSERT_NO_FATAL_FAILURE(stage(nullptr));
    // copy_file without an overwrite option fails if the target exists, so stage() was given a
    // null module to leave this name free.
    std::filesystem::copy_file(built, dir.path / "MULBA009.ZOX");
    ShowWatch watch;
    const auto r = show(watch);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(watch.err, "");
    EXPECT_EQ(watch.out, credits_utf8());
    ASSERT_GE(watch.positions.size(), 31u);
    // Index and position agree only if no position from 0 to 30 was missed or seen again out of
    // turn. Positions after 30 are allowed.
    for (uint16_t p = 0; p <= 30; ++p) EXPECT_EQ(watch.positions[p], p) << "position " << p;
    EXPECT_FALSE(watch.went_back);
}

}  // namespace
