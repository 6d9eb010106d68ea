// Seeking in the whole show: its scene marks, and replays to points all along it (the end
// included) that deliver from there on the very frames and sound of the uninterrupted run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "whole_show/show_log.h"

namespace {

TEST(ShowReplay, ScenesAreMarkedInOrderAndReplaysMatchTheWholeRun) {
    const whole_show::Show whole = whole_show::run_show(ZOX_DATA_DIR);
    ASSERT_EQ(whole.result.status, 0);
    const std::vector<std::string> names = {"intro", "fire_cube", "tex_intro", "shield_3d", "strange_plasma_cube",
                                            "show_trac", "web_cube", "gourade_3d", "show_another_piccy",
                                            "end_scroll", "credits"};
    const auto& scenes = whole.result.scenes;
    ASSERT_EQ(scenes.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(scenes[i].name, names[i]);
        if (i > 0) EXPECT_GT(scenes[i].start_ns, scenes[i - 1].start_ns) << names[i];
    }
    // The credits come after text mode is set.
    const whole_show::Event* text_mode = whole.log.find("mode", "03h");
    ASSERT_NE(text_mode, nullptr);
    EXPECT_GE(scenes.back().start_ns, zox::frame_start_ns(text_mode->frame));

    const int64_t end = whole.result.end_ns;
    for (int64_t t : {int64_t{20'500'000'000}, scenes[6].start_ns, scenes[10].start_ns, end}) {
        SCOPED_TRACE("replay to " + std::to_string(t) + " ns");
        const whole_show::Show part = whole_show::run_show(ZOX_DATA_DIR, 900, t);
        EXPECT_EQ(part.result.status, 0);
        EXPECT_EQ(part.result.end_ns, end);
        const int64_t n0 = zox::first_period_from(t);
        ASSERT_EQ(part.log.frames.size(), whole.log.frames.size() - static_cast<size_t>(n0 - 1));
        for (size_t i = 0; i < part.log.frames.size(); ++i)
            ASSERT_EQ(part.log.frames[i].hash, whole.log.frames[static_cast<size_t>(n0 - 1) + i].hash)
                << "frame " << n0 + static_cast<int64_t>(i);
        const auto first = whole.log.audio.begin() + static_cast<std::ptrdiff_t>(n0 * zox::kSamplesPerFrame * 2);
        EXPECT_TRUE(std::equal(part.log.audio.begin(), part.log.audio.end(), first, whole.log.audio.end()))
            << "the sound from sample " << n0 * zox::kSamplesPerFrame;
        // The screen the show ends on, and what it wrote after the replay's end.
        EXPECT_EQ(part.log.screen, whole.log.screen);
        if (t <= scenes[10].start_ns) EXPECT_EQ(part.log.out, whole.log.out);
    }
}

}  // namespace
