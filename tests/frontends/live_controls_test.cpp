// The live program's controls without a window: its command line, where the seeking keys
// lead, the on-screen display's band and the screenshot files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "frontends/live/keys.h"
#include "frontends/live/options.h"
#include "frontends/live/osd.h"
#include "frontends/live/screenshot.h"
#include "frontends/common/show_scenes.h"
#include "frontends/common/show_time.h"
#include "platform/dos.h"
#include "platform/textmode.h"
#include "programs.h"
#include "test_files.h"

namespace zox::frontends_testing {
namespace {

using live::Command;
using live::KeyCommand;
using live::LiveParseOutcome;

constexpr int64_t kS = 1'000'000'000;

// The table of scenes made in a child process is the one made here, names of any bytes
// included; a child that dies is reported, and one still running is ended with its owner.
TEST(SceneTableProcess, GivesTheTableOfTheRunHereOrSaysWhyNot) {
    const auto program = [] {
        bios_set_mode(0x13);
        dos_scene("first");
        for (int i = 0; i < 30; ++i) inportb(0x3DA);
        dos_scene("two words");
        copy_to_a000(0, std::vector<uint8_t>(64000, 1).data(), 64000);
        dos_scene("");
        dos_exit(7);
    };
    const SceneTable here = make_scene_table(".", program);
    ASSERT_EQ(here.scenes.size(), 3u);
    ASSERT_GT(here.length_ns, 0);
    SceneTableProcess child;
    std::string error;
    ASSERT_TRUE(child.start(".", program, error)) << error;
    const SceneTable& there = child.table().get();
    ASSERT_EQ(there.scenes.size(), here.scenes.size());
    for (size_t i = 0; i < here.scenes.size(); ++i) {
        EXPECT_EQ(there.scenes[i].name, here.scenes[i].name);
        EXPECT_EQ(there.scenes[i].start_ns, here.scenes[i].start_ns);
    }
    EXPECT_EQ(there.length_ns, here.length_ns);
    EXPECT_EQ(there.status, 7);

    SceneTableProcess killed;
    ASSERT_TRUE(killed.start(".", [] { std::raise(SIGKILL); }, error)) << error;
    try {
        killed.table().get();
        ADD_FAILURE() << "a table from a killed run";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("signal 9"), std::string::npos) << e.what();
    }

    // (A hang here would be the owner waiting for an endless child.)
    auto endless = std::make_unique<SceneTableProcess>();
    ASSERT_TRUE(endless->start(".", frontends_testing::endless_program, error)) << error;
    const std::shared_future<SceneTable> never = endless->table();
    endless.reset();
    EXPECT_THROW(never.get(), std::runtime_error);
}

TEST(LiveOptions, ReadsEveryOptionAndRejectsWhatItDoesNotKnow) {
    struct Case {
        std::vector<std::string> args;
        LiveParseOutcome::Kind kind;
        std::string error_part;  // for errors
    };
    const Case cases[] = {
        {{}, LiveParseOutcome::Run, ""},
        {{"--help"}, LiveParseOutcome::Help, ""},
        {{"--mute", "-h"}, LiveParseOutcome::Help, ""},
        {{"--version"}, LiveParseOutcome::Version, ""},
        {{"--volume", "101"}, LiveParseOutcome::Error, "0 to 100"},
        {{"--volume", "-1"}, LiveParseOutcome::Error, "0 to 100"},
        {{"--volume=5x"}, LiveParseOutcome::Error, "'5x'"},
        {{"--volume"}, LiveParseOutcome::Error, "needs a value"},
        {{"--data", ""}, LiveParseOutcome::Error, "needs a value"},
        {{"--start"}, LiveParseOutcome::Error, "needs a value"},
        {{"--loud"}, LiveParseOutcome::Error, "unknown option '--loud'"},
        {{"show"}, LiveParseOutcome::Error, "unexpected argument 'show'"},
    };
    for (const Case& c : cases) {
        const LiveParseOutcome r = live::parse_live_args(c.args);
        EXPECT_EQ(r.kind, c.kind) << ::testing::PrintToString(c.args);
        if (c.kind == LiveParseOutcome::Error) {
            EXPECT_NE(r.error.find(c.error_part), std::string::npos) << r.error;
        }
    }

    const LiveParseOutcome none = live::parse_live_args({});
    EXPECT_FALSE(none.options.data_dir);
    EXPECT_FALSE(none.options.start);
    EXPECT_FALSE(none.options.fullscreen);
    EXPECT_FALSE(none.options.mute);
    EXPECT_EQ(none.options.volume, 100);

    const LiveParseOutcome all = live::parse_live_args(
        {"--data", "/srv/show", "--start=1:35", "--fullscreen", "--volume", "0", "--mute"});
    ASSERT_EQ(all.kind, LiveParseOutcome::Run) << all.error;
    EXPECT_EQ(all.options.data_dir, std::filesystem::path("/srv/show"));
    EXPECT_EQ(all.options.start, "1:35");
    EXPECT_TRUE(all.options.fullscreen);
    EXPECT_TRUE(all.options.mute);
    EXPECT_EQ(all.options.volume, 0);
    EXPECT_NE(live::live_usage().find("--start T"), std::string::npos);
}

TEST(LiveSeek, KeysLeadInsideTheShowAndToTheScenesStarts) {
    SceneTable table;
    table.scenes = {{"intro", 0}, {"fire_cube", 40 * kS}, {"tex_intro", 60 * kS}, {"credits", 170 * kS}};
    table.length_ns = 171 * kS;
    struct Case {
        KeyCommand key;
        int64_t now;
        std::optional<int64_t> want;
    };
    const Case cases[] = {
        {{Command::Back, 10 * kS}, 45 * kS, 35 * kS},
        {{Command::Back, 60 * kS}, 45 * kS, 0},                   // not before the start
        {{Command::Forward, 10 * kS}, 45 * kS, 55 * kS},
        {{Command::Forward, 60 * kS}, 150 * kS, 171 * kS},        // not past the end
        {{Command::Forward, 10 * kS}, 171 * kS, std::nullopt},    // at the end already
        {{Command::SceneStart}, 42 * kS + 1, 40 * kS},            // more than 2 s in: this scene
        {{Command::SceneStart}, 42 * kS, 0},                      // 2 s in: the one before
        {{Command::SceneStart}, 1 * kS, 0},
        {{Command::SceneStart}, 170 * kS + kS / 2, 60 * kS},      // from the credits back into the show
        {{Command::NextScene}, 40 * kS, 60 * kS},
        {{Command::NextScene}, 39 * kS, 40 * kS},
        {{Command::NextScene}, 170 * kS, std::nullopt},
        {{Command::FromStart}, 100 * kS, 0},
        {{Command::Scene, 0, 2}, 0, 60 * kS},
        {{Command::Scene, 0, 9}, 0, std::nullopt},                // a scene the table lacks
        {{Command::Pause}, 10 * kS, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(live::seek_target(c.key, c.now, table), c.want)
            << static_cast<int>(c.key.command) << " at " << c.now;
}

// The pixels of a code page 437 glyph at (x, y) of the band, in the colour `on`.
bool glyph_at(const live::OsdImage& img, int x, int y, unsigned char c, uint32_t on) {
    for (int r = 0; r < 16; ++r)
        for (int b = 0; b < 8; ++b) {
            const bool set = font437[c][r] & (0x80 >> b);
            const bool lit = img.argb[(y + r) * img.width + x + b] == on;
            if (set != lit) return false;
        }
    return true;
}

TEST(LiveOsd, ShowsTimesSceneAndSongInTheConsoleFontOverABarWithTicks) {
    live::OsdState s;
    s.elapsed_ns = 95 * kS + kS / 2;
    s.total_ns = 180 * kS + 700'000'000;
    s.scene = "web_cube";
    s.song = std::pair<uint16_t, uint16_t>{26, 4};
    s.scene_starts_ns = {0, 90 * kS, 180 * kS};
    EXPECT_EQ(live::osd_line(s), "1:35 / 3:00  web_cube  26:04");
    s.paused = true;
    EXPECT_EQ(live::osd_line(s), "PAUSED  1:35 / 3:00  web_cube  26:04");
    s.volume = 70;
    EXPECT_EQ(live::osd_line(s), "PAUSED  1:35 / 3:00  web_cube  26:04  vol 70%");
    s.muted = true;
    EXPECT_EQ(live::osd_line(s), "PAUSED  1:35 / 3:00  web_cube  26:04  MUTED");
    s.volume = 100;
    s.muted = false;
    EXPECT_EQ(clock_text(-5), "0:00");
    EXPECT_EQ(clock_text(725 * kS), "12:05");

    const live::OsdImage img = live::render_osd(s, 512);
    ASSERT_EQ(img.width, 512);
    ASSERT_EQ(img.height, live::kOsdHeight);
    const std::string line = live::osd_line(s);
    for (size_t i = 0; i < line.size(); ++i)
        EXPECT_TRUE(glyph_at(img, 6 + 8 * static_cast<int>(i), 4, line[i], 0xFFFFD040)) << "character " << i;
    // The bar: filled up to the elapsed share of its 500 units, ticks above it at the scenes.
    const int bar_y = 28, tick_y = 25;
    const int done = 6 + static_cast<int>(s.elapsed_ns * 500 / s.total_ns);
    EXPECT_EQ(img.argb[bar_y * 512 + done - 1], 0xFFE0E0E0u);
    EXPECT_EQ(img.argb[bar_y * 512 + done + 1], 0xFF505050u);
    int ticks = 0;
    for (int x = 0; x < 512; ++x) ticks += img.argb[tick_y * 512 + x] == 0xFFFF9020u;
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(img.argb[tick_y * 512 + 6 + static_cast<int>(90 * kS * 500 / s.total_ns)], 0xFFFF9020u);

    // A narrow band cuts the text instead of writing past its edge; a show of unknown
    // length has an empty bar.
    s.total_ns = 0;
    const live::OsdImage small = live::render_osd(s, 10);
    EXPECT_EQ(small.width, 64);
    EXPECT_EQ(small.argb[bar_y * 64 + 10], 0xFF505050u);
}

TEST(LiveScreenshot, WritesTheNextFreeNumberAndNeverOverwrites) {
    TempDir dir;
    std::vector<uint8_t> rgb(320 * 200 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
    std::ofstream(dir / "zoxmulb-0002.png") << "kept";
    std::string error;
    const auto first = live::save_screenshot(dir.path(), 320, 200, rgb.data(), error);
    const auto second = live::save_screenshot(dir.path(), 320, 200, rgb.data(), error);
    ASSERT_TRUE(first && second) << error;
    EXPECT_EQ(first->filename(), "zoxmulb-0001.png");
    EXPECT_EQ(second->filename(), "zoxmulb-0003.png");
    EXPECT_EQ(read_text(dir / "zoxmulb-0002.png"), "kept");
    Picture p;
    ASSERT_TRUE(read_png(*second, p));
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 200);
    EXPECT_EQ(p.rgb, rgb);
}

TEST(LiveScreenshot, AFolderItCannotWriteIsReportedAndLeavesNothing) {
    TempDir dir;
    std::vector<uint8_t> rgb(720 * 400 * 3, 200);
    std::string error;
    EXPECT_FALSE(live::save_screenshot(dir.path(), 0, 0, nullptr, error));
    EXPECT_NE(error.find("no picture"), std::string::npos) << error;
    EXPECT_FALSE(live::save_screenshot(dir / "missing", 720, 400, rgb.data(), error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    const auto locked = dir / "locked";
    std::filesystem::create_directory(locked);
    chmod(locked.c_str(), 0500);
    if (access(locked.c_str(), W_OK) != 0) {  // (root writes anywhere)
        error.clear();
        EXPECT_FALSE(live::save_screenshot(locked, 720, 400, rgb.data(), error));
        EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    }
    chmod(locked.c_str(), 0700);
    EXPECT_TRUE(std::filesystem::is_empty(locked));
}

}  // namespace
}  // namespace zox::frontends_testing
