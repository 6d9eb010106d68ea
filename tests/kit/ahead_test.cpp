// The player rendering ahead on its own thread gives the very ticks of the player itself.
#include <gtest/gtest.h>

#include <memory>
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

TEST(KitAhead, SameTicksSamplesAndChannelsAsThePlayerHoweverFarAhead) {
    kit_tests::Mod mod;
    mod.patterns = {kit_tests::beat(4), kit_tests::beat(3)};
    mod.orders = {0, 1, 0};
    const std::vector<uint8_t> bytes = mod.bytes();
    constexpr int kTicks = 2000;  // past the song's end (3 patterns, 1152 ticks), where it loops

    auto plain = zox::KitPlayer::load(bytes.data(), bytes.size(), nullptr);
    ASSERT_TRUE(plain);
    const int channels = plain->channels();
    const Song want = play(channels, kTicks, [&](auto& pcm, auto& t, auto* c) { return plain->next_tick(pcm, t, c); });
    ASSERT_EQ(want.ticks.size(), static_cast<size_t>(kTicks));
    bool turned = false;
    for (const auto& t : want.ticks) turned = turned || t.turned;
    EXPECT_TRUE(turned);

    // One tick ahead, a few, and far more than the song.
    for (size_t depth : {size_t{1}, size_t{5000}, size_t{1} << 30}) {
        SCOPED_TRACE("samples ahead " + std::to_string(depth));
        auto player = zox::KitPlayer::load(bytes.data(), bytes.size(), nullptr);
        ASSERT_TRUE(player);
        zox::KitAhead ahead(*player, depth);
        const Song got = play(channels, kTicks, [&](auto& pcm, auto& t, auto* c) { return ahead.next_tick(pcm, t, c); });
        ASSERT_EQ(got.ticks.size(), want.ticks.size());
        for (size_t i = 0; i < got.ticks.size(); ++i) ASSERT_TRUE(same(got.ticks[i], want.ticks[i])) << "tick " << i;
        EXPECT_TRUE(got.pcm == want.pcm);
        ASSERT_EQ(got.chans.size(), want.chans.size());
        for (size_t i = 0; i < got.chans.size(); ++i) ASSERT_TRUE(same(got.chans[i], want.chans[i])) << "record " << i;
    }
}

TEST(KitAhead, LetsGoMidSongWhetherWaitingOrRendering) {
    kit_tests::Mod mod;
    mod.patterns = {kit_tests::beat(4)};
    mod.orders = {0};
    const std::vector<uint8_t> bytes = mod.bytes();
    auto player = zox::KitPlayer::load(bytes.data(), bytes.size(), nullptr);
    ASSERT_TRUE(player);
    {
        zox::KitAhead ahead(*player, 3000);  // full and waiting when it goes
        std::vector<int16_t> pcm;
        zox::KitTick t;
        ASSERT_TRUE(ahead.next_tick(pcm, t, nullptr));
        EXPECT_EQ(t.length, kit_tests::kTickSamples);
    }
    {
        zox::KitAhead ahead(*player, size_t{1} << 30);  // busy rendering when it goes
    }
}

}  // namespace
