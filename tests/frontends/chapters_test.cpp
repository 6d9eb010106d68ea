// The show's scenes as a recording's chapters and as a video description's chapter list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontends/common/chapters.h"

namespace zox {
namespace {

// Marks, chapters and clip bounds are all counted in whole nanoseconds, so the tests can compare
// them exactly.
constexpr int64_t kS = 1'000'000'000;
// Takes milliseconds with a fraction, as the log prints them. The cast truncates, so a product
// just under a whole number would lose a nanosecond; expected values built here are compared
// exactly with differences of other such values.
constexpr int64_t ms(double v) { return static_cast<int64_t>(v * 1e6); }

// The show's own table of scenes (as the log gives it), and its recording's end: the last
// frame, then the last screen held for 2 s.
const std::vector<SceneMark> kShow = {
    {"intro", 0},
    {"fire_cube", ms(43360.287)},
    {"tex_intro", ms(66342.478)},
    {"shield_3d", ms(86413.313)},
    {"strange_plasma_cube", ms(105622.155)},
    {"show_trac", ms(119971.429)},
    {"web_cube", ms(129542.858)},
    {"gourade_3d", ms(144983.408)},
    {"show_another_piccy", ms(156928.572)},
    {"end_scroll", ms(166519.287)},
    {"credits", ms(179319.287)},
};
// The credits last from 179319.287 to 181342.857 ms, about 2 s: a chapter in the recording, but
// too short for a line in the list.
constexpr int64_t kShowEnd = ms(181342.857);

// Joins the names with single spaces, so a case can give its expected chapters as one string.
std::string names(const std::vector<Chapter>& chapters) {
    std::string out;
    for (const Chapter& c : chapters) out += (out.empty() ? "" : " ") + c.name;
    return out;
}

TEST(RecordingChapters, TheWholeShowHoldsEveryScene) {
    const std::vector<Chapter> c = recording_chapters(kShow, 0, kShowEnd);
    // The loop indexes kShow by the size of the result, so a longer result has to stop the test
    // here.
    ASSERT_EQ(c.size(), kShow.size());
    for (size_t i = 0; i < c.size(); ++i) {
        EXPECT_EQ(c[i].name, kShow[i].name);
        EXPECT_EQ(c[i].start_ns, kShow[i].start_ns);
        // A chapter ends where the next scene starts; the last has no next mark and is closed by
        // the recording's end.
        EXPECT_EQ(c[i].end_ns, i + 1 < c.size() ? kShow[i + 1].start_ns : kShowEnd);
    }
}

TEST(RecordingChapters, AClipHoldsTheScenesItCoversOnItsOwnClock) {
    struct Case {
        const char* what;
        // These two are on the show's clock; the chapters come back with the origin subtracted.
        int64_t origin, end;
        std::string names;
        int64_t first_end, last_start;  // on the clip's clock
    };
    // In the first case the clip starts at 50 s, inside fire_cube, which began at 43.360 s and is
    // therefore cut to start at 0. It ends at 66342.478 - 50000 = 16342.478 ms, and shield_3d
    // starts at 86413.313 - 50000 = 36413.313 ms. A scene that starts exactly at the clip's end is
    // left out, as the fourth case shows.
    const Case cases[] = {
        {"inside three scenes", 50 * kS, 100 * kS, "fire_cube tex_intro shield_3d", ms(16342.478), ms(36413.313)},
        {"from a scene's very start", ms(129542.858), ms(150000), "web_cube gourade_3d", ms(15440.550), ms(15440.550)},
        {"inside one scene", 10 * kS, 20 * kS, "intro", 10 * kS, 0},
        {"up to a scene's very start", 0, ms(43360.287), "intro", ms(43360.287), 0},
        {"the end with the credits", 170 * kS, kShowEnd, "end_scroll credits", ms(9319.287), ms(9319.287)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::vector<Chapter> c = recording_chapters(kShow, k.origin, k.end);
        EXPECT_EQ(names(c), k.names);
        // front() and back() below need at least one chapter.
        ASSERT_FALSE(c.empty());
        EXPECT_EQ(c.front().start_ns, 0);
        EXPECT_EQ(c.front().end_ns, k.first_end);
        EXPECT_EQ(c.back().start_ns, k.last_start);
        EXPECT_EQ(c.back().end_ns, k.end - k.origin);
        // The chapters leave no gap and do not overlap.
        for (size_t i = 1; i < c.size(); ++i) EXPECT_EQ(c[i].start_ns, c[i - 1].end_ns);
    }
    // Without marks there is no chapter, even though the recording has a length.
    EXPECT_TRUE(recording_chapters({}, 0, kShowEnd).empty());
}

TEST(ChapterList, TheShowsListStartsAt0AndTheCreditsJoinTheEndScroller) {
    // Listed times are truncated to seconds: show_trac at 119.971 s is listed as 1:59, not 2:00.
    EXPECT_EQ(chapter_list(recording_chapters(kShow, 0, kShowEnd)),
              "0:00 intro\n"
              "0:43 fire_cube\n"
              "1:06 tex_intro\n"
              "1:26 shield_3d\n"
              "1:45 strange_plasma_cube\n"
              "1:59 show_trac\n"
              "2:09 web_cube\n"
              "2:24 gourade_3d\n"
              "2:36 show_another_piccy\n"
              "2:46 end_scroll\n");
}

TEST(ChapterList, ShortChaptersJoinANeighbour) {
    struct Case {
        const char* what;
        std::vector<Chapter> chapters;
        std::string list;
    };
    // A chapter needs 10 s between its listed start and end, or it joins the one before; a short
    // first one gives way to its successor, which then starts at 0:00. With a cut at 10.5 s, a
    // runs from 0 to 10 as listed and stays; with 9.99 s it runs from 0 to 9 and goes. A start of
    // 3700 s is 1 h, 1 min and 40 s, and so gains an hours field.
    const Case cases[] = {
        {"none", {}, ""},
        {"one, however short", {{"a", 0, 3 * kS}}, "0:00 a\n"},
        {"a short middle joins the one before", {{"a", 0, 20 * kS}, {"b", 20 * kS, 25 * kS}, {"c", 25 * kS, 40 * kS}},
         "0:00 a\n0:25 c\n"},
        {"a short first joins the one after, at 0:00", {{"a", 0, 5 * kS}, {"b", 5 * kS, 30 * kS}}, "0:00 b\n"},
        {"the listed times count: 10.5 s lists as 10", {{"a", 0, ms(10500)}, {"b", ms(10500), ms(21200)}},
         "0:00 a\n0:10 b\n"},
        {"the listed times count: 9.99 s lists as 9", {{"a", 0, ms(9990)}, {"b", ms(9990), 21 * kS}}, "0:00 b\n"},
        {"a run of short ones all join", {{"a", 0, 30 * kS}, {"b", 30 * kS, 33 * kS}, {"c", 33 * kS, 36 * kS}, {"d", 36 * kS, 39 * kS}},
         "0:00 a\n"},
        {"from an hour on", {{"a", 0, 3700 * kS}, {"b", 3700 * kS, 3800 * kS}}, "0:00 a\n1:01:40 b\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(chapter_list(k.chapters), k.list);
    }
}

}  // namespace
}  // namespace zox
