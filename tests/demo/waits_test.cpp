// The song waits: on a scripted song (to count queries) and on the real kit.
#include <gtest/gtest.h>

#include <functional>

#include "demo/midas2.h"
#include "kit/test_modules.h"
#include "platform/machine.h"
#include "platform/midas.h"
#include "support/machine_fixture.h"

using zox::current_machine;
using zox::testing::run_offline;
using zox::testing::ScriptedSong;

namespace {

// Checks that wait_for_pos and wait_for_row query the song before testing, return once the answer
// is at or past the target, and spend time on nothing but queries. The first test uses a scripted
// song that answers by call number, so the exact count of queries is known. The second plays a
// real module and measures when the wait returns. In both, the last answer is read from the global
// info.
TEST(SongWaits, QueryFirstThenUnsignedTest) {
    struct Case {
        const char* what;
        ScriptedSong::Script script;
        void (*wait)(int16_t);
        int16_t target;
        int64_t calls;  // queries made
        uint16_t pos, row;  // what info holds on return
    };
    // Calls are numbered from 0. Position call / 10 first reaches 7 at call 70, the 71st query;
    // row 10 + call / 5 first reaches 48 at call 190, the 191st. A target of -1 is compared as
    // 65,535, so it takes 65,536 queries.
    const Case cases[] = {
        {"position 0 at the start", ScriptedSong::fixed(0, 0), wait_for_pos, 0, 1, 0, 0},
        {"row 0 at the start", ScriptedSong::fixed(0, 0), wait_for_row, 0, 1, 0, 0},
        {"a position already passed", ScriptedSong::fixed(5, 10), wait_for_pos, 3, 1, 5, 10},
        {"the position itself", ScriptedSong::fixed(3, 0), wait_for_pos, 3, 1, 3, 0},
        {"row 48 at row 50", ScriptedSong::fixed(4, 50), wait_for_row, 48, 1, 4, 50},
        {"a later position",
         [](int64_t call, int64_t) { return std::pair<uint16_t, uint16_t>(call / 10, call % 10); },
         wait_for_pos, 7, 71, 7, 0},
        {"row 48 from row 10",
         [](int64_t call, int64_t) { return std::pair<uint16_t, uint16_t>(3, 10 + call / 5); },
         wait_for_row, 48, 191, 3, 48},
        {"position -1 is 65,535",
         [](int64_t call, int64_t) { return std::pair<uint16_t, uint16_t>(call, 0); },
         wait_for_pos, -1, 65536, 65535, 0},
        {"row -1 is 65,535",
         [](int64_t call, int64_t) { return std::pair<uint16_t, uint16_t>(9, call); },
         wait_for_row, -1, 65536, 9, 65535},
    };
    for (const Case& c : cases) {
        // spent starts at -1, which no product of calls and cost can equal, so a run that ends
        // before measuring fails.
        int64_t calls = 0, spent = -1, cost = 0;
        mpInformation seen{};
        auto o = run_offline([&] {
            ScriptedSong song(c.script);
            const int64_t before = current_machine().now_ns();
            c.wait(c.target);
            spent = current_machine().now_ns() - before;
            cost = current_machine().config().costs.song_query_ns;
            calls = song.calls();
            // The record is copied before the scripted song goes out of scope.
            seen = *info;
        });
        EXPECT_EQ(o.result.status, 0) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_EQ(seen.pos, c.pos) << c.what;
        EXPECT_EQ(seen.row, c.row) << c.what;
        // Nothing but the queries: no drawing, no palette, no retrace wait.
        EXPECT_EQ(spent, c.calls * cost) << c.what;
        EXPECT_TRUE(o.rec.modes.empty()) << c.what;
    }
}

class SongWaitsOnTheKit : public ::testing::Test {
protected:
    kit_tests::TempDir dir;
};

TEST_F(SongWaitsOnTheKit, RowWaitStaysInThePatternItStartedIn) {
    dir.write("SONG.MOD", kit_tests::Mod{{0, 1}, {kit_tests::beat(), kit_tests::beat(2)}}.bytes());
    zox::MachineConfig config;
    config.current_dir = dir.path;
    config.listener = nullptr;
    struct Result {
        uint16_t pos = 0, row = 0;
        int64_t late_ns = 0;  // from the start of the row it returned on
        int64_t spent_ns = 0;
    };
    Result from_row_10, from_row_50;
    int64_t cost = 0;
    const auto r = zox::run_program(config, [&] {
        reset_midas();
        reset_midas2();
        midasSetDefaults();
        midasInit();
        mod = midasPlayModule("SONG.MOD", 0);
        // Static storage keeps info pointing at live objects after the lambda has returned.
        static mpInformation record;
        static mpChanInfo chans[4];
        record = {};
        record.numChannels = 4;
        record.chans = chans;
        info = &record;
        zox::Machine& m = current_machine();
        cost = m.config().costs.song_query_ns;
        const int64_t t0 = m.now_ns();
        // Both waits use one playing song. The first returns on row 48, before row 50, so the
        // clock only has to move forward.
        for (auto [row_now, result] : {std::pair{10, &from_row_10}, {50, &from_row_50}}) {
            // The extra half row puts the start in the middle of a row, well away from rounding at
            // its edges.
            m.advance_to(t0 + row_now * kit_tests::kRowNs + kit_tests::kRowNs / 2);
            const int64_t before = m.now_ns();
            wait_for_row(48);
            result->pos = info->pos;
            result->row = info->row;
            result->spent_ns = m.now_ns() - before;
            result->late_ns = m.now_ns() - (t0 + info->row * kit_tests::kRowNs);
        }
        midasStopModule(mod);
        midasClose();
        reset_midas2();
    });
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(from_row_10.pos, 0);
    EXPECT_EQ(from_row_10.row, 48);
    // A sample plays from half a sample (11.3 us) before its exact time.
    EXPECT_GT(from_row_10.late_ns, -12'000) << "returns at the start of row 48";
    // Queries are one cost apart, so the return can lag the row's start by up to that much.
    EXPECT_LE(from_row_10.late_ns, cost) << "returns at the start of row 48";
    // Row 50 already satisfies the test for 48, so the wait must not run on to row 48 of the next
    // position.
    EXPECT_EQ(from_row_50.pos, 0);
    EXPECT_EQ(from_row_50.row, 50);
    EXPECT_EQ(from_row_50.spent_ns, cost) << "one query, then back at once";
}

}  // namespace
