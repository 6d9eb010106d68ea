// The show's music module: the file the build wrote is the generator's, the generator
// writes the same bytes every time, and the song, as the music kit plays it, keeps every time the
// scenes need: positions in order, the cue rows, the stretches of time each scene takes,
// and an end. The mix stays clear of clipping and the samples start, end and loop quietly.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/kit_player.h"
#include "tools/mkmodule/module.h"
#include "tools/mkmodule/section.h"
#include "tools/mkmodule/synth.h"

namespace {

std::vector<uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr const char* kModulePath = ZOX_DATA_DIR "/MULBA009.ZOX";

TEST(ModuleFile, BuildOutputIsTheGeneratorsAndTheGeneratorIsDeterministic) {
    const std::vector<uint8_t> first = zoxmod::make_module_file();
    const std::vector<uint8_t> second = zoxmod::make_module_file();
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first == second) << "two runs of the generator differ";
    const std::vector<uint8_t> built = read_file(kModulePath);
    ASSERT_FALSE(built.empty()) << kModulePath << " is missing";
    EXPECT_TRUE(built == first) << "the build's module is not what the generator writes now";
    // An S3M, so the kit's loader (S3M tried first) takes it.
    ASSERT_GE(built.size(), 48u);
    EXPECT_EQ(std::string(built.begin() + 44, built.begin() + 48), "SCRM");
}

// One play-through of the built module, tick by tick, as the music kit renders it.
struct Playback {
    struct Tick {
        int pos, row;
        double start;  // seconds
    };
    std::vector<Tick> ticks;
    std::map<std::pair<int, int>, double> first_seen;  // (pos, row) -> seconds
    double end = -1;  // when the song reached its end and started over
    double peak = 0;  // of the mix, full scale 1
    double sum_squares = 0;
    long samples = 0;
    long full_scale = 0;
    int channels = 0;
    bool loaded = false;

    double at(int pos, int row) const {
        if (pos < 0) return end;
        auto it = first_seen.find({pos, row});
        return it == first_seen.end() ? -1 : it->second;
    }
};

const Playback& playback() {
    static const Playback p = [] {
        Playback r;
        const std::vector<uint8_t> bytes = read_file(kModulePath);
        auto player = zox::KitPlayer::load(bytes.data(), bytes.size(), nullptr);
        if (!player) return r;
        r.loaded = true;
        r.channels = player->channels();
        double t = 0;
        std::vector<int16_t> pcm;
        zox::KitTick tick;
        // Ten minutes is far more than the song; a song that never ends stops here.
        while (t < 600 && player->next_tick(pcm, tick, nullptr)) {
            if (tick.turned) {
                r.end = t;
                break;
            }
            r.ticks.push_back({tick.order, tick.row, t});
            r.first_seen.emplace(std::make_pair(int{tick.order}, int{tick.row}), t);
            for (int16_t s : pcm) {
                const double v = s / 32768.0;
                r.peak = std::max(r.peak, std::abs(v));
                r.sum_squares += v * v;
                if (s >= 32767 || s <= -32767) ++r.full_scale;
            }
            r.samples += static_cast<long>(pcm.size());
            t += tick.length / 44100.0;
            pcm.clear();
        }
        return r;
    }();
    return p;
}

TEST(ModuleTimeline, PlaysEveryPositionInOrderOnceAndEnds) {
    const Playback& p = playback();
    ASSERT_TRUE(p.loaded) << "the kit cannot load " << kModulePath;
    ASSERT_GE(p.channels, 1);
    ASSERT_FALSE(p.ticks.empty());
    EXPECT_EQ(p.ticks.front().pos, 0);
    std::vector<int> order = {p.ticks.front().pos};
    for (size_t i = 1; i < p.ticks.size(); ++i) {
        const auto& a = p.ticks[i - 1];
        const auto& b = p.ticks[i];
        ASSERT_GE(b.pos, a.pos) << "the song jumps back at " << b.start << " s";
        if (b.pos == a.pos) {
            ASSERT_GE(b.row, a.row) << "rows go back at position " << b.pos;
        }
        if (b.pos != a.pos) {
            EXPECT_EQ(b.pos, a.pos + 1) << "the song skips a position";
            EXPECT_EQ(b.row, 0) << "position " << b.pos << " does not start at row 0";
            order.push_back(b.pos);
        }
    }
    EXPECT_GE(order.back(), 30);
    EXPECT_GT(p.end, 0) << "the song never ends";
}

TEST(ModuleTimeline, ReachesEveryCueRowAtItsPosition) {
    const Playback& p = playback();
    ASSERT_TRUE(p.loaded);
    for (const zoxmod::Moment& c : zoxmod::cues())
        EXPECT_GE(p.at(c.pos, c.row), 0) << "row " << c.row << " of position " << c.pos << " is never played";
    // The scenes act on rows 31 and 41 of their patterns; the patterns run past them.
    for (const zoxmod::Moment& c : zoxmod::cues())
        EXPECT_GE(p.at(c.pos, c.row + 1), 0) << "position " << c.pos << " ends on its cue row";
}

TEST(ModuleTimeline, GivesEverySceneTheTimeItNeeds) {
    const Playback& p = playback();
    ASSERT_TRUE(p.loaded);
    for (const zoxmod::Requirement& r : zoxmod::requirements()) {
        const double from = p.at(r.from.pos, r.from.row), to = p.at(r.to.pos, r.to.row);
        ASSERT_GE(from, 0) << r.why;
        ASSERT_GE(to, 0) << r.why;
        EXPECT_GE(to - from, r.seconds) << r.why << ": " << to - from << " s from position " << r.from.pos
                                        << " row " << r.from.row;
    }
    const double after30 = p.end - p.at(30, 0);
    EXPECT_GE(after30, 15.0) << "too little music for the end scroller and the credits";
}

TEST(ModuleTimeline, EveryPositionPlaysAsTheTableSays) {
    const Playback& p = playback();
    ASSERT_TRUE(p.loaded);
    const auto& table = zoxmod::timeline();
    for (size_t i = 0; i < table.size(); ++i) {
        const auto& e = table[i];
        ASSERT_EQ(e.position, static_cast<int>(i));
        const double start = p.at(e.position, 0);
        const double next = i + 1 < table.size() ? p.at(e.position + 1, 0) : p.end;
        ASSERT_GE(start, 0) << "position " << e.position;
        EXPECT_NEAR(next - start, e.seconds, 0.021) << "position " << e.position;
        EXPECT_GE(p.at(e.position, e.rows - 1), 0) << "position " << e.position << " is short of rows";
        EXPECT_LT(p.at(e.position, e.rows), 0) << "position " << e.position << " has rows beyond the table";
    }
}

TEST(ModuleMix, PeaksBelowFullScaleAtAListeningLevel) {
    const Playback& p = playback();
    ASSERT_TRUE(p.loaded);
    ASSERT_GT(p.samples, 0);
    const double peak_db = 20 * std::log10(p.peak);
    const double rms_db = 10 * std::log10(p.sum_squares / p.samples);
    EXPECT_EQ(p.full_scale, 0) << "the mix clips";
    EXPECT_LE(peak_db, -0.5);
    EXPECT_GE(peak_db, -3.0) << "the mix is quieter than it should be";
    EXPECT_GE(rms_db, -20.0);
    EXPECT_LE(rms_db, -10.0);
}

// Every sample starts from rest; a one-shot ends at rest; a loop joins without a step.
TEST(ModuleSamples, StartEndAndLoopWithoutASteps) {
    const std::vector<zoxmod::Sample> samples = zoxmod::make_samples();
    ASSERT_EQ(samples.size(), static_cast<size_t>(zoxmod::kInstrumentCount));
    for (const zoxmod::Sample& s : samples) {
        SCOPED_TRACE(s.name);
        ASSERT_GE(s.data.size(), 64u);
        EXPECT_LE(std::abs(s.data.front()), 330) << "the sample starts with a step";
        if (!s.loop) {
            EXPECT_LE(std::abs(s.data.back()), 330) << "the sample ends with a step";
            continue;
        }
        ASSERT_LT(s.loop_start, s.loop_end);
        ASSERT_LE(s.loop_end, s.data.size());
        int largest = 0;
        for (uint32_t i = s.loop_start + 1; i < s.loop_end; ++i)
            largest = std::max(largest, std::abs(s.data[i] - s.data[i - 1]));
        const int join = std::abs(s.data[s.loop_start] - s.data[s.loop_end - 1]);
        EXPECT_LE(join, largest + 2) << "the loop joins with a step";
        // From the end of the loop the wave carries on as it does from the loop start.
        const int before_start = s.data[s.loop_start] - s.data[s.loop_start - 1];
        const int across = s.data[s.loop_start] - s.data[s.loop_end - 1];
        EXPECT_NEAR(across, before_start, largest / 8 + 2) << "the loop bends the wave";
    }
}

// The samples carry no partial that a note of the song would push past the top of the
// audible band, where it would fold back as hiss: no note is above its instrument's limit.
TEST(ModuleSamples, NoNoteIsAboveItsInstrumentsBand) {
    const zoxmod::Module m = zoxmod::compose_module();
    std::array<int, zoxmod::kMaxChannels> playing{};
    int notes = 0;
    for (uint8_t order : m.orders)
        for (const auto& row : m.patterns[order].rows)
            for (int c = 0; c < m.channels; ++c) {
                const zoxmod::Cell& cell = row[c];
                if (cell.instrument != 0) playing[c] = cell.instrument;
                if (cell.note == zoxmod::kNoNote || cell.note == zoxmod::kNoteOff) continue;
                const int note = (cell.note >> 4) * 12 + (cell.note & 15);
                ASSERT_NE(playing[c], 0) << "a note with no instrument on channel " << c;
                EXPECT_LE(note, zoxmod::top_note(playing[c]))
                    << m.samples[playing[c] - 1].name << " played too high on channel " << c;
                ++notes;
            }
    EXPECT_GT(notes, 1000);
}

// Rows of mixed lengths: events land on the row that starts at their tick, or wait inside
// a row with a note delay; the speed is stated where it changes; a short pattern breaks
// (here on another channel, since its last row changes the speed); echoes give way.
TEST(ModuleSection, PlacesEventsOnTicksThroughRowsOfMixedLength) {
    zoxmod::Section s({6, 3, 3, 12, 6});
    s.note(0, 0, 48, 1, 40);
    s.note(9, 0, 50, 1, 41);
    s.note(15, 1, 52, 2, 42);  // three ticks into the 12-tick row
    s.command(24, 2, zoxmod::kCmdVolSlide, 0x04);
    const zoxmod::Pattern p = s.encode(14, 16);
    EXPECT_EQ(p.rows[0][0].note, zoxmod::note_byte(48));
    EXPECT_EQ(p.rows[2][0].note, zoxmod::note_byte(50));
    EXPECT_EQ(p.rows[2][0].volume, 41);
    EXPECT_EQ(p.rows[3][1].note, zoxmod::note_byte(52));
    EXPECT_EQ(p.rows[3][1].command, zoxmod::kCmdSpecial);
    EXPECT_EQ(p.rows[3][1].info, 0xD3);
    EXPECT_EQ(p.rows[4][2].command, zoxmod::kCmdVolSlide);
    const int speeds[5] = {6, 3, 0, 12, 6};
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        if (speeds[r] != 0) {
            EXPECT_EQ(p.rows[r][14].command, zoxmod::kCmdSpeed);
            EXPECT_EQ(p.rows[r][14].info, speeds[r]);
        } else {
            EXPECT_EQ(p.rows[r][14].command, zoxmod::kCmdNone);
        }
    }
    EXPECT_EQ(p.rows[4][15].command, zoxmod::kCmdBreak);
    for (int r = 5; r < zoxmod::kRowsPerPattern; ++r) EXPECT_TRUE(p.rows[r][15].empty());

    // An echo gives way to a note in its cell, and waits inside a row of its own.
    zoxmod::Section echo({6, 12});
    echo.note(9, 3, 60, 1, 20, true);
    echo.note(6, 4, 60, 1, 30);
    echo.note(8, 4, 62, 1, 20, true);
    echo.note(0, 5, 62, 1, 20, true);
    echo.note(0, 5, 64, 1, 30);
    const zoxmod::Pattern q = echo.encode(14, 16);
    EXPECT_EQ(q.rows[1][3].note, zoxmod::note_byte(60));
    EXPECT_EQ(q.rows[1][3].info, 0xD3);
    EXPECT_EQ(q.rows[1][4].note, zoxmod::note_byte(60));
    EXPECT_EQ(q.rows[1][4].volume, 30);
    EXPECT_EQ(q.rows[1][4].command, zoxmod::kCmdNone);
    EXPECT_EQ(q.rows[0][5].note, zoxmod::note_byte(64));
    EXPECT_EQ(q.rows[0][5].volume, 30);

    // What cannot be written is refused, not dropped.
    zoxmod::Section clash({6, 6});
    clash.note(0, 0, 48, 1, 40);
    clash.note(0, 0, 50, 1, 40);
    EXPECT_THROW(clash.encode(14, 16), std::logic_error);
    zoxmod::Section inside({12});
    inside.command(5, 0, zoxmod::kCmdVolSlide, 0x04);
    EXPECT_THROW(inside.encode(14, 16), std::logic_error);
}

// Sample data beyond the first megabyte is found through the pointer's high byte: a note of
// the second sample sounds, though a megabyte of silence comes first.
TEST(ModuleWriter, SampleDataMayLieBeyondTheFirstMegabyte) {
    zoxmod::Module m;
    m.channels = 4;
    m.patterns.resize(1);
    m.patterns[0].rows[0][0].note = zoxmod::note_byte(48);
    m.patterns[0].rows[0][0].instrument = 2;
    m.orders = {0};
    zoxmod::Sample silence;
    silence.data.assign(600'000, 0);
    zoxmod::Sample tone;
    for (int i = 0; i < 4000; ++i) tone.data.push_back(static_cast<int16_t>(i % 64 < 32 ? 12000 : -12000));
    m.samples = {silence, tone};
    const std::vector<uint8_t> file = zoxmod::write_s3m(m);
    ASSERT_GT(file.size(), size_t{1} << 20);
    auto player = zox::KitPlayer::load(file.data(), file.size(), nullptr);
    ASSERT_NE(player, nullptr);
    std::vector<int16_t> pcm;
    zox::KitTick tick;
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(player->next_tick(pcm, tick, nullptr));
    EXPECT_TRUE(std::any_of(pcm.begin(), pcm.end(), [](int16_t v) { return v > 1000 || v < -1000; }));
}

TEST(ModuleWriter, RefusesModulesPlayersWouldMisread) {
    zoxmod::Module m;
    m.channels = 4;
    m.patterns.resize(1);
    m.orders = {0};
    zoxmod::Sample s;
    s.data.assign(100, 0);
    s.loop = true;
    s.loop_start = 50;
    s.loop_end = 101;  // one past the data
    m.samples = {s};
    EXPECT_THROW(zoxmod::write_s3m(m), std::invalid_argument);
    m.samples[0].loop_end = 100;
    EXPECT_NO_THROW(zoxmod::write_s3m(m));
    m.orders = {1};  // a missing pattern
    m.samples.clear();
    EXPECT_THROW(zoxmod::write_s3m(m), std::invalid_argument);
}

}  // namespace
