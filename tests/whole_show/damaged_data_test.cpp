// Each of the ten data files missing, empty, cut short or replaced by garbage: every case
// ends, with a defined status and message, and the show never hangs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include "whole_show/show_log.h"

namespace fs = std::filesystem;

namespace {

enum class Damage { Missing, Empty, CutShort, Garbage };

struct Case {
    int file;  // 0..9: MULBA00N.ZOX
    Damage damage;
};

std::string file_name(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "MULBA%03d.ZOX", n);
    return name;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    static const char* damages[] = {"Missing", "Empty", "CutShort", "Garbage"};
    return "MULBA00" + std::to_string(info.param.file) + "_" + damages[static_cast<int>(info.param.damage)];
}

std::vector<uint8_t> read_all(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A copy of the show's data with one file damaged.
fs::path damaged_data(const Case& c) {
    const fs::path dir = fs::temp_directory_path() /
                         ("zox_faults_" + std::to_string(::getpid()) + "_" + std::to_string(c.file) + "_" +
                          std::to_string(static_cast<int>(c.damage)));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (int n = 0; n < 10; ++n) fs::copy_file(fs::path(ZOX_DATA_DIR) / file_name(n), dir / file_name(n));
    const fs::path target = dir / file_name(c.file);
    std::vector<uint8_t> bytes = read_all(target);
    switch (c.damage) {
    case Damage::Missing: fs::remove(target); return dir;
    case Damage::Empty: bytes.clear(); break;
    case Damage::CutShort: bytes.resize(bytes.size() / 2); break;
    case Damage::Garbage: {
        std::mt19937 rng(1234u + static_cast<unsigned>(c.file));
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        break;
    }
    }
    std::ofstream(target, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return dir;
}

class DamagedData : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(DamagedData, EndsWithADefinedOutcome) {
    const Case c = GetParam();
    const fs::path dir = damaged_data(c);
    const whole_show::Show s = whole_show::run_show(dir, 600);
    fs::remove_all(dir);
    ASSERT_FALSE(s.result.timed_out);
    const std::string name = file_name(c.file);
    const bool fatal = c.damage == Damage::Missing || c.damage == Damage::Empty;

    if (c.file == 9) {
        // The music module: nothing the kit cannot load gets past the start.
        if (c.damage == Damage::CutShort) {
            // A module cut in half still loads; its missing sample data is silence, and the
            // kit's growing position carries the show to the credits.
            EXPECT_EQ(s.result.status, 0);
            EXPECT_EQ(s.log.err, "");
        } else {
            EXPECT_EQ(s.result.status, 1);
            EXPECT_EQ(s.log.err, "ZEZOR Error...\n");
            EXPECT_EQ(s.log.find("open", "MULBA000.ZOX"), nullptr) << "no scene may run";
        }
    } else if (fatal) {
        EXPECT_EQ(s.result.status, 2);
        const std::string why = c.damage == Damage::Missing ? "ZEZOR Error...  Can't open picture " + name + "\n"
                                                            : "ZEZOR Error...  Picture too short: " + name + "\n";
        EXPECT_EQ(s.log.err, why);
        EXPECT_EQ(s.log.events.back().kind, "mode");
        EXPECT_EQ(s.log.events.back().what, "03h") << "the show ends in text mode";
    } else {
        // A picture cut short or full of garbage is drawn as it decodes; the show goes on.
        EXPECT_EQ(s.result.status, 0);
        EXPECT_EQ(s.log.err, "");
        EXPECT_EQ(s.log.screen[8].substr(28, 22), "Expect To See Us Again");
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFile, DamagedData,
                         ::testing::ValuesIn([] {
                             std::vector<Case> cases;
                             for (int f = 0; f < 10; ++f)
                                 for (Damage d : {Damage::Missing, Damage::Empty, Damage::CutShort, Damage::Garbage})
                                     cases.push_back({f, d});
                             return cases;
                         }()),
                         case_name);
