// The live program's controls without a window: its command line, where the seeking keys
// lead, the control bar (its band, its layout, when it shows and what the pointer does on
// it), the timeline's previews and the screenshot files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <fstream>
#include <thread>
#include <tuple>

#include <SDL.h>

#include "frontends/live/controls.h"
#include "frontends/live/keys.h"
#include "frontends/live/options.h"
#include "frontends/live/osd.h"
#include "frontends/live/screenshot.h"
#include "frontends/live/thumbnails.h"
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
    // A space and an empty string are among the names because they are easily lost on the way
    // between two processes. 64000 bytes fill the 320 by 200 screen of mode 0x13, and the exit
    // status of 7 has to come across too.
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
    // get() waits until the child's table is there. The reference points into the state shared by
    // the futures, so child has to live as long as there is used.
    const SceneTable& there = child.table().get();
    ASSERT_EQ(there.scenes.size(), here.scenes.size());
    for (size_t i = 0; i < here.scenes.size(); ++i) {
        EXPECT_EQ(there.scenes[i].name, here.scenes[i].name);
        EXPECT_EQ(there.scenes[i].start_ns, here.scenes[i].start_ns);
    }
    EXPECT_EQ(there.length_ns, here.length_ns);
    EXPECT_EQ(there.status, 7);

    SceneTableProcess killed;
    // SIGKILL cannot be caught, so the child has no chance to report anything itself; the owner
    // has to notice its end and turn it into an exception that names the signal.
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
    // Help wins even after another option. What follows --volume is taken as its value although it
    // starts with a dash, so -1 is reported as out of range and not as an unknown option. An empty
    // value counts as none.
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

    // Without arguments the optional settings stay unset, which is not the same as being empty,
    // and the volume is full.
    const LiveParseOutcome none = live::parse_live_args({});
    EXPECT_FALSE(none.options.data_dir);
    EXPECT_FALSE(none.options.start);
    EXPECT_FALSE(none.options.fullscreen);
    EXPECT_FALSE(none.options.mute);
    EXPECT_EQ(none.options.volume, 100);

    // Both spellings of a value again, and 0 as the lowest volume allowed. The start stays the
    // text 1:35, since the scenes it might name are not known while the arguments are parsed.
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
        // Empty when the key does not move the show.
        std::optional<int64_t> want;
    };
    // In a KeyCommand the second value is the distance in nanoseconds and the third the scene's
    // index, counted from 0, so index 2 is tex_intro at 60 s. Back and Forward are held within 0
    // and the length: 150 + 60 s becomes 171 s. The credits last a single second, so SceneStart at
    // 170.5 s is still within its 2 s limit and leads to the scene before. NextScene wants a start
    // later than now: at exactly 40 s it goes on to 60 s.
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

// The video players' keys, and the frame steps from the frame on screen: one retrace back
// or on, never before the first scanned frame or past the end.
TEST(LiveSeek, VideoPlayersKeysAndFrameSteps) {
    for (const auto& [key, command, step] : {std::tuple{SDLK_j, Command::Back, 10 * kS}, {SDLK_k, Command::Pause, 0LL},
                                             {SDLK_l, Command::Forward, 10 * kS}, {SDLK_COMMA, Command::FrameBack, 0LL},
                                             {SDLK_PERIOD, Command::FrameForward, 0LL}}) {
        const std::optional<KeyCommand> c = live::command_for_key(key, KMOD_SHIFT);
        ASSERT_TRUE(c) << key;
        EXPECT_EQ(c->command, command) << key;
        EXPECT_EQ(c->step_ns, step) << key << ": J and L go 10 s, with Shift too";
    }
    SceneTable table;
    table.scenes = {{"intro", 0}};
    table.length_ns = frame_start_ns(700);
    struct Case {
        Command command;
        int64_t now;
        std::optional<int64_t> want;
    };
    const Case cases[] = {
        {Command::FrameForward, frame_start_ns(100), frame_start_ns(101)},
        {Command::FrameBack, frame_start_ns(100), frame_start_ns(99)},
        {Command::FrameBack, frame_start_ns(1), frame_start_ns(1)},  // frame 0 is never scanned
        {Command::FrameBack, 0, frame_start_ns(1)},
        {Command::FrameForward, frame_start_ns(699), frame_start_ns(700)},
        {Command::FrameForward, frame_start_ns(700), std::nullopt},  // the last frame
        // A time between retraces (a seek's, not yet on screen) counts as the next frame.
        {Command::FrameForward, frame_start_ns(100) + 1, frame_start_ns(102)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(live::seek_target({c.command}, c.now, table), c.want) << static_cast<int>(c.command) << " at " << c.now;
}

// The pixels of a code page 437 glyph at (x, y) of the band, in the colour `on`.
bool glyph_at(const live::OsdImage& img, int x, int y, unsigned char c, uint32_t on) {
    // Compares both ways: a pixel the glyph sets must have the colour, and one it leaves clear
    // must not, so a solid block does not pass for a letter. Bit 7 of a font row is the leftmost
    // pixel. The glyph must lie wholly inside the band, as nothing here checks the bounds.
    for (int r = 0; r < 16; ++r)
        for (int b = 0; b < 8; ++b) {
            const bool set = font437[c][r] & (0x80 >> b);
            const bool lit = img.argb[(y + r) * img.width + x + b] == on;
            if (set != lit) return false;
        }
    return true;
}

bool text_at(const live::OsdImage& img, int x, int y, const std::string& s, uint32_t on) {
    for (size_t i = 0; i < s.size(); ++i)
        if (!glyph_at(img, x + 8 * static_cast<int>(i), y, s[i], on)) return false;
    return true;
}

TEST(LiveOsd, TheBarShowsTimesSceneLabelledSongAndVolume) {
    live::OsdState s;
    s.elapsed_ns = 95 * kS + kS / 2;
    s.total_ns = 179 * kS + 700'000'000;
    s.scene = "web_cube";
    s.song = std::pair<uint16_t, uint16_t>{21, 61};
    EXPECT_EQ(live::osd_line(s), "1:35 / 2:59  web_cube");
    EXPECT_EQ(live::osd_right(s), "pos 21 row 61");
    s.volume = 70;
    EXPECT_EQ(live::osd_right(s), "pos 21 row 61  vol 70%");
    s.muted = true;
    EXPECT_EQ(live::osd_right(s), "pos 21 row 61  muted");
    s.message = "saved zoxmulb-0003.png";
    EXPECT_EQ(live::osd_line(s), "1:35 / 2:59  saved zoxmulb-0003.png") << "a message stands in for the scene";
    s.message.clear();
    s.song.reset();
    s.muted = false;
    s.volume = 100;
    EXPECT_EQ(live::osd_right(s), "");
    s.total_ns = 0;
    s.scene.clear();
    EXPECT_EQ(live::osd_line(s), "1:35") << "no length or scene before the table";
    EXPECT_EQ(clock_text(-5), "0:00");
    EXPECT_EQ(clock_text(725 * kS), "12:05");
}

// The chapters: one a scene, except that a scene of less than 2 s (the credits) joins the
// one before; the first starts at 0.
TEST(LiveOsd, ChaptersAreTheScenesWithTheCreditsJoinedToTheScroller) {
    SceneTable table;
    table.scenes = {{"intro", 0}, {"fire_cube", 43 * kS}, {"end_scroll", 166 * kS}, {"credits", 179 * kS}};
    table.length_ns = 179 * kS + 9'000'000;
    EXPECT_EQ(live::chapter_starts(table), (std::vector<int64_t>{0, 43 * kS, 166 * kS}));
    table.length_ns = 190 * kS;  // credits that last: a chapter of their own
    EXPECT_EQ(live::chapter_starts(table), (std::vector<int64_t>{0, 43 * kS, 166 * kS, 179 * kS}));
    table.scenes = {{"late", 5 * kS}, {"next", 20 * kS}};
    EXPECT_EQ(live::chapter_starts(table), (std::vector<int64_t>{0, 20 * kS}));
    EXPECT_TRUE(live::chapter_starts(SceneTable{}).empty());
}

// The band's picture: the text in the console font where the layout puts it (yellow while
// paused), the timeline lit up to the time with the knob there, cut at each chapter.
TEST(LiveOsd, TheBandDrawsTheTimelineCutIntoChaptersAndTheTexts) {
    live::OsdState s;
    s.elapsed_ns = 90 * kS;
    s.total_ns = 180 * kS;
    s.scene = "web_cube";
    s.song = std::pair<uint16_t, uint16_t>{26, 4};
    s.chapter_starts_ns = {0, 45 * kS, 135 * kS};
    s.paused = true;
    const live::OsdLayout l = live::osd_layout(512);
    const live::OsdImage img = live::render_osd(s, 512);
    ASSERT_EQ(img.width, 512);
    ASSERT_EQ(img.height, live::kOsdHeight);
    EXPECT_TRUE(text_at(img, l.text_x, l.text_y, live::osd_line(s), 0xFFFFD040u));
    const std::string right = live::osd_right(s);
    EXPECT_TRUE(text_at(img, l.right_x - 8 * static_cast<int>(right.size()), l.text_y, right, 0xFFFFFFFFu));
    auto px = [&](int x, int y) { return img.argb[static_cast<size_t>(y) * img.width + x]; };
    const int y = l.timeline.y + 1;
    auto col = [&](int64_t ns) { return l.timeline.x + static_cast<int>(ns * l.timeline.w / s.total_ns); };
    EXPECT_EQ(px(col(20 * kS), y), 0xFFE0E0E0u) << "played";
    EXPECT_EQ(px(col(120 * kS), y), 0xFF505050u) << "to come";
    EXPECT_EQ(px(col(45 * kS), y), 0xB0000000u) << "a cut between chapters";
    EXPECT_EQ(px(col(135 * kS) - 1, y), 0xB0000000u);
    EXPECT_EQ(px(col(90 * kS), l.timeline.y - 1), 0xFF9020u | 0xFF000000u) << "the knob at the time";

    // A band too narrow for both texts drops the right one and cuts the left at the buttons;
    // a show of unknown length has an unlit track; nothing is written past the edges.
    s.scene = "strange_plasma_cube_and_more";
    s.total_ns = 0;
    const live::OsdImage small = live::render_osd(s, 10);
    EXPECT_EQ(small.width, 64);
    EXPECT_EQ(small.argb[static_cast<size_t>(live::osd_layout(64).timeline.y + 1) * 64 + 20], 0xFF505050u);
    const live::OsdImage mid = live::render_osd(s, 300);
    const live::OsdLayout ml = live::osd_layout(300);
    for (int x = ml.right_x; x < ml.fullscreen.x; ++x)
        for (int r = ml.text_y; r < ml.text_y + 16; ++r) EXPECT_EQ(mid.argb[static_cast<size_t>(r) * 300 + x], 0xB0000000u);
}

// Where the band lies on the window's picture, and what the pointer meets on it: the
// timeline's columns map linearly onto the show, the buttons answer inside their boxes.
TEST(LiveOsd, ThePointerFindsTheTimelineAndTheButtons) {
    const live::BandPlace p = live::place_band({128, 128, 1024, 768});
    EXPECT_EQ(p, (live::BandPlace{128, 128 + 768 - 88, 2, 512, 44}));
    const live::OsdLayout l = live::osd_layout(p.width);
    const int64_t total = 180 * kS;
    const int left = live::timeline_column(p, 0), right = live::timeline_column(p, 1);
    EXPECT_EQ(left, p.x + l.timeline.x * 2);
    EXPECT_EQ(right - left, l.timeline.w * 2);
    EXPECT_EQ(live::timeline_time(p, left, total), 0);
    EXPECT_EQ(live::timeline_time(p, right, total), total);
    EXPECT_EQ(live::timeline_time(p, left - 50, total), 0);
    EXPECT_EQ(live::timeline_time(p, right + 50, total), total);
    EXPECT_NEAR(static_cast<double>(live::timeline_time(p, live::timeline_column(p, 0.5), total)), 90.0 * kS, 0.1 * kS);
    const int row = live::timeline_row(p);
    struct Case { int x, y; live::OsdPart want; };
    const Case cases[] = {
        {640, row, live::OsdPart::Timeline},
        {640, p.y, live::OsdPart::Timeline},  // a little above the track
        {640, p.y - 1, live::OsdPart::None},
        {p.x + (l.play.x + 8) * 2, p.y + (l.play.y + 8) * 2, live::OsdPart::Play},
        {p.x + (l.mute.x + 8) * 2, p.y + (l.mute.y + 8) * 2, live::OsdPart::Mute},
        {p.x + (l.fullscreen.x + 8) * 2, p.y + (l.fullscreen.y + 8) * 2, live::OsdPart::Fullscreen},
        {640, p.y + (l.text_y + 8) * 2, live::OsdPart::Band},
        {100, row, live::OsdPart::None},  // beside the picture
    };
    for (const Case& c : cases) EXPECT_EQ(live::osd_hit(p, c.x, c.y), c.want) << c.x << "," << c.y;
    // A picture too small for the whole band gets what fits.
    const live::BandPlace tiny = live::place_band({0, 0, 100, 30});
    EXPECT_EQ(tiny.height, 30);
    EXPECT_EQ(tiny.y, 0);
}

// When the bar shows, and what the pointer does on it.
TEST(LiveBar, ShowsOnMovementHidesAfterThreeStillSecondsAndSeeksWhereLetGo) {
    using namespace std::chrono_literals;
    using Clock = live::BarControls::Clock;
    const live::BandPlace p = live::place_band({128, 128, 1024, 768});
    const int64_t total = 180 * kS;
    const int row = live::timeline_row(p);
    const Clock::time_point t0{1000s};
    live::BarControls bar;
    EXPECT_TRUE(bar.shown(t0 + 60s, false, false)) << "while the show starts, before a lit picture";
    bar.lit(t0);
    EXPECT_TRUE(bar.shown(t0 + 2900ms, false, false));
    EXPECT_FALSE(bar.shown(t0 + 3s, false, false)) << "3 s after the first lit picture";
    EXPECT_TRUE(bar.shown(t0 + 10s, true, false)) << "paused";
    EXPECT_TRUE(bar.shown(t0 + 10s, false, true)) << "pinned";

    EXPECT_EQ(bar.motion(p, 640, 300, total, t0 + 10s).kind, live::BarAction::None);
    EXPECT_TRUE(bar.shown(t0 + 12900ms, false, false));
    EXPECT_FALSE(bar.shown(t0 + 13s, false, false)) << "3 s after the pointer stopped";
    EXPECT_FALSE(bar.preview_ns()) << "no preview off the timeline";

    // Resting on the bar keeps it; over the timeline, the time under the pointer previews.
    const int x1 = live::timeline_column(p, 0.25), x2 = live::timeline_column(p, 0.75);
    bar.motion(p, x1, row, total, t0 + 20s);
    EXPECT_TRUE(bar.shown(t0 + 60s, false, false));
    ASSERT_TRUE(bar.preview_ns());
    EXPECT_EQ(*bar.preview_ns(), live::timeline_time(p, x1, total));
    // Press, drag past the bar and beyond the end, come back, let go: one seek, there.
    EXPECT_EQ(bar.press(p, x1, row, total, t0 + 21s).kind, live::BarAction::None);
    EXPECT_EQ(bar.motion(p, 1270, 200, total, t0 + 22s).kind, live::BarAction::None);
    EXPECT_EQ(bar.preview_ns(), total) << "dragging previews wherever the pointer goes";
    EXPECT_TRUE(bar.shown(t0 + 60s, false, false)) << "while dragging";
    bar.motion(p, x2, row - 30, total, t0 + 23s);
    const live::BarAction seek = bar.release(p, x2, row - 30, total, t0 + 23s);
    EXPECT_EQ(seek.kind, live::BarAction::Seek);
    EXPECT_EQ(seek.ns, live::timeline_time(p, x2, total));
    EXPECT_FALSE(bar.dragging());
    EXPECT_EQ(bar.release(p, x2, row, total, t0 + 24s).kind, live::BarAction::None) << "a release without a press";

    // The buttons act when pressed; before the table (no length) the timeline does nothing.
    const live::OsdLayout l = live::osd_layout(p.width);
    auto centre = [&](const live::Rect& r) { return std::pair{p.x + (r.x + 8) * p.k, p.y + (r.y + 8) * p.k}; };
    for (const auto& [r, kind] : {std::pair{l.play, live::BarAction::Pause}, {l.mute, live::BarAction::Mute},
                                  {l.fullscreen, live::BarAction::Fullscreen}}) {
        const auto [x, y] = centre(r);
        EXPECT_EQ(bar.press(p, x, y, total, t0 + 30s).kind, kind);
        EXPECT_EQ(bar.release(p, x, y, total, t0 + 30s).kind, live::BarAction::None);
    }
    live::BarControls unknown;
    unknown.press(p, x1, row, 0, t0);
    EXPECT_FALSE(unknown.preview_ns());
    EXPECT_EQ(unknown.release(p, x1, row, 0, t0).kind, live::BarAction::None);

    // Leaving the window ends the hover; a key shows the bar for 3 s.
    bar.motion(p, x1, row, total, t0 + 40s);
    bar.leave();
    EXPECT_FALSE(bar.preview_ns());
    EXPECT_FALSE(bar.shown(t0 + 43s, false, false));
    bar.poke(t0 + 50s);
    EXPECT_TRUE(bar.shown(t0 + 52s, false, false));
    EXPECT_FALSE(bar.shown(t0 + 53s, false, false));
}

// The previews are exact frames of the show: the one scanned first at or after each whole
// second and after each scene mark, as an uninterrupted run scans them; a time gets the
// latest kept at or before it.
TEST(LiveThumbnails, KeepsTheShowsFramesAtEverySecondAndEveryScene) {
    // Frame n shows colour n % 256 in its top left pixel; scene "b" starts 1.5 s in.
    const auto program = [] {
        bios_set_mode(0x13);
        for (int n = 0; n < 70 * 3; ++n) {
            if (n == 105) dos_scene("b");
            const uint8_t c = static_cast<uint8_t>(n);
            copy_to_a000(0, &c, 1);
            while (inportb(0x3DA) & 8) {
            }
            while (!(inportb(0x3DA) & 8)) {
            }
        }
    };
    struct All : Listener {
        std::vector<uint64_t> hashes{0};
        void on_frame(const Machine&, const Frame& f) override {
            hashes.resize(static_cast<size_t>(f.number) + 1);
            hashes[static_cast<size_t>(f.number)] = f.hash();
        }
    } all;
    MachineConfig config;
    config.listener = &all;
    const RunResult run = run_program(config, program);
    ASSERT_EQ(run.scenes.size(), 1u);
    const std::vector<FrameCopy> kept = live::Thumbnails::make(".", program);
    std::vector<int64_t> times;
    for (const FrameCopy& f : kept) {
        ASSERT_LT(static_cast<size_t>(f.number), all.hashes.size());
        EXPECT_EQ(f.view().hash(), all.hashes[static_cast<size_t>(f.number)]) << "frame " << f.number;
        EXPECT_EQ(f.time_ns, frame_start_ns(f.number));
        times.push_back(f.time_ns);
    }
    const int64_t scene = run.scenes[0].start_ns;
    const std::vector<int64_t> want = {frame_start_ns(1), frame_start_ns(first_period_from(kS)),
                                       frame_start_ns(first_period_from(scene)), frame_start_ns(first_period_from(2 * kS)),
                                       frame_start_ns(first_period_from(3 * kS))};
    ASSERT_GT(run.end_ns, 3 * kS);
    EXPECT_EQ(times, want);
}

// The child's frames reach the window whole, also in many small pieces; a time gets the
// latest frame at or before it.
TEST(LiveThumbnails, TheChildsFramesArriveAndAreFoundByTime) {
    const auto program = [] {
        bios_set_mode(0x13);
        for (int n = 0; n < 70 * 4; ++n) {
            while (inportb(0x3DA) & 8) {
            }
            while (!(inportb(0x3DA) & 8)) {
            }
        }
    };
    const std::vector<FrameCopy> here = live::Thumbnails::make(".", program);
    live::Thumbnails thumbs;
    EXPECT_EQ(thumbs.at(0), nullptr);
    std::string error;
    ASSERT_TRUE(thumbs.start(".", program, error)) << error;
    for (int i = 0; i < 2000 && !thumbs.done(); ++i) {
        thumbs.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(thumbs.done());
    ASSERT_EQ(thumbs.frames().size(), here.size());
    for (size_t i = 0; i < here.size(); ++i) {
        EXPECT_EQ(thumbs.frames()[i].number, here[i].number);
        EXPECT_EQ(thumbs.frames()[i].pixels, here[i].pixels);
        EXPECT_EQ(thumbs.frames()[i].palette, here[i].palette);
    }
    ASSERT_GE(here.size(), 4u);
    EXPECT_EQ(thumbs.at(0)->number, here[0].number) << "before the first: the first";
    EXPECT_EQ(thumbs.at(here[2].time_ns)->number, here[2].number);
    EXPECT_EQ(thumbs.at(here[2].time_ns - 1)->number, here[1].number);
    EXPECT_EQ(thumbs.at(int64_t{1} << 60)->number, here.back().number);
}

TEST(LiveScreenshot, WritesTheNextFreeNumberAndNeverOverwrites) {
    TempDir dir;
    std::vector<uint8_t> rgb(320 * 200 * 3);
    // Neighbouring bytes differ by 7 and neighbouring rows by 64 (960 * 7 modulo 256), so swapped
    // channels or a picture shifted by one row would not compare equal.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
    // The temporary stream closes at the end of the statement, so number 2 is on the disk before
    // the first screenshot looks for a free one. The two calls must then take 1 and 3.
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
    // Mode 0500 lets the owner list and enter the folder but create nothing in it.
    chmod(locked.c_str(), 0500);
    if (access(locked.c_str(), W_OK) != 0) {  // (root writes anywhere)
        // The failure before this one left the same words in error; without clearing it, the check
        // below could pass on the old message.
        error.clear();
        EXPECT_FALSE(live::save_screenshot(locked, 720, 400, rgb.data(), error));
        EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    }
    // Write permission has to be back before dir is removed, or files left inside could not be
    // deleted. The checks above are EXPECTs and do not leave the test, so this line is reached
    // even when they fail.
    chmod(locked.c_str(), 0700);
    EXPECT_TRUE(std::filesystem::is_empty(locked));
}

}  // namespace
}  // namespace zox::frontends_testing
