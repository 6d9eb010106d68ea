// Tiny tracker modules written byte by byte, for tests that need a song with a known
// timeline: 4-channel ProTracker MODs and minimal S3Ms, and a scratch directory to put them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "crafted_modules.h"

namespace kit_tests {

// At speed 6 and 125 BPM a tick is 882 samples and a row 5,292 (120 ms); a 64-row pattern
// lasts 7.68 s.
constexpr int64_t kTickSamples = 882;
constexpr int64_t kRowSamples = 6 * kTickSamples;
constexpr int64_t kRowNs = 120'000'000;

struct Cell {
    uint16_t period = 0;  // Amiga period, 0 = no note (428 is C-2)
    uint8_t sample = 0;   // 1-based, 0 = none
    uint8_t effect = 0;
    uint8_t param = 0;
};

using Pattern = std::array<std::array<Cell, 4>, 64>;

inline Pattern empty_pattern() { return Pattern{}; }

// A C-2 of sample 1 on channel 0 every `every` rows, from row 0.
inline Pattern beat(int every = 4) {
    Pattern p{};
    for (int r = 0; r < 64; r += every) p[r][0] = {428, 1, 0, 0};
    return p;
}

struct Mod {
    std::vector<uint8_t> orders;
    std::vector<Pattern> patterns;

    // Sample 1 is a 64-byte square wave, looped, at full volume: a note sounds until cut.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> b(20, 0);
        const char title[] = "kit test";
        std::copy(title, title + 8, b.begin());
        auto word = [&b](uint16_t w) {
            b.push_back(static_cast<uint8_t>(w >> 8));
            b.push_back(static_cast<uint8_t>(w & 0xFF));
        };
        for (int i = 0; i < 31; ++i) {
            b.insert(b.end(), 22, 0);
            if (i == 0) {
                word(32);  // length in words
                b.push_back(0);
                b.push_back(64);
                word(0);
                word(32);
            } else {
                word(0);
                b.push_back(0);
                b.push_back(0);
                word(0);
                word(1);
            }
        }
        b.push_back(static_cast<uint8_t>(orders.size()));
        b.push_back(127);
        for (int i = 0; i < 128; ++i) b.push_back(i < static_cast<int>(orders.size()) ? orders[i] : 0);
        for (char c : std::string("M.K.")) b.push_back(static_cast<uint8_t>(c));
        for (const Pattern& p : patterns)
            for (const auto& row : p)
                for (const Cell& c : row) {
                    b.push_back(static_cast<uint8_t>((c.sample & 0xF0) | (c.period >> 8)));
                    b.push_back(static_cast<uint8_t>(c.period & 0xFF));
                    b.push_back(static_cast<uint8_t>(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)));
                    b.push_back(c.param);
                }
        for (int i = 0; i < 64; ++i) b.push_back(i < 32 ? 0x40 : 0xC0);
        return b;
    }
};

// An S3M with `channels` enabled channels (0 is allowed), `orders` orders all playing
// pattern 0 (their count padded to an even one), and a note every 4 rows on the first
// channel when there is one.
inline std::vector<uint8_t> s3m(int channels, int orders) {
    S3mSpec m;
    m.channels = channels;
    m.orders.assign(static_cast<size_t>(orders), 0);
    if (orders & 1) m.orders.push_back(255);
    m.title = "kit test";
    return s3m_bytes(m);
}

// A fresh directory under the system's temporary one, removed with everything in it.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        static std::atomic<int> n{0};
        path = std::filesystem::temp_directory_path() /
               ("zox-kit-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream f(path / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

}  // namespace kit_tests
