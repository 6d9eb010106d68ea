// The music kit on an offline machine, with tiny modules written by the tests themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "demo/midas2.h"
#include "kit/test_modules.h"
#include "platform/dos.h"
#include "platform/kit_testing.h"
#include "platform/machine.h"
#include "platform/midas.h"
#include "support/machine_fixture.h"

using namespace kit_tests;
using zox::current_machine;
using zox::testing::Outcome;
using zox::testing::run_offline;

namespace {

// A song record with room for eight channels.
struct Record {
    // The channel array is part of the record, so info.chans points into the object itself. A
    // copied Record has its own chans, but its info.chans still points at the original's, so read
    // a copy through chans directly.
    mpInformation info{};
    mpChanInfo chans[8]{};
    Record() { reset(); }
    // numChannels goes both ways: it offers room for 8 on the way in and holds the song's channel
    // count after a query. Resetting it offers all eight again; the contents of chans are left as
    // they were.
    void reset() {
        info = {};
        info.numChannels = 8;
        info.chans = chans;
    }
};

int64_t now() { return current_machine().now_ns(); }
// The time is absolute, so the emulated cost of queries made in between does not add up over a
// list of moments.
void at(int64_t ns) { current_machine().advance_to(ns); }
// The sample playing at emulated time ns, and a time at which sample s plays.
int64_t sample_of(int64_t ns) { return (ns * 44100 + 500'000'000) / 1'000'000'000; }
// Rounds down, while sample_of rounds to the nearest, so the pair returns the same sample: sample
// 1 gives 22675 ns, which is 0.99997 of a sample and rounds back to 1.
int64_t time_of(int64_t s) { return s * 1'000'000'000 / 44100; }

// The steps must run in this order, since playing before midasInit is a kit error. A failed load
// ends the program inside midasPlayModule, so callers use the result without a null check.
mpModule* start(const char* name = "SONG.MOD") {
    reset_midas();
    midasSetDefaults();
    midasInit();
    return midasPlayModule(name, 0);
}

// The module is stopped before the kit is closed, because the stop needs the module that is still
// playing.
void finish(mpModule* m) {
    midasStopModule(m);
    midasClose();
}

class Kit : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so files written here are not seen by the
    // next test. Within one test, writing the same name again replaces the song for the following
    // run.
    TempDir dir;

    zox::MachineConfig config() const {
        zox::MachineConfig c;
        c.current_dir = dir.path;
        return c;
    }
    Outcome run(const std::function<void()>& program) { return run_offline(program, config()); }
    // The configuration comes by value and its directory is overwritten, so a test that changes
    // other settings still finds its files in dir.
    Outcome run(const std::function<void()>& program, zox::MachineConfig c) {
        c.current_dir = dir.path;
        return run_offline(program, c);
    }
    // Without a listener: nothing is scanned out, for long runs that only look at the song.
    zox::RunResult run_quiet(const std::function<void()>& program) {
        // With no listener there is no recording to look at, so only the run's result is returned
        // and checks on the song must be made inside the program.
        zox::MachineConfig c = config();
        c.listener = nullptr;
        return zox::run_program(c, program);
    }
    void song(const Mod& m, const std::string& name = "SONG.MOD") { dir.write(name, m.bytes()); }
};

// ---- memAlloc / memFree ----------------------------------------------------------------

TEST_F(Kit, MemAllocResultsAndRoomForHostRecords) {
    auto o = run([] {
        reset_midas();
        // The pointer starts out non-null, so finding it null after the refused call shows that
        // memAlloc cleared it.
        void* p = &p;
        EXPECT_EQ(memAlloc(0, &p), 4) << "a size of 0 is refused";
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(memAlloc(20, nullptr), 4);

        void* rec = nullptr;
        ASSERT_EQ(memAlloc(20, &rec), 0);
        // The request is for 20 bytes, yet the block must hold a whole mpInformation as the host
        // lays it out, pointer included.
        EXPECT_GE(zox::kit_testing::block_room(rec), sizeof(mpInformation));

        for (uint16_t n : {1, 3, 4, 8, 32, 64}) {
            void* block = nullptr;
            // Channel records are asked for at 11 bytes each, so 8 channels request 88 bytes,
            // while the room is measured against the host's mpChanInfo. The zero check covers the
            // whole room and not just the bytes requested.
            ASSERT_EQ(memAlloc(static_cast<uint16_t>(n * 11), &block), 0) << n;
            const size_t room = zox::kit_testing::block_room(block);
            EXPECT_GE(room, n * sizeof(mpChanInfo)) << n << " channel records must fit";
            const auto* bytes = static_cast<const uint8_t*>(block);
            EXPECT_TRUE(std::all_of(bytes, bytes + room, [](uint8_t b) { return b == 0; })) << n;
            EXPECT_EQ(memFree(block), 0);
            EXPECT_EQ(memFree(block), 3) << "a block freed twice is not the heap's";
        }
        EXPECT_EQ(memFree(nullptr), 3);
        // An address inside a live block is refused without harming the block, as the proper free
        // on the next line still succeeds.
        EXPECT_EQ(memFree(static_cast<uint8_t*>(rec) + 1), 3) << "not the start of a block";
        EXPECT_EQ(memFree(rec), 0);
    });
    // An ASSERT inside the program leaves only the lambda, not the test. googletest has recorded
    // the failure by then, so this status check adds to those inside and does not replace them.
    EXPECT_EQ(o.result.status, 0);
}

TEST_F(Kit, MemAllocRunsOutAndRecoversAfterFree) {
    auto o = run([] {
        reset_midas();
        std::vector<void*> blocks;
        int result = 0;
        // The limit of 64 blocks, just under 4 MiB in total, ends the loop even if the heap never
        // refuses. Result 2 is then missing and the test fails instead of running on.
        for (int i = 0; i < 64 && result == 0; ++i) {
            void* b = nullptr;
            result = memAlloc(65535, &b);
            if (result == 0) blocks.push_back(b);
        }
        EXPECT_EQ(result, 2) << "the heap is not endless";
        ASSERT_FALSE(blocks.empty());
        void* b = nullptr;
        EXPECT_EQ(memAlloc(65535, &b), 2);
        // Freeing a single block makes exactly the room that the refused request lacked, so the
        // same size must fit again.
        EXPECT_EQ(memFree(blocks.back()), 0);
        EXPECT_EQ(memAlloc(65535, &b), 0) << "freed memory is used again";
        // A reused block comes back zeroed.
        std::fill_n(static_cast<uint8_t*>(b), 65535, 0xEE);
        EXPECT_EQ(memFree(b), 0);
        // The rest of the heap is still full, so this request can only be met from the block just
        // filled with 0xEE and freed. That makes the zero check below a check of reused memory.
        ASSERT_EQ(memAlloc(65535, &b), 0);
        const auto* bytes = static_cast<const uint8_t*>(b);
        EXPECT_TRUE(std::all_of(bytes, bytes + 65535, [](uint8_t x) { return x == 0; }));
    });
    EXPECT_EQ(o.result.status, 0);
}

TEST_F(Kit, WriteBeyondABlockIsReportedAsHeapDamage) {
    auto o = run([] {
        reset_midas();
        void* p = nullptr;
        ASSERT_EQ(memAlloc(11, &p), 0);
        const size_t room = zox::kit_testing::block_room(p);
        // The offset is the block's real room and not the 11 bytes requested, because the bytes
        // between the two belong to the caller and may be written.
        uint8_t* guard = static_cast<uint8_t*>(p) + room;  // just past the block
        const uint8_t saved = *guard;
        *guard = static_cast<uint8_t>(saved ^ 0xFF);
        void* q = nullptr;
        // The damage is found by a request for a different block, so memAlloc checks more than the
        // block it hands out. It returns 3, not the 2 of a full heap, and leaves the pointer null.
        EXPECT_EQ(memAlloc(11, &q), 3);
        EXPECT_EQ(q, nullptr);
        // A free refused for damage leaves the block allocated: once the guard byte is restored,
        // the same pointer is freed with result 0.
        EXPECT_EQ(memFree(p), 3);
        *guard = saved;
        EXPECT_EQ(memAlloc(11, &q), 0);
        EXPECT_EQ(memFree(p), 0);
    });
    EXPECT_EQ(o.result.status, 0);
}

// ---- Start, stop, fatal exits ------------------------------------------------------------

TEST_F(Kit, PlayerExistsOnlyWhileAModulePlays) {
    song({{0}, {beat()}});
    dir.write("THREE.S3M", s3m(3, 2));
    // A module with no channels is still a valid one: it plays, and the query succeeds and reports
    // a count of 0.
    dir.write("NONE.S3M", s3m(0, 1));
    auto o = run([] {
        reset_midas();
        EXPECT_EQ(MP, nullptr);
        midasSetDefaults();
        midasInit();
        EXPECT_EQ(MP, nullptr);
        // Spelling out std::pair in the first element fixes the type as a name and an int; the
        // bare braces after it convert to that type.
        for (auto [name, channels] : {std::pair{"SONG.MOD", 4}, {"THREE.S3M", 3}, {"NONE.S3M", 0}}) {
            mpModule* m = midasPlayModule(name, 0);
            ASSERT_NE(MP, nullptr) << name;
            EXPECT_EQ(m->numChans, channels) << name;
            Record r;
            EXPECT_EQ(MP->GetInformation(&r.info), 0) << name;
            // The record offered room for 8 channels, so a count of 4, 3 or 0 must have been
            // written by the query.
            EXPECT_EQ(r.info.numChannels, channels) << name;
            midasStopModule(m);
            EXPECT_EQ(MP, nullptr) << name;
        }
        midasClose();
        // MP was already null after the last stop, and closing must not bring a player back.
        EXPECT_EQ(MP, nullptr);
    });
    EXPECT_EQ(o.result.status, 0);
    EXPECT_EQ(o.rec.err, "");
}

TEST_F(Kit, KitErrorsEndInTextModeWithStatusOne) {
    dir.write("EMPTY.MOD", {});
    dir.write("JUNK.MOD", std::vector<uint8_t>(4000, 'x'));
    song({{0}, {beat()}});
    struct Case {
        const char* what;
        std::function<void()> program;
    };
    const Case cases[] = {
        {"missing file", [] { start("NOTHERE.ZOX"); }},
        {"empty file", [] { start("EMPTY.MOD"); }},
        {"no module format", [] { start("JUNK.MOD"); }},
        {"play before init",
         [] {
             reset_midas();
             midasSetDefaults();
             midasPlayModule("SONG.MOD", 0);
         }},
        {"a second module while one plays",
         [] {
             start();
             midasPlayModule("SONG.MOD", 0);
         }},
        {"stopping a module that is not playing",
         [] {
             mpModule* m = start();
             midasStopModule(m);
             // The first stop ended the module, so the second gets a pointer to something no
             // longer playing. That is a kit error, not a call to be ignored.
             midasStopModule(m);
         }},
    };
    for (const Case& c : cases) {
        auto o = run([&] {
            c.program();
            // This line is reached only if the kit call returned. An empty output below therefore
            // shows that the error ended the program at the failing call.
            dos_write(dos_stdout, "went on");
        });
        EXPECT_EQ(o.result.status, 1) << c.what;
        EXPECT_EQ(o.rec.err, "ZEZOR Error...\n") << c.what;
        EXPECT_EQ(o.rec.out, "") << c.what;
        ASSERT_FALSE(o.rec.modes.empty()) << c.what;
        // The last mode set must be 3, text mode, so that the message can be read after the
        // program ends.
        EXPECT_EQ(o.rec.modes.back(), 0x03) << c.what;
        EXPECT_EQ(MP, nullptr) << c.what << ": the kit closed itself";
    }
}

TEST_F(Kit, ShutdownFailureAbortsWithStatusThree) {
    song({{0}, {beat()}});
    const std::string uninit = "ZEZOR Error..  Can't uninitialise ZEZOR...\n";
    const std::string abnormal = "Abnormal program termination\n";
    // Each case spells out its whole error text, because the order of the messages matters as well
    // as their presence.
    struct Case {
        const char* what;
        std::function<void()> program;
        std::string err;
    };
    const Case cases[] = {
        {"close after play",
         [] {
             mpModule* m = start();
             midasStopModule(m);
             // This arms a failure for the coming shutdown and has to be called while the kit is
             // still running, just before the call that shuts it down.
             zox::kit_testing::fail_next_shutdown();
             midasClose();
         },
         uninit + abnormal},
        {"a kit error while shutdown fails",
         [] {
             start();
             zox::kit_testing::fail_next_shutdown();
             midasPlayModule("NOTHERE.ZOX", 0);
         },
         "ZEZOR Error...\n" + uninit + abnormal},
    };
    for (const Case& c : cases) {
        auto o = run([&] {
            c.program();
            dos_write(dos_stdout, "went on");
        });
        // The abort's status replaces that of a kit error: the second case would end with 1 if its
        // shutdown worked, and ends with 3 here. Its own message still comes first, followed by
        // the two about the shutdown.
        EXPECT_EQ(o.result.status, 3) << c.what;
        EXPECT_EQ(o.rec.err, c.err) << c.what;
        EXPECT_EQ(o.rec.out, "") << c.what;
        ASSERT_FALSE(o.rec.modes.empty()) << c.what;
        EXPECT_EQ(o.rec.modes.back(), 0x03) << c.what;
    }
}

TEST_F(Kit, CloseIsSafeAtEveryStage) {
    song({{0}, {beat()}});
    // Each stage leaves the kit at a different point of its life, from nothing started to already
    // closed. The loop closes it twice from there, so the last-but-one stage is closed three times
    // in a row.
    const std::vector<std::pair<const char*, std::function<void()>>> stages = {
        {"nothing started", [] { reset_midas(); }},
        {"defaults", [] { reset_midas(); midasSetDefaults(); }},
        {"initialised", [] { reset_midas(); midasSetDefaults(); midasInit(); }},
        {"playing", [] { start(); }},
        {"stopped", [] { midasStopModule(start()); }},
        {"closed", [] { finish(start()); }},
        {"failing shutdown armed but nothing running",
         [] {
             // Nothing is running, so the closes that follow have nothing to shut down and the
             // armed failure must not abort the program.
             reset_midas();
             zox::kit_testing::fail_next_shutdown();
         }},
    };
    for (const auto& [what, stage] : stages) {
        auto o = run([&] {
            stage();
            midasClose();
            midasClose();
            EXPECT_EQ(MP, nullptr) << what;
            // The kit starts again after a close.
            mpModule* m = start();
            Record r;
            EXPECT_EQ(MP->GetInformation(&r.info), 0) << what;
            finish(m);
            dos_write(dos_stdout, "done");
        });
        EXPECT_EQ(o.result.status, 0) << what;
        EXPECT_EQ(o.rec.out, "done") << what;
        EXPECT_EQ(o.rec.err, "") << what;
    }
}

TEST_F(Kit, ARunEndingWithoutCloseLeavesNothingForTheNext) {
    song({{0}, {beat()}});
    // Declared outside both runs, so the second can ask its own heap about an address handed out
    // in the first.
    void* old_block = nullptr;
    auto first = run([&] {
        start();
        // The heap full to the last block.
        void* p = nullptr;
        ASSERT_EQ(memAlloc(65535, &old_block), 0);
        while (memAlloc(65535, &p) == 0) {}
        // Ends the program with the module playing and every block still allocated. What is left
        // must be cleared by the end of the run, as nothing in the program does it.
        dos_exit(0);
    });
    EXPECT_EQ(first.result.status, 0);
    EXPECT_EQ(MP, nullptr);
    auto second = run([&] {
        // No reset: a program that only starts the kit, on an empty heap of its own.
        EXPECT_EQ(zox::kit_testing::block_room(old_block), 0u);
        // These checks come before the first allocation of this run, because a new block could
        // land on the old address and make the stale pointer valid again.
        EXPECT_EQ(memFree(old_block), 3);
        void* p = nullptr;
        EXPECT_EQ(memAlloc(65535, &p), 0);
        midasSetDefaults();
        midasInit();
        mpModule* m = midasPlayModule("SONG.MOD", 0);
        Record r;
        EXPECT_EQ(MP->GetInformation(&r.info), 0);
        EXPECT_EQ(r.info.pos, 0);
        EXPECT_NE(current_machine().sound(), nullptr);
        finish(m);
    });
    EXPECT_EQ(second.result.status, 0);
    EXPECT_EQ(second.rec.err, "");
}

// ---- The song on the clock ---------------------------------------------------------------

TEST_F(Kit, SongAdvancesInRealTimeOnTheMachineClock) {
    // The orders are not in pattern order, so position and pattern differ: position 1 plays
    // pattern 2 and position 2 plays pattern 1.
    Mod m{{0, 2, 1}, {beat(), beat(8), beat(2)}};
    song(m);
    struct Point {
        int64_t ms;  // after the song's start
        uint16_t pos, row, pattern;
    };
    // At speed 6 and tempo 125 a tick lasts 20 ms, a row 120 ms and a pattern 7680 ms. Most times
    // lie 60 ms into a row, away from its edges: 19020 is two patterns (15360) plus 30 rows (3600)
    // plus 60, so position 2, row 30.
    const Point points[] = {
        {0, 0, 0, 0},       {60, 0, 0, 0},        {1'260, 0, 10, 0},     {7'620, 0, 63, 0},
        {7'740, 1, 0, 2},   {15'420, 2, 0, 1},    {19'020, 2, 30, 1},
    };
    auto o = run_quiet([&] {
        mpModule* mp = start();
        // Taken after start returns, as the song begins at that moment and not at the machine's
        // time 0.
        const int64_t t0 = now();
        Record r;
        for (const Point& p : points) {
            at(t0 + p.ms * 1'000'000);
            const int64_t before = now();
            r.reset();
            ASSERT_EQ(MP->GetInformation(&r.info), 0);
            // A query takes emulated time of its own. A program that polls in a loop therefore
            // moves the clock on with each call, even if it does nothing else.
            EXPECT_EQ(now() - before, current_machine().config().costs.song_query_ns) << "a query's cost";
            EXPECT_EQ(r.info.pos, p.pos) << p.ms;
            EXPECT_EQ(r.info.row, p.row) << p.ms;
            EXPECT_EQ(r.info.pattern, p.pattern) << p.ms;
            EXPECT_EQ(r.info.speed, 6);
            EXPECT_EQ(r.info.BPM, 125);
            EXPECT_EQ(r.info.loopCnt, 0);
            EXPECT_EQ(r.info.numChannels, 4);
            EXPECT_EQ(r.info.chans, r.chans);
            // The machine's own view of the song agrees.
            auto state = current_machine().song_state();
            ASSERT_TRUE(state.has_value());
            EXPECT_EQ(state->first, p.pos);
            EXPECT_EQ(state->second, p.row);
        }
        finish(mp);
        // Once the module has stopped, the machine has no song to describe and gives an empty
        // result instead of the last place.
        EXPECT_FALSE(current_machine().song_state().has_value());
    });
    EXPECT_EQ(o.status, 0);
}

TEST_F(Kit, ReportIsTheTickWhoseSoundIsPlaying) {
    // Silence, then one note on row 8 of channel 0.
    Pattern p = empty_pattern();
    p[8][0] = {428, 1, 0, 0};
    p[8][2] = {0, 0, 0x0C, 0x20};  // a volume command, no note
    song({{0}, {p}});
    int64_t song_start = 0;
    std::vector<std::pair<int64_t, Record>> reports;  // (sample, record)
    auto o = run([&] {
        mpModule* mp = start();
        song_start = sample_of(now());
        const int64_t note = song_start + 8 * kRowSamples;
        // Around the first sample of row 8 these are the next-to-last tick of row 7, the last
        // sample of row 7, the first two samples of row 8, and its second tick. An answer one
        // sample early or late would show.
        for (int64_t s : {note - kTickSamples - 1, note - 1, note, note + 1, note + kTickSamples}) {
            at(time_of(s));
            // Guards the test itself: neighbouring samples are about 22.7 microseconds apart, so
            // the previous query's cost must not carry the clock past the sample aimed at.
            ASSERT_EQ(sample_of(now()), s);
            Record r;
            MP->GetInformation(&r.info);
            reports.emplace_back(s, r);
        }
        // Plays two rows beyond the note so that its beginning is surely in the recording.
        at(time_of(note + 2 * kRowSamples));
        finish(mp);
    });
    ASSERT_EQ(o.result.status, 0);
    const int64_t note = song_start + 8 * kRowSamples;
    const auto& audio = o.rec.audio;
    // The recording interleaves left and right, so frame n lies at 2n and 2n + 1. The factor 2 in
    // sizes and offsets comes from this.
    ASSERT_GT(audio.size(), static_cast<size_t>(2 * (note + kRowSamples)));
    int64_t first_sound = -1;
    for (size_t i = 0; i < audio.size() / 2; ++i)
        if (audio[2 * i] != 0 || audio[2 * i + 1] != 0) {
            first_sound = static_cast<int64_t>(i);
            break;
        }
    // The mixer ramps a new note in over a few samples, from the first sample of its row.
    EXPECT_GE(first_sound, note) << "no sound before the row of the note";
    EXPECT_LE(first_sound, note + 8) << "the note sounds from the start of its row";

    for (const auto& [s, r] : reports) {
        const bool on_note_row = s >= note;
        EXPECT_EQ(r.info.row, on_note_row ? 8 : 7) << s;
        EXPECT_EQ((r.chans[0].flags & mpChanNote) != 0, on_note_row) << s;
        EXPECT_EQ((r.chans[0].flags & mpChanPlaying) != 0, on_note_row) << s;
        // The channel's level: near full for a full-volume note, nothing before it.
        if (on_note_row) {
            // The level is given a range and not an exact 64, since it follows the channel's
            // sounding volume, which is still ramping up at the note's first samples.
            EXPECT_GE(r.chans[0].volume, 56) << s;
            EXPECT_LE(r.chans[0].volume, 64) << s;
            EXPECT_EQ(r.chans[0].volumebar, r.chans[0].volume) << s;
        } else {
            EXPECT_EQ(r.chans[0].volume, 0) << s;
        }
        EXPECT_EQ(r.chans[0].instrument, on_note_row ? 1 : 0) << s;
        EXPECT_EQ(r.chans[0].note != 0, on_note_row) << s;
        EXPECT_EQ(r.chans[1].flags, 0) << s;
        EXPECT_EQ(r.chans[1].note, 0) << s;
        // The flags are compared whole, so a volume command must set the command flag and not the
        // note or playing flag with it.
        EXPECT_EQ(r.chans[2].flags, on_note_row ? mpChanCommand : 0) << s;
        EXPECT_EQ(r.chans[2].command, on_note_row ? 0x0C : 0) << s;
        EXPECT_EQ(r.chans[2].infobyte, on_note_row ? 0x20 : 0) << s;
        EXPECT_STREQ(r.chans[2].commandname, on_note_row ? "Set volume" : "") << s;
        // setFrame marks the first tick of a row.
        EXPECT_EQ(r.info.setFrame, (s == note || s == note + 1) ? 1 : 0) << s;
        // Channel 0 has no command in this song, yet its name must be a valid string and not null,
        // as callers print it without checking.
        ASSERT_NE(r.chans[0].commandname, nullptr);
    }
}

TEST_F(Kit, SoundTakenAheadChangesNeitherSoundNorReports) {
    song({{0, 1}, {beat(), beat(3)}});
    auto program = [](std::vector<uint32_t>* places) {
        return [places] {
            mpModule* mp = start();
            Record r;
            for (int i = 0; i < 400; ++i) {
                // 37 ms is not a multiple of the 20 ms tick, so the queries fall at changing
                // points within ticks. 400 steps cover 14.8 s, well into the second pattern.
                current_machine().advance(37'000'000);
                MP->GetInformation(&r.info);
                places->push_back(r.info.pos * 64u + r.info.row);
            }
            finish(mp);
        };
    };
    std::vector<uint32_t> now_places, ahead_places;
    zox::MachineConfig c = config();
    auto a = run(program(&now_places), c);
    c.audio_lead_frames = 5;  // a live sound device's buffer
    auto b = run(program(&ahead_places), c);
    ASSERT_EQ(a.result.status, 0);
    ASSERT_EQ(b.result.status, 0);
    EXPECT_EQ(now_places, ahead_places);
    // Up to the stop: the period after it (the machine's closing frame) was taken ahead
    // while the song still played, which only a later stop can change, and it cannot.
    const size_t n = std::min(a.rec.audio.size(), b.rec.audio.size()) - 2 * zox::kSamplesPerFrame;
    ASSERT_GT(n, 44100u * 2 * 10);
    EXPECT_TRUE(std::equal(a.rec.audio.begin(), a.rec.audio.begin() + n, b.rec.audio.begin()));
}

// A run that plays the module played before reads the song the kit kept instead of loading
// and rendering it again (a seek replays from power-on): it hears and is told exactly what a
// run with the module loaded afresh is, across a position jump and the song's loop, also
// after a run that stopped part-way, and from a later start.
TEST_F(Kit, ARunOfTheSameModuleAgainHearsAndReportsWhatAFreshLoadDoes) {
    Pattern jump = beat(3);
    jump[8][1] = {0, 0, 0x0B, 2};  // out of the middle order on its row 8
    song({{0, 1, 2}, {beat(), jump, beat(2)}});  // 137 rows: 16.4 s, then round again
    song({{0}, {beat(5)}}, "OTHER.MOD");
    struct Heard {
        std::vector<int16_t> audio;
        std::vector<uint32_t> reports;
    };
    auto program = [](const char* name, int64_t from_ns, int64_t for_ns, std::vector<uint32_t>* reports) {
        return [=] {
            // Moves the clock before the kit starts, so from_ns shifts the entire song and does
            // not skip part of it.
            at(from_ns);
            mpModule* mp = start(name);
            Record r;
            const int64_t until = now() + for_ns;
            while (now() < until) {
                current_machine().advance(23'000'000);
                MP->GetInformation(&r.info);
                reports->push_back(r.info.pos * 64u + r.info.row);
                // Volume and flags are packed into one number per channel, so a difference in
                // either makes the report lists differ.
                for (int c = 0; c < 4; ++c) reports->push_back(r.chans[c].volume * 256u + r.chans[c].flags);
            }
            finish(mp);
        };
    };
    auto hear = [&](const char* name, int64_t from_ns, int64_t for_ns) {
        Heard h;
        auto o = run(program(name, from_ns, for_ns, &h.reports));
        EXPECT_EQ(o.result.status, 0);
        h.audio = o.rec.audio;
        return h;
    };
    // 24 s is longer than the 16.44 s of the song's 137 rows, so each long run passes both the
    // jump and the return to the start.
    constexpr int64_t kLong = 24'000'000'000;
    // Playing another module first replaces the kept song, so the next run of SONG.MOD has to load
    // it. The same is done again before the late start below.
    hear("OTHER.MOD", 0, 1'000'000'000);  // the kit keeps that song, not this one
    const Heard fresh = hear("SONG.MOD", 0, kLong);
    const Heard again = hear("SONG.MOD", 0, kLong);
    hear("SONG.MOD", 0, 5'000'000'000);  // a run cut short
    const Heard after_short = hear("SONG.MOD", 0, kLong);
    ASSERT_GT(fresh.audio.size(), 2u * 44100 * 23);
    EXPECT_TRUE(again.audio == fresh.audio);
    EXPECT_TRUE(again.reports == fresh.reports);
    EXPECT_TRUE(after_short.audio == fresh.audio);
    EXPECT_TRUE(after_short.reports == fresh.reports);

    // Played from a later moment, the same song is the same sound, that much later.
    hear("OTHER.MOD", 0, 1'000'000'000);
    const Heard fresh_late = hear("SONG.MOD", 3'000'000'000, kLong);
    const Heard late = hear("SONG.MOD", 3'000'000'000, kLong);
    EXPECT_TRUE(late.audio == fresh_late.audio);
    EXPECT_TRUE(late.reports == fresh_late.reports);
    // Three seconds of interleaved stereo, 264600 values. Three seconds is a whole number of
    // samples, so both starts round alike and the recordings can be compared value for value.
    const size_t shift = 2 * 3 * 44100;
    ASSERT_GT(late.audio.size(), shift + 2u * 44100 * 18);
    // 18 s is past the song's 16.44 s, so the comparison includes the start of its second round.
    EXPECT_TRUE(std::equal(fresh.audio.begin(), fresh.audio.begin() + 2 * 44100 * 18, late.audio.begin() + shift));
}

// A child process has the kept song but not the thread that renders it: a run there plays
// the module afresh, to the same sound, instead of waiting for that thread.
TEST_F(Kit, ARunInAForkedChildPlaysTheKeptModuleAfresh) {
    song({{0, 1}, {beat(), beat(3)}});
    auto program = [](int64_t for_ns) {
        return [for_ns] {
            mpModule* mp = start();
            at(for_ns);
            finish(mp);
        };
    };
    // The parent must play the module before the fork, so that the child inherits a kept song.
    // Forked first, the child would simply load the module.
    const Outcome parent = run(program(2'000'000'000));
    ASSERT_EQ(parent.result.status, 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Further than the parent's thread rendered ahead (80 s).
        const Outcome child = run(program(90'000'000'000));
        const size_t n = 2 * 44100;
        const bool same = child.rec.audio.size() > n && parent.rec.audio.size() > n &&
                          std::equal(parent.rec.audio.begin(), parent.rec.audio.begin() + n, child.rec.audio.begin());
        // Leaves without running the destructors or exit handlers copied from the parent, and
        // without returning into googletest, which would run the remaining tests a second time.
        // The exit status is the only result the parent sees.
        _exit(child.result.status == 0 && same ? 0 : 1);
    }
    int status = -1;
    for (int i = 0; i < 600 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(100'000);
    // 0 means the child is still running after 600 waits of 100 ms. If the loop already collected
    // it, this call returns -1 and leaves status as the loop filled it.
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the child's run did not end within a minute";
    }
    // A child ended by a signal has no exit status to read, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's run failed or sounded different";
}

TEST_F(Kit, MasterVolumeScalesTheSoundFromTheMomentItIsSet) {
    Pattern p = empty_pattern();
    p[0][0] = {428, 1, 0, 0};  // one long note from the start
    song({{0}, {p}});
    // This moment lies between two samples, 22104.44 samples in, and rounds to sample 22104, the
    // first one the new volume must affect.
    const int64_t change_ns = 500'000'000 + 1'234'567;
    const int64_t stop_ns = 1'000'000'000;
    auto program = [&](std::optional<uint16_t> volume) {
        return [=] {
            mpModule* mp = start();
            at(change_ns);
            // With no volume given the call is left out altogether, so the reference is untouched
            // sound and not sound scaled by 64.
            if (volume) MP->SetMasterVolume(*volume);
            at(stop_ns);
            finish(mp);
        };
    };
    auto reference = run(program(std::nullopt));
    auto again = run(program(std::nullopt));
    ASSERT_EQ(reference.result.status, 0);
    EXPECT_EQ(reference.rec.audio, again.rec.audio) << "the same module sounds the same every time";
    const int64_t change = sample_of(change_ns), stop = sample_of(stop_ns);
    const auto& ref = reference.rec.audio;
    ASSERT_GE(ref.size(), static_cast<size_t>(2 * stop));
    // If the stretch after the change were silent, each volume would give the same zeros and the
    // comparison below would prove nothing.
    EXPECT_TRUE(std::any_of(ref.begin() + 2 * change, ref.begin() + 2 * stop, [](int16_t v) { return v != 0; }));

    for (uint16_t volume : {0, 1, 32, 63, 64, 65, 1000}) {
        auto o = run(program(volume));
        ASSERT_EQ(o.result.status, 0);
        const auto& a = o.rec.audio;
        ASSERT_EQ(a.size(), ref.size()) << volume;
        // Volumes above 64 count as 64, so 65 and 1000 must leave the sound as it was.
        const int v = std::min<int>(volume, 64);
        int64_t wrong = -1;
        for (int64_t i = 0; i < static_cast<int64_t>(a.size()) && wrong < 0; ++i) {
            const int64_t s = i / 2;
            // Before the change the sound is the reference, then the scaled reference, then
            // silence from the stop on. The division cuts towards zero on both sides: -101 at
            // volume 32 is -50, not -51.
            const int expected = s < change ? ref[i] : s < stop ? ref[i] * v / 64 : 0;
            if (a[i] != expected) wrong = s;
        }
        EXPECT_EQ(wrong, -1) << "volume " << volume << ": first wrong sample (change at " << change << ")";
    }
}

TEST_F(Kit, SoundEndsAtTheMomentTheModuleStops) {
    Pattern p = empty_pattern();
    p[0][0] = {428, 1, 0, 0};
    song({{0}, {p}});
    const int64_t stop_ns = 700'000'000 + 3'333;  // in the middle of a retrace period
    auto o = run([&] {
        mpModule* mp = start();
        at(stop_ns);
        finish(mp);
        at(stop_ns + 100'000'000);
    });
    ASSERT_EQ(o.result.status, 0);
    const int64_t stop = sample_of(stop_ns);
    const auto& a = o.rec.audio;
    ASSERT_GT(a.size(), static_cast<size_t>(2 * stop + 1000));
    // Looks only at the last 100 frames before the stop, about 2 ms, so sound that ended early is
    // noticed too.
    EXPECT_TRUE(std::any_of(a.begin() + 2 * (stop - 100), a.begin() + 2 * stop, [](int16_t v) { return v != 0; }))
        << "the song sounds up to the stop";
    // The silence must begin at exactly the stop's sample, 30870, and not at the next frame
    // boundary. The extra 100 ms played after the stop supplies the samples checked here.
    EXPECT_TRUE(std::all_of(a.begin() + 2 * stop, a.end(), [](int16_t v) { return v == 0; }));
}

// ---- No endless show ---------------------------------------------------------------------

TEST_F(Kit, ReportedPositionKeepsGrowingAfterTheSongTurns) {
    Pattern jump_back = beat();
    // The jump is on the last row, so the pattern keeps its full 64 rows and the times stay
    // multiples of 7680 ms. The song returns to order 0, but the reported position goes on to 2.
    jump_back[63][3] = {0, 0, 0x0B, 0};  // position jump to order 0
    Pattern jump_self = beat(8);
    jump_self[63][3] = {0, 0, 0x0B, 1};  // position jump to its own order
    Pattern fast = beat();
    fast[0][1] = {0, 0, 0x0F, 3};  // speed 3: rows of 60 ms
    Pattern short16 = beat();
    short16[15][3] = {0, 0, 0x0D, 0};  // pattern break after 16 rows
    struct Point {
        int64_t ms;
        uint16_t pos, row, pattern;
    };
    struct Case {
        const char* what;
        Mod mod;
        std::vector<Point> points;
    };
    // Position counts on past the end while pattern names what is heard: in the first case 15420 +
    // 5 * 7680 + 600 ms is position 7, row 5, and pattern 1 again. In the last case 16-row
    // patterns take 1920 ms, so the three orders end at 5760 ms. After that, positions have 64
    // rows again, which is how row 48 can be reached.
    const std::vector<Case> cases = {
        {"two orders, then the song starts over",
         {{0, 1}, {beat(), beat(8)}},
         {{15'300, 1, 63, 1}, {15'420, 2, 0, 0}, {15'420 + 120 * 37, 2, 37, 0}, {15'420 + 7'680, 3, 0, 1},
          {15'420 + 5 * 7'680 + 120 * 5, 7, 5, 1}}},
        {"a jump back to the first order",
         {{0, 1, 1, 1}, {beat(), jump_back}},
         {{15'300, 1, 63, 1}, {15'420, 2, 0, 0}, {15'420 + 7'680, 3, 0, 1}, {15'420 + 2 * 7'680, 4, 0, 0}}},
        {"a position that jumps to itself",
         {{0, 1, 0}, {beat(), jump_self}},
         {{15'300, 1, 63, 1}, {15'420, 2, 0, 1}, {15'420 + 7'680, 3, 0, 1}, {15'420 + 3 * 7'680, 5, 0, 1}}},
        {"the last tempo sets the virtual rows",
         {{0}, {fast}},
         {{3'810, 0, 63, 0}, {3'870, 1, 0, 0}, {3'870 + 60 * 32, 1, 32, 0}, {3'870 + 60 * 64, 2, 0, 0}}},
        {"short patterns",
         {{0, 0, 0}, {short16}},
         {{1'860, 0, 15, 0}, {1'980, 1, 0, 0}, {5'700, 2, 15, 0}, {5'820, 3, 0, 0}, {5'820 + 120 * 48, 3, 48, 0}}},
    };
    for (const Case& c : cases) {
        song(c.mod);
        auto o = run_quiet([&] {
            mpModule* mp = start();
            const int64_t t0 = now();
            Record r;
            size_t next = 0;
            uint32_t last = 0;
            const int64_t end = t0 + (c.points.back().ms + 1'000) * 1'000'000;
            for (int64_t t = t0; t < end; t += 20'000'000) {
                // Visits the points that fall due before this step, in order, because the clock is
                // only ever moved forward. A point at 3810 ms is visited before the step at 3820.
                while (next < c.points.size() && t0 + c.points[next].ms * 1'000'000 <= t) {
                    at(t0 + c.points[next].ms * 1'000'000);
                    MP->GetInformation(&r.info);
                    EXPECT_EQ(r.info.pos, c.points[next].pos) << c.what << " at " << c.points[next].ms;
                    EXPECT_EQ(r.info.row, c.points[next].row) << c.what << " at " << c.points[next].ms;
                    EXPECT_EQ(r.info.pattern, c.points[next].pattern) << c.what << " at " << c.points[next].ms;
                    ++next;
                }
                at(t);
                MP->GetInformation(&r.info);
                // A pattern has at most 64 rows, so this number orders places by position first
                // and then by row.
                const uint32_t place = r.info.pos * 64u + r.info.row;
                EXPECT_GE(place, last) << c.what << ": the reported place went back at " << (t - t0) / 1'000'000;
                last = place;
            }
            // A point left unvisited would leave its expectations unchecked and the test would
            // pass without them.
            EXPECT_EQ(next, c.points.size());
            finish(mp);
        });
        EXPECT_EQ(o.status, 0) << c.what;
    }
}

TEST_F(Kit, WaitsOnAnEarlyEndingSongReturn) {
    Pattern short16 = beat();
    short16[15][3] = {0, 0, 0x0D, 0};
    song({{0, 0}, {short16}});
    auto o = run_quiet([] {
        mpModule* mp = start();
        Record r;
        // The demo's wait functions read the song through this global pointer. It is cleared
        // before the program ends because the record is local to it.
        info = &r.info;
        wait_for_row(48);  // no pattern of the song gets there
        EXPECT_EQ(r.info.row, 48);
        // Both 16-row orders have to pass first, so row 48 is first reported at position 2, where
        // the rows count on to 64.
        EXPECT_EQ(r.info.pos, 2);
        wait_for_pos(40);
        EXPECT_EQ(r.info.pos, 40);
        EXPECT_EQ(r.info.row, 0);
        info = nullptr;
        finish(mp);
    });
    EXPECT_EQ(o.status, 0);
    EXPECT_FALSE(o.timed_out);
}

// ---- Folded idle queries -----------------------------------------------------------------

TEST_F(Kit, FoldedIdleQueriesChangeNothingButTheirCount) {
    song({{0, 1}, {beat(), beat(2)}});
    auto program = [](std::vector<int64_t>* times) {
        return [times] {
            mpModule* mp = start();
            Record r;
            info = &r.info;
            // The time after each wait is kept, so folding that ended a wait even one query early
            // or late would show as a different number.
            wait_for_row(10);
            times->push_back(now());
            wait_for_row(5);  // met at once: one query, the same answer as the last
            times->push_back(now());
            MP->GetInformation(info);  // the same answer again, outside any wait
            times->push_back(now());
            // Queries with other work between them are never folded.
            for (int i = 0; i < 200; ++i) {
                MP->GetInformation(info);
                inportb(0x3C9);
            }
            times->push_back(now());
            wait_for_pos(1);
            times->push_back(now());
            times->push_back(info->row);
            // A volume change between two waits must take effect at the same moment in both runs;
            // the comparison of the recordings at the end checks this.
            MP->SetMasterVolume(20);
            wait_for_row(33);
            times->push_back(now());
            info = nullptr;
            finish(mp);
        };
    };
    std::vector<int64_t> folded, plain;
    zox::MachineConfig c = config();
    c.fold_idle_polls = true;
    auto a = run(program(&folded), c);
    c.fold_idle_polls = false;
    auto b = run(program(&plain), c);
    ASSERT_EQ(a.result.status, 0);
    ASSERT_EQ(b.result.status, 0);
    // The times include the cost of each query, so equal lists mean that folded queries were still
    // charged for in full.
    EXPECT_EQ(folded, plain);
    EXPECT_EQ(a.rec.audio, b.rec.audio);
    EXPECT_EQ(a.rec.frames.size(), b.rec.frames.size());
}

// ---- Damaged files -----------------------------------------------------------------------

TEST_F(Kit, CutOrCorruptModulesPlayOrFailButNeverHang) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    const auto mod = Mod{{0, 1}, {beat(), beat(3)}}.bytes();
    const auto s3 = s3m(4, 3);
    // The header takes 1084 bytes and a pattern 1024. The cuts leave no pattern data, one row, one
    // whole pattern, 10 bytes of sample data, and all but the last 20 bytes.
    for (size_t cut : {1084u, 1100u, 1084u + 1024u, 1084u + 2048u + 10u, static_cast<unsigned>(mod.size()) - 20u})
        files.emplace_back("MOD cut at " + std::to_string(cut), std::vector<uint8_t>(mod.begin(), mod.begin() + cut));
    for (size_t cut : {0x60u, 0x70u, 0x80u, static_cast<unsigned>(s3.size()) - 8u})
        files.emplace_back("S3M cut at " + std::to_string(cut), std::vector<uint8_t>(s3.begin(), s3.begin() + cut));
    auto flipped = mod;
    // Starts at the song length and steps over the format tag: 950, 1047 and 1144 miss bytes 1080
    // to 1083, so the file still passes for a MOD. The XOR is with a non-zero value, so each byte
    // visited does change.
    for (size_t i = 950; i < flipped.size(); i += 97) flipped[i] = static_cast<uint8_t>(flipped[i] ^ 0xA5);
    files.emplace_back("MOD with flipped bytes", flipped);
    auto orders = mod;
    orders[950] = 127;  // song length beyond the order table
    orders[952] = 200;  // an order naming a pattern that is not there
    files.emplace_back("MOD with impossible orders", orders);

    for (const auto& [what, bytes] : files) {
        dir.write("BAD.MOD", bytes);
        uint32_t last = 0;
        bool back = false;
        const auto r = run_quiet([&] {
            // If the file is refused, start does not return, so the loop is skipped and back stays
            // false.
            mpModule* m = start("BAD.MOD");
            Record rec;
            // 30 s is nearly twice the undamaged MOD's 15.36 s, so a file that plays is also
            // followed past its end.
            for (int i = 0; i < 300; ++i) {
                at(now() + 100'000'000);
                MP->GetInformation(&rec.info);
                const uint32_t place = rec.info.pos * 64u + rec.info.row;
                back = back || place < last;
                last = place;
            }
            finish(m);
        });
        // Either outcome is accepted, a refusal or a full run. The test rules out other statuses,
        // a hang, and a position that goes back.
        EXPECT_TRUE(r.status == 0 || r.status == 1) << what << ": status " << r.status;
        EXPECT_FALSE(r.timed_out) << what;
        if (r.status == 0) {
            EXPECT_FALSE(back) << what;
        }
        std::printf("%s: status %d\n", what.c_str(), r.status);
    }
}

// ---- Records that do not hold what the count says ----------------------------------------

TEST_F(Kit, QueriesNeverWritePastTheHeapBlocksTheyAreGiven) {
    song({{0}, {beat()}});
    auto o = run([] {
        mpModule* mp = start();
        void* rec = nullptr;
        void* chans = nullptr;
        ASSERT_EQ(memAlloc(20, &rec), 0);
        ASSERT_EQ(memAlloc(11, &chans), 0);  // one channel record
        auto* record = static_cast<mpInformation*>(rec);
        // The record claims four channels while its block was requested for one. The query has to
        // go by the block's real room and not by this count.
        record->numChannels = 4;
        record->chans = static_cast<mpChanInfo*>(chans);
        const size_t fit = zox::kit_testing::block_room(chans) / sizeof(mpChanInfo);
        // Without this the block could hold all four records, and the query would have nothing to
        // cut short.
        ASSERT_LT(fit, 4u);
        EXPECT_EQ(MP->GetInformation(record), 0);
        EXPECT_EQ(record->numChannels, fit) << "only the records that fit are filled";
        void* tiny = nullptr;
        ASSERT_EQ(memAlloc(1, &tiny), 0);
        // Blocks may have more room than was asked for, so the refusal is expected only if this
        // one really is too small for the record.
        if (zox::kit_testing::block_room(tiny) < sizeof(mpInformation)) {
            EXPECT_NE(MP->GetInformation(static_cast<mpInformation*>(tiny)), 0);
        }
        void* probe = nullptr;
        // An allocation fails with 3 when a guard byte has changed, so success here shows that the
        // queries stayed inside their blocks.
        EXPECT_EQ(memAlloc(11, &probe), 0) << "no guard was touched";
        EXPECT_NE(MP->GetInformation(nullptr), 0);
        finish(mp);
    });
    EXPECT_EQ(o.result.status, 0);
}

}  // namespace
