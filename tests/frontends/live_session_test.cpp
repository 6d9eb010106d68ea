// The live session without a window or a sound device: the host's clock leads, and the
// tests poll the session and take its frames as the window's loop does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "frontends/live/session.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "programs.h"

namespace zox::frontends_testing {
namespace {

using live::LiveSession;
using live::SessionSetup;
using namespace std::chrono_literals;

SessionSetup silent() {
    SessionSetup setup;
    setup.sound = false;
    return setup;
}

// Polls `session` and takes the frames due, as the window's loop does, until `done` holds;
// false when it does not within 60 s (the guard against a hang, not a measure of speed).
template <class Done>
bool play_until(LiveSession& session, FrameCopy& frame, Done done) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        session.poll();
        session.take_frame(frame);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The frame a seek to `ns` shows first.
int64_t first_frame_ns(int64_t ns) { return frame_start_ns(first_period_from(ns)); }

// 2 s of the moving pattern, then exit status 5.
void two_seconds_then_5() {
    pattern_program(2 * kFramesPerSecond);
    dos_exit(5);
}

// A seek while paused shows the new time's first frame (its song with it) and stays
// paused there; after the pause the show goes on from that frame.
TEST(LiveSession, ASeekWhilePausedShowsTheNewTimeAndStaysHeld) {
    LiveSession session([] { pattern_program(60 * kFramesPerSecond); }, silent());
    FrameCopy frame;
    session.start();
    ASSERT_TRUE(play_until(session, frame, [&] { return frame.number > 0; }));
    session.set_paused(true);
    const int64_t to = 10'005'000'000;  // between two retraces
    session.seek(to);
    EXPECT_EQ(session.time_ns(), to) << "until its first frame, the seek's time is the time on screen";
    ASSERT_TRUE(play_until(session, frame, [&] { return frame.time_ns >= to; }));
    EXPECT_EQ(frame.time_ns, first_frame_ns(to));
    EXPECT_EQ(session.time_ns(), first_frame_ns(to));
    EXPECT_EQ(session.song(), SongState(RampSound::state(first_frame_ns(to))));
    EXPECT_TRUE(session.paused());
    const int64_t held = frame.number;
    std::this_thread::sleep_for(300ms);
    session.poll();
    EXPECT_FALSE(session.take_frame(frame)) << "a frame after the seek's first while paused";
    EXPECT_EQ(frame.number, held);

    session.set_paused(false);
    ASSERT_TRUE(play_until(session, frame, [&] { return frame.number > held; }));
    EXPECT_GT(frame.time_ns, first_frame_ns(to));
    EXPECT_FALSE(session.over());
}

// Once the show is over its last frame and status stay and a pause has nothing to hold; a
// seek goes back into the show, which then ends again with its own status.
TEST(LiveSession, ASeekFromTheEndGoesBackIntoTheShow) {
    LiveSession session(two_seconds_then_5, silent());
    FrameCopy frame;
    session.start(1'500'000'000);
    ASSERT_TRUE(play_until(session, frame, [&] { return session.over(); }));
    EXPECT_EQ(session.status(), 5);
    const int64_t last = frame.number;
    EXPECT_GE(frame.time_ns, 1'500'000'000);
    session.set_paused(true);
    EXPECT_FALSE(session.paused()) << "paused on the last screen";

    session.seek(1'000'000'000);
    EXPECT_FALSE(session.over());
    ASSERT_TRUE(play_until(session, frame, [&] { return frame.number != last; }));
    EXPECT_GE(frame.time_ns, first_frame_ns(1'000'000'000));
    EXPECT_LT(frame.time_ns, 1'500'000'000) << "not from the seek's time";
    ASSERT_TRUE(play_until(session, frame, [&] { return session.over(); }));
    EXPECT_EQ(session.status(), 5);
    EXPECT_EQ(frame.number, last) << "it ends on the same last frame";
}

// Started past the end, the show is replayed to its end and leaves its last frame up with
// its status: with the table of scenes, which knows where the end is, and without it.
TEST(LiveSession, StartedPastTheEndItShowsTheLastFrame) {
    const SceneTable table = make_scene_table(".", two_seconds_then_5);
    ASSERT_GT(table.length_ns, 1'900'000'000);
    for (const bool with_table : {true, false}) {
        SCOPED_TRACE(with_table ? "with the table" : "without it");
        SessionSetup setup = silent();
        if (with_table) {
            std::promise<SceneTable> known;
            known.set_value(table);
            setup.scenes = known.get_future().share();
        }
        LiveSession session(two_seconds_then_5, setup);
        FrameCopy frame;
        session.start(60'000'000'000);
        ASSERT_TRUE(play_until(session, frame, [&] { return session.over() && frame.number > 0; }));
        EXPECT_EQ(session.status(), 5);
        EXPECT_EQ(frame.time_ns, table.length_ns);
        EXPECT_EQ(session.time_ns(), table.length_ns);
    }
}

// A program that writes the palette index forever (nothing folds those writes together,
// so a replay of it takes a while), and notes how far it got and how often it ran.
std::atomic<int64_t> g_reached{-1};
std::atomic<int> g_runs{0};

void writes_forever() {
    ++g_runs;
    struct Note {
        ~Note() {
            if (machine_running()) g_reached = current_machine().now_ns();
        }
    } note;
    for (;;) outportb(0x3C8, 0);
}

// A stop or a seek that comes while a replay runs cuts the replay short: the machine stops
// there, and nothing replays it further.
TEST(LiveSession, AStopOrASeekDuringAReplayCutsItShort) {
    const int64_t far = 1'700'000'000'000;  // near the machine's limit: a replay of many seconds
    for (const bool seek : {false, true}) {
        SCOPED_TRACE(seek ? "seek" : "stop");
        g_reached = -1;
        g_runs = 0;
        LiveSession session(writes_forever, silent());
        session.start(far);
        std::this_thread::sleep_for(50ms);
        if (seek)
            session.seek(1'000'000'000);
        else
            EXPECT_TRUE(session.stop(std::chrono::seconds(60)));
        // The machine that replayed has stopped by now, whichever came.
        EXPECT_GT(g_reached.load(), 0);
        EXPECT_LT(g_reached.load(), far) << "the replay ran to its end";
        if (seek) {
            // Until the fresh machine's first frame, the seek's time is the one on screen.
            session.poll();
            EXPECT_EQ(session.time_ns(), 1'000'000'000);
            EXPECT_TRUE(session.stop(std::chrono::seconds(60)));
        } else {
            session.poll();
            FrameCopy frame;
            EXPECT_FALSE(session.take_frame(frame)) << "a frame from a replay that was cut";
        }
        EXPECT_EQ(g_runs.load(), seek ? 2 : 1) << "the cut replay was run again";
    }
}

}  // namespace
}  // namespace zox::frontends_testing
