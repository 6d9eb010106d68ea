// The whole show with the project's own ten data files: every scene in its place on the
// song, the fixed durations, the credits, and the same frames and sound on every run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "whole_show/show_log.h"

using whole_show::Event;
using whole_show::Show;
using zox::VideoMode;

namespace {

class WholeShow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { show_ = std::make_unique<Show>(whole_show::run_show(ZOX_DATA_DIR)); }
    static void TearDownTestSuite() { show_.reset(); }
    static const Show& show() { return *show_; }
    static const Event& event(const std::string& kind, const std::string& what, size_t nth = 0) {
        const Event* e = show().log.find(kind, what, nth);
        if (!e) throw std::runtime_error("no " + kind + " " + what);
        return *e;
    }
    static std::unique_ptr<Show> show_;
};
std::unique_ptr<Show> WholeShow::show_;

// (pos, row) as one number, to compare song moments.
int moment(const Event& e) { return *e.pos * 64 + *e.row; }

}  // namespace

TEST_F(WholeShow, EndsWithTheCreditsAndStatusZero) {
    EXPECT_EQ(show().result.status, 0);
    EXPECT_FALSE(show().result.timed_out);
    EXPECT_EQ(show().log.err, "");
    const auto& screen = show().log.screen;
    ASSERT_EQ(screen.size(), 25u);
    EXPECT_EQ(screen[0].substr(0, 16), "      \xB0\xB0\xB1\xB1\xB1\xB2\xB2\xB2\xB2\xDB");
    EXPECT_EQ(screen[9], screen[0]);
    EXPECT_EQ(screen[2].substr(31, 14), "CONTACT US AT:");
    EXPECT_EQ(screen[8].substr(28, 22), "Expect To See Us Again");
    for (int r = 1; r <= 8; ++r) {
        EXPECT_EQ(screen[r][6], '\xB0') << r;
        EXPECT_EQ(screen[r][71], '\xB0') << r;
    }
    for (int r = 10; r < 25; ++r) EXPECT_EQ(screen[r], std::string(80, ' ')) << r;
    EXPECT_EQ(show().log.frames.back().mode, VideoMode::Text);
}

TEST_F(WholeShow, ScenesFollowEachOtherAtTheirSongPositions) {
    const auto& log = show().log;
    // The files in the order the scenes open them, and the song moment each may come at.
    struct Step { const char* kind; const char* what; int earliest; } steps[] = {
        {"open", "MULBA009.ZOX", 0},
        {"mode", "13h", 0},                 // the logo intro
        {"open", "MULBA000.ZOX", 14 * 64 + 31},  // after the fire cube's cue
        {"open", "MULBA001.ZOX", 18 * 64},  // the shield, after the texture cube
        {"open", "MULBA002.ZOX", 18 * 64},
        {"open", "MULBA003.ZOX", 22 * 64 + 31},  // the first picture, after the plasma cube
        {"open", "MULBA004.ZOX", 24 * 64},  // the web cube
        {"open", "MULBA005.ZOX", 26 * 64 + 41},  // the torus
        {"open", "MULBA006.ZOX", 28 * 64 + 41},  // the second picture
        {"open", "MULBA007.ZOX", 30 * 64},  // the end scroller
        {"open", "MULBA008.ZOX", 30 * 64},
    };
    size_t at = 0;
    int last = -1;
    for (const auto& s : steps) {
        while (at < log.events.size() && !(log.events[at].kind == s.kind && log.events[at].what == s.what)) ++at;
        ASSERT_LT(at, log.events.size()) << s.what << " missing or out of order";
        const Event& e = log.events[at];
        if (e.pos) {
            EXPECT_GE(moment(e), s.earliest) << s.what << " at " << *e.pos << ":" << *e.row;
            EXPECT_GE(moment(e), last) << s.what;
            last = moment(e);
        }
        ++at;
    }
    // The plasma cube ends at position 22 exactly; the torus at 28 exactly.
    EXPECT_EQ(*event("open", "MULBA003.ZOX").pos, 22);
    EXPECT_EQ(*event("open", "MULBA006.ZOX").pos, 28);
    // Text mode after the scroller, with the song still playing.
    const Event& text = event("mode", "03h");
    ASSERT_TRUE(text.pos.has_value());
    EXPECT_GE(*text.pos, 30);
}

TEST_F(WholeShow, LogoWaits101RetracesBeforeItsFirstCaption) {
    const auto& frames = show().log.frames;
    const int64_t mode_set = event("mode", "13h").frame;
    int64_t first = -1;
    for (size_t i = 0; i < frames.size() && first < 0; ++i)
        if (frames[i].any_logo) first = static_cast<int64_t>(i) + 1;
    ASSERT_GT(first, 0);
    EXPECT_GE(first - mode_set, 101);
}

TEST_F(WholeShow, PictureShowsFadeUpFor512Frames) {
    const auto& frames = show().log.frames;
    for (const char* file : {"MULBA003.ZOX", "MULBA006.ZOX"}) {
        const int64_t open = event("open", file).frame;
        // The picture brightens, then holds, then the fade-down darkens it: the first frame
        // darker than the one before is the fade-down's first pass.
        int64_t darker = -1;
        for (size_t i = static_cast<size_t>(open) + 1; i < frames.size() && darker < 0; ++i)
            if (frames[i].brightness < frames[i - 1].brightness) darker = static_cast<int64_t>(i);
        ASSERT_GT(darker, 0) << file;
        EXPECT_GE(darker - open, 512) << file;
        EXPECT_LE(darker - open, 512 + 70 * 30) << file;
        EXPECT_GT(frames[static_cast<size_t>(open) + 300].brightness, frames[static_cast<size_t>(open) + 2].brightness)
            << file;
    }
}

TEST_F(WholeShow, EndScrollerMovesOneRowAFrameThenHoldsForTheVolumeFade) {
    const auto& frames = show().log.frames;
    const int64_t from = event("open", "MULBA008.ZOX").frame;
    std::vector<uint16_t> starts;
    for (size_t i = static_cast<size_t>(from); i < frames.size(); ++i)
        if (frames[i].mode == VideoMode::Unchained) starts.push_back(frames[i].start);
    // Every start address 80 .. 47,840 shows for exactly one frame, the last for 256: the
    // scroll's final frame and the 255 frames of the volume fade.
    std::vector<int> seen(600, 0);
    for (uint16_t s : starts) {
        ASSERT_EQ(s % 80, 0);
        ASSERT_LT(s / 80, 600);
        ++seen[s / 80];
    }
    for (int line = 1; line < 599; ++line) ASSERT_EQ(seen[line], 1) << line;
    EXPECT_EQ(seen[599], 256);
    for (size_t i = 1; i < starts.size(); ++i) {
        if (starts[i] == starts[i - 1]) continue;
        ASSERT_EQ(starts[i], starts[i - 1] + 80) << i;
    }
}

TEST(WholeShowTwice, SameFramesAndSameSoundWhateverTheEnvironment) {
    const Show a = whole_show::run_show(ZOX_DATA_DIR);
    // What a DOS sound kit or a user's shell might set: the demo reads none of it.
    setenv("ULTRASND", "240,3,3,5,5", 1);
    setenv("BLASTER", "A220 I5 D1 T4", 1);
    setenv("MIDAS", "device=silent", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const Show b = whole_show::run_show(ZOX_DATA_DIR);
    for (const char* name : {"ULTRASND", "BLASTER", "MIDAS", "SDL_AUDIODRIVER"}) unsetenv(name);
    ASSERT_EQ(a.log.frames.size(), b.log.frames.size());
    for (size_t i = 0; i < a.log.frames.size(); ++i) ASSERT_EQ(a.log.frames[i].hash, b.log.frames[i].hash) << "frame " << i + 1;
    EXPECT_TRUE(a.log.audio == b.log.audio);
    EXPECT_EQ(a.log.audio.size(), a.log.frames.size() * 630 * 2);
    EXPECT_EQ(a.result.end_ns, b.result.end_ns);
}
