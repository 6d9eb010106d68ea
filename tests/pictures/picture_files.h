// Small picture files for the loader tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace pictures_test {

inline std::vector<uint8_t> words(std::initializer_list<uint16_t> ws) {
    std::vector<uint8_t> out;
    for (uint16_t w : ws) {
        out.push_back(static_cast<uint8_t>(w & 0xFF));
        out.push_back(static_cast<uint8_t>(w >> 8));
    }
    return out;
}

// Header, coded data, the 0Ch separator and a 768-byte palette (index i holds i & FFh per
// byte unless given).
inline std::vector<uint8_t> picture_file(uint16_t xmin, uint16_t ymin, uint16_t xmax, uint16_t ymax,
                                         const std::vector<uint8_t>& data,
                                         std::vector<uint8_t> palette = {}) {
    std::vector<uint8_t> out = words({xmin, ymin, xmax, ymax});
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(0x0C);
    if (palette.empty()) {
        palette.resize(768);
        for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i);
    }
    out.insert(out.end(), palette.begin(), palette.end());
    return out;
}

// A fresh directory under the system's temp dir for one test, removed afterwards.
class TempDir {
public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("zox-pictures-") + std::to_string(::getpid()) + "-" +
                           info->test_suite_name() + "-" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream f(path_ / name, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::filesystem::path path_;
};

}  // namespace pictures_test
