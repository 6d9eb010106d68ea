// Replay: a machine run unheard up to a time T, then heard, delivers from its first retrace
// at or after T exactly what an uninterrupted run delivers; and the scene marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/machine.h"

namespace zox {
namespace {

// Sound whose samples depend on a value the program changes as it runs, read when the
// machine asks for them: a period rendered at another moment would come out different.
struct StateSound : SoundSource {
    // Set by the program between frames and read in render, so the samples depend on when the
    // machine calls it.
    int16_t level = 0;
    void render(int64_t first, int count, int16_t* out) override {
        for (int i = 0; i < count; ++i) {
            // The absolute sample index goes into the left channel, so a shifted or skipped
            // stretch shows as well as a wrong level: level 1000 at sample 100 gives 1003.
            out[2 * i] = static_cast<int16_t>(level + (first + i) % 97);
            out[2 * i + 1] = static_cast<int16_t>(-level);
        }
    }
    SongState song_state(int64_t ns) override {
        return std::make_pair(static_cast<uint16_t>(ns / 50'000'000), uint16_t{0});
    }
};

// Returns at the start of a retrace. The first loop lets one already under way pass; without it a
// second call in the same retrace would return at once.
void wait_retrace() {
    while (inportb(0x3DA) & 8) {
    }
    while (!(inportb(0x3DA) & 8)) {
    }
}

// Three "scenes" of moving pictures and changing colours, with text, a file and sound.
void scenes_program() {
    StateSound sound;
    // The machine is handed a pointer to a local, so the sound is detached below before this
    // function returns.
    current_machine().attach_sound(&sound);
    bios_set_mode(0x13);
    const char* names[] = {"one", "two", "three"};
    for (int s = 0; s < 3; ++s) {
        dos_scene(names[s]);
        dos_write(dos_stdout, names[s]);
        for (int f = 0; f < 20; ++f) {
            sound.level = static_cast<int16_t>(1000 * s + 10 * f);
            outportb(0x3C8, static_cast<uint8_t>(f));
            // Three writes to 0x3C9 set red, green and blue of the index sent to 0x3C8; the mask
            // keeps each within the DAC's six bits, so f 10, c 2, s 1 gives 93 & 63 = 29.
            for (int c = 0; c < 3; ++c) outportb(0x3C9, static_cast<uint8_t>((f * 7 + c * 11 + s) & 63));
            // Each fill starts three rows below the last and overlaps it; the furthest, at f 19,
            // ends at 18240 + 4843 = 23083, well inside the screen.
            fill_a000(static_cast<uint16_t>(f * 960), static_cast<uint8_t>(f + 16 * s), 3000 + 97 * f);
            if (f % 3) wait_retrace();  // and sometimes two frames' worth of work
            else current_machine().advance(14'000'000);
        }
    }
    bios_set_mode(0x03);
    dos_scene("end");
    dos_write(dos_stdout, "bye\n");
    current_machine().detach_sound(&sound);
}

struct Heard : Listener {
    struct Shot { int64_t number, time_ns; uint64_t hash; };
    std::vector<Shot> frames;
    std::vector<int16_t> audio;
    std::vector<std::pair<int64_t, std::string>> events;  // time, what

    void on_frame(const Machine&, const Frame& f) override { frames.push_back({f.number, f.time_ns, f.hash()}); }
    // count is in stereo pairs, hence twice as many values.
    void on_audio(const Machine&, const int16_t* s, int count) override { audio.insert(audio.end(), s, s + 2 * count); }
    void on_mode_set(const Machine& m, uint8_t mode) override { events.push_back({m.now_ns(), "mode " + std::to_string(mode)}); }
    void on_console(const Machine& m, int, std::string_view t) override { events.push_back({m.now_ns(), "text " + std::string(t)}); }
    void on_scene(const Machine& m, std::string_view name) override { events.push_back({m.now_ns(), "scene " + std::string(name)}); }
};

RunResult run(Heard& heard, int64_t replay_to, int lead) {
    MachineConfig config;
    config.listener = &heard;
    config.replay_to_ns = replay_to;
    config.audio_lead_frames = lead;
    return run_program(config, scenes_program);
}

// Records one whole run per lead, then compares each replayed run with the tail of that recording.
TEST(Replay, FromTheFirstRetraceAtOrAfterTheTimeEverythingIsAsInAnUninterruptedRun) {
    for (int lead : {0, 3}) {
        Heard whole;
        const RunResult full = run(whole, 0, lead);
        ASSERT_EQ(full.scenes.size(), 4u);
        ASSERT_GT(full.frames, 50);
        const int64_t end = full.end_ns;
        const int64_t two = full.scenes[1].start_ns;
        // Exactly on retrace 7 and one nanosecond later must pick different first frames, 7 and 8;
        // the last point lies past the end of the run.
        const std::vector<int64_t> points = {1, frame_start_ns(7), frame_start_ns(7) + 1, two, end / 2,
                                             full.scenes[3].start_ns, end, end + 1};
        for (int64_t t : points) {
            SCOPED_TRACE("lead " + std::to_string(lead) + ", replay to " + std::to_string(t) + " ns");
            Heard part;
            const RunResult r = run(part, t, lead);
            EXPECT_EQ(r.end_ns, full.end_ns);
            EXPECT_EQ(r.frames, full.frames);
            // Every scene is known, also those before the replay's end.
            ASSERT_EQ(r.scenes.size(), full.scenes.size());
            for (size_t i = 0; i < r.scenes.size(); ++i) {
                EXPECT_EQ(r.scenes[i].name, full.scenes[i].name);
                EXPECT_EQ(r.scenes[i].start_ns, full.scenes[i].start_ns);
            }

            // Number of the first period starting at or after t; the two checks below pin it from
            // both sides.
            const int64_t n0 = first_period_from(t);
            EXPECT_GE(frame_start_ns(n0), t);
            EXPECT_LT(frame_start_ns(n0 - 1), t);
            std::vector<Heard::Shot> want;
            for (const auto& f : whole.frames)
                if (f.number >= n0) want.push_back(f);
            ASSERT_EQ(part.frames.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(part.frames[i].number, want[i].number);
                EXPECT_EQ(part.frames[i].time_ns, want[i].time_ns);
                EXPECT_EQ(part.frames[i].hash, want[i].hash) << "frame " << want[i].number;
            }

            // Sound is indexed from period 0, two values per sample. For a time past the end the
            // product can exceed what was recorded, so it is clamped to keep the iterator valid
            // and the expected tail empty.
            const size_t first_sample = std::min(static_cast<size_t>(n0) * kSamplesPerFrame * 2, whole.audio.size());
            const std::vector<int16_t> want_audio(whole.audio.begin() + static_cast<std::ptrdiff_t>(first_sample),
                                                  whole.audio.end());
            EXPECT_EQ(part.audio, want_audio);

            // Events are cut at t itself, not at the retrace n0, so one falling between the two is
            // still expected although no frame is due yet.
            std::vector<std::pair<int64_t, std::string>> want_events;
            for (const auto& e : whole.events)
                if (e.first >= t) want_events.push_back(e);
            EXPECT_EQ(part.events, want_events);
        }
    }
}

TEST(Replay, ASceneMarkCostsNoTimeAndIsHeardOnlyAfterTheReplay) {
    Heard heard;
    MachineConfig config;
    config.listener = &heard;
    config.replay_to_ns = 5'000'000;
    const RunResult r = run_program(config, [] {
        Machine& m = current_machine();
        dos_scene("early");
        // Lands exactly on the replay time, which counts as heard: the mark at 0 stays silent, the
        // one at 5'000'000 is delivered.
        m.advance(5'000'000);
        const int64_t t = m.now_ns();
        dos_scene("late");
        EXPECT_EQ(m.now_ns(), t);
        // The machine lists both marks, including the one the listener is never told of.
        EXPECT_EQ(m.scenes().size(), 2u);
        EXPECT_EQ(m.scenes().back().name, "late");
    });
    ASSERT_EQ(r.scenes.size(), 2u);
    EXPECT_EQ(r.scenes[0].start_ns, 0);
    EXPECT_EQ(r.scenes[1].start_ns, 5'000'000);
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(heard.events[0].second, "scene late");
}

}  // namespace
}  // namespace zox
