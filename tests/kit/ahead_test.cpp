// The song rendered ahead on its own thread and kept gives every reader the very ticks of
// the player itself.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/test_modules.h"
#include "platform/kit_ahead.h"
#include "platform/kit_player.h"

namespace {

struct Song {
    std::vector<int16_t> pcm;
    std::vector<zox::KitTick> ticks;
    std::vector<mpChanInfo> chans;
    bool ended = false;
};

bool same(const zox::KitTick& a, const zox::KitTick& b) {
    return a.length == b.length && a.order == b.order && a.row == b.row && a.pattern == b.pattern &&
           a.speed == b.speed && a.tempo == b.tempo && a.row_start == b.row_start && a.turned == b.turned;
}

bool same(const mpChanInfo& a, const mpChanInfo& b) {
    return a.flags == b.flags && a.note == b.note && a.instrument == b.instrument && a.volume == b.volume &&
           a.command == b.command && a.infobyte == b.infobyte && a.volumebar == b.volumebar &&
           std::string(a.commandname) == b.commandname;
}

bool same(const Song& got, const Song& want) {
    if (got.ticks.size() != want.ticks.size() || got.chans.size() != want.chans.size()) return false;
    for (size_t i = 0; i < got.ticks.size(); ++i)
        if (!same(got.ticks[i], want.ticks[i])) return false;
    for (size_t i = 0; i < got.chans.size(); ++i)
        if (!same(got.chans[i], want.chans[i])) return false;
    return got.pcm == want.pcm && got.ended == want.ended;
}

template <typename Next>
Song play(int channels, int ticks, Next&& next) {
    Song s;
    std::vector<mpChanInfo> chans(static_cast<size_t>(channels));
    for (int i = 0; i < ticks; ++i) {
        zox::KitTick t;
        if (!next(s.pcm, t, chans.data())) {
            s.ended = true;
            break;
        }
        s.ticks.push_back(t);
        s.chans.insert(s.chans.end(), chans.begin(), chans.end());
    }
    return s;
}

// Three orders with a jump out of the middle one (B02 on its row 8), then the loop back to
// the start at the song's end.
std::vector<uint8_t> jumping_song() {
    kit_tests::Mod mod;
    kit_tests::Pattern jump = kit_tests::beat(3);
    jump[8][1] = {0, 0, 0xB, 2};
    mod.patterns = {kit_tests::beat(4), jump, kit_tests::beat(2)};
    mod.orders = {0, 1, 2};
    return mod.bytes();
}

constexpr int kTicks = 2000;  // past the song's end (137 rows, 822 ticks) and round again

std::unique_ptr<zox::KitPlayer> load(const std::vector<uint8_t>& bytes) {
    auto p = zox::KitPlayer::load(bytes.data(), bytes.size(), nullptr);
    EXPECT_TRUE(p);
    return p;
}

Song direct(const std::vector<uint8_t>& bytes, int ticks = kTicks) {
    auto plain = load(bytes);
    return play(plain->channels(), ticks, [&](auto& pcm, auto& t, auto* c) { return plain->next_tick(pcm, t, c); });
}

Song read(zox::KitAhead::Reader& r, int channels, int ticks = kTicks) {
    return play(channels, ticks, [&](auto& pcm, auto& t, auto* c) { return r.next_tick(pcm, t, c); });
}

TEST(KitAhead, EveryReaderGetsThePlayersTicksHoweverFarAheadAndHoweverLate) {
    const std::vector<uint8_t> bytes = jumping_song();
    const Song want = direct(bytes);
    ASSERT_EQ(want.ticks.size(), static_cast<size_t>(kTicks));
    int turns = 0, jumps = 0;
    for (size_t i = 1; i < want.ticks.size(); ++i) {
        turns += want.ticks[i].turned;
        jumps += want.ticks[i].order == 2 && want.ticks[i - 1].order == 1 && want.ticks[i - 1].row == 8;
    }
    EXPECT_GE(turns, 1);
    EXPECT_GE(jumps, 2);

    // One tick ahead, a few, and far more than the song.
    for (size_t depth : {size_t{1}, size_t{5000}, size_t{1} << 30}) {
        SCOPED_TRACE("samples ahead " + std::to_string(depth));
        zox::KitAhead song(load(bytes), depth);
        const int channels = song.player().channels();
        {
            auto first = song.read();
            ASSERT_TRUE(first);
            EXPECT_TRUE(same(read(*first, channels), want));
        }
        // A run after it (a replay) reads the kept song from its first tick, further than the
        // first run went.
        auto again = song.read();
        ASSERT_TRUE(again);
        const Song longer = direct(bytes, kTicks + 500);
        EXPECT_TRUE(same(read(*again, channels, kTicks + 500), longer));
    }
}

TEST(KitAhead, ReadersTogetherOnTwoThreadsGetTheSameTicks) {
    const std::vector<uint8_t> bytes = jumping_song();
    const Song want = direct(bytes);
    zox::KitAhead song(load(bytes), 3000);
    const int channels = song.player().channels();
    auto a = song.read(), b = song.read();
    ASSERT_TRUE(a && b);
    Song got_b;
    std::thread other([&] { got_b = read(*b, channels); });
    const Song got_a = read(*a, channels);
    other.join();
    EXPECT_TRUE(same(got_a, want));
    EXPECT_TRUE(same(got_b, want));
}

TEST(KitAhead, PastWhatItKeepsItTakesNoNewReaderButServesThoseOnTheirWay) {
    const std::vector<uint8_t> bytes = jumping_song();
    const Song want = direct(bytes);
    zox::KitAhead song(load(bytes), 5000, 100 * kit_tests::kTickSamples);
    const int channels = song.player().channels();
    auto a = song.read(), b = song.read();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(same(read(*a, channels), want));  // b, at the start, holds every tick kept
    EXPECT_FALSE(song.read());
    EXPECT_TRUE(same(read(*b, channels), want));
    EXPECT_FALSE(song.read());
}

TEST(KitAhead, EndsAsTheSongEndsForEveryReader) {
    // A song the player cannot go on with at all (no orders): every reader finds its end.
    const std::vector<uint8_t> bytes = kit_tests::s3m(4, 0);
    const Song want = direct(bytes, 10);
    ASSERT_TRUE(want.ended);
    zox::KitAhead song(load(bytes));
    for (int run = 0; run < 2; ++run) {
        auto r = song.read();
        ASSERT_TRUE(r);
        EXPECT_TRUE(same(read(*r, song.player().channels(), 10), want));
    }
}

TEST(KitAhead, LetsGoMidSongWhetherWaitingOrRendering) {
    const std::vector<uint8_t> bytes = jumping_song();
    {
        zox::KitAhead song(load(bytes), 3000);  // full and waiting when it goes
        auto r = song.read();
        std::vector<int16_t> pcm;
        zox::KitTick t;
        ASSERT_TRUE(r->next_tick(pcm, t, nullptr));
        EXPECT_EQ(t.length, kit_tests::kTickSamples);
    }
    {
        zox::KitAhead song(load(bytes), size_t{1} << 30);  // busy rendering when it goes
        auto r = song.read();
    }
    {
        zox::KitAhead song(load(bytes), size_t{1} << 30);  // never read
    }
}

}  // namespace
