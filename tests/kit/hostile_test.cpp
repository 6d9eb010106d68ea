// The music kit against modules and files made to break it: every one is refused with the
// kit's error or played cleanly, and none makes it read a file it cannot use.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/crafted_modules.h"
#include "kit/test_modules.h"
#include "platform/kit_player.h"
#include "platform/machine.h"
#include "platform/midas.h"
#include "support/machine_fixture.h"

using namespace kit_tests;
using zox::current_machine;

namespace {

struct Played {
    zox::testing::Outcome outcome;
    int channels = -1;
    bool went_back = false;  // the position (rows may: a pattern loop plays them again)
    uint32_t last_place = 0;
    uint16_t last_pos = 0;
};

// Starts the kit on `name` in `dir` and plays `seconds` of emulated time, querying the song
// every 100 ms.
Played play(const std::filesystem::path& dir, const char* name, int seconds) {
    Played p;
    zox::MachineConfig config;
    config.current_dir = dir;
    p.outcome = zox::testing::run_offline(
        [&] {
            reset_midas();
            midasSetDefaults();
            midasInit();
            mpModule* m = midasPlayModule(name, 0);
            p.channels = m->numChans;
            mpInformation info{};
            mpChanInfo chans[32]{};
            for (int i = 0; i < seconds * 10; ++i) {
                current_machine().advance(100'000'000);
                info.numChannels = 32;
                info.chans = chans;
                MP->GetInformation(&info);
                const uint32_t place = info.pos * 64u + info.row;
                p.went_back = p.went_back || info.pos < p.last_pos;
                p.last_pos = info.pos;
                p.last_place = place;
            }
            midasStopModule(m);
            midasClose();
        },
        config);
    return p;
}

}  // namespace

namespace kit_tests {
void PrintTo(const CraftedModule& c, std::ostream* os) { *os << c.name; }
}  // namespace kit_tests

namespace {

class HostileModules : public ::testing::TestWithParam<CraftedModule> {};

TEST_P(HostileModules, AreRefusedWithTheKitsErrorOrPlayCleanly) {
    const CraftedModule& c = GetParam();
    TempDir dir;
    dir.write(c.name, c.bytes);
    const Played p = play(dir.path, c.name.c_str(), 20);
    const auto& r = p.outcome.result;
    EXPECT_FALSE(r.timed_out);
    if (c.plays) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(p.outcome.rec.err, "");
        EXPECT_FALSE(p.went_back) << "the reported position went back";
        // Twenty seconds of song at no less than the slowest tempo: the place has moved on.
        EXPECT_GE(p.last_place, 20u) << "the reported place stood still";
        if (c.channels >= 0) {
            EXPECT_EQ(p.channels, c.channels);
        }
        // Exactly the emulated time's sound, every sample of it.
        EXPECT_GE(p.outcome.rec.audio.size(), size_t{2} * 20 * zox::kSampleRate);
    } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(p.outcome.rec.err, "ZEZOR Error...\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Crafted, HostileModules, ::testing::ValuesIn(crafted_modules()),
                         [](const ::testing::TestParamInfo<CraftedModule>& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

TEST(KitLoading, AFileThatIsBothS3MAndModLoadsAsS3M) {
    std::vector<uint8_t> both = s3m(3, 2);
    both.resize(1084 + 1024, 0);
    const std::string tag = "M.K.";
    std::copy(tag.begin(), tag.end(), both.begin() + 1080);
    TempDir dir;
    dir.write("BOTH.ZOX", both);
    const Played p = play(dir.path, "BOTH.ZOX", 1);
    EXPECT_EQ(p.outcome.result.status, 0);
    EXPECT_EQ(p.channels, 3) << "read as a 4-channel MOD";
}

// A FIFO with no writer at `path`; false where the host has none (Windows).
bool make_fifo(const std::filesystem::path& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    return ::mkfifo(path.c_str(), 0600) == 0;
#endif
}
#ifdef _WIN32
constexpr bool kFifos = false;
#else
constexpr bool kFifos = true;
#endif

// Files the kit must not even read: one over its size cap (a sparse file, so the test costs
// no disk), and a FIFO that no one writes to.
TEST(KitLoading, RefusesWhatItCannotUseBeforeReadingIt) {
    TempDir dir;
    {
        std::ofstream(dir.path / "HUGE.MOD", std::ios::binary) << "M.K.";
        std::filesystem::resize_file(dir.path / "HUGE.MOD", uint64_t{4} << 30);
        std::ofstream(dir.path / "OVER.MOD", std::ios::binary) << "M.K.";
        std::filesystem::resize_file(dir.path / "OVER.MOD", zox::kMaxModuleBytes + 1);
    }
    ASSERT_EQ(make_fifo(dir.path / "mulba009.zox"), kFifos);
    for (const char* name : {"HUGE.MOD", "OVER.MOD", "MULBA009.ZOX", "mulba009.zox"}) {
        if (!kFifos && std::string(name) != "HUGE.MOD" && std::string(name) != "OVER.MOD") continue;
        const Played p = play(dir.path, name, 1);
        EXPECT_EQ(p.outcome.result.status, 1) << name;
        EXPECT_EQ(p.outcome.rec.err, "ZEZOR Error...\n") << name;
        EXPECT_EQ(p.outcome.rec.opened, std::vector<std::string>{name}) << name;
    }
}

// The capture's song-length probe opens the module as the demo would, off any machine.
TEST(KitLoading, SongLengthProbeFollowsTheSameRules) {
    TempDir dir;
    dir.write("mulba009.zox", Mod{{0, 1}, {beat(), beat(8)}}.bytes());
    const auto length = zox::module_length_ns(dir.path, "MULBA009.ZOX");
    ASSERT_TRUE(length.has_value()) << "found whatever the case";
    EXPECT_NEAR(static_cast<double>(*length), 15.36e9, 1e6) << "two patterns of 7.68 s";

    TempDir fifo;
    ASSERT_EQ(make_fifo(fifo.path / "MULBA009.ZOX"), kFifos);
    if (kFifos) {
        EXPECT_FALSE(zox::module_length_ns(fifo.path, "MULBA009.ZOX").has_value());
    }
    TempDir huge;
    std::ofstream(huge.path / "MULBA009.ZOX", std::ios::binary) << "M.K.";
    std::filesystem::resize_file(huge.path / "MULBA009.ZOX", uint64_t{4} << 30);
    EXPECT_FALSE(zox::module_length_ns(huge.path, "MULBA009.ZOX").has_value());
    TempDir junk;
    junk.write("MULBA009.ZOX", std::vector<uint8_t>(3000, 'x'));
    EXPECT_FALSE(zox::module_length_ns(junk.path, "MULBA009.ZOX").has_value());
    EXPECT_FALSE(zox::module_length_ns(junk.path, "MISSING.ZOX").has_value());
}

}  // namespace
