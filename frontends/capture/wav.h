// The sound as a RIFF WAVE file: PCM, 44,100 Hz, 16-bit, stereo, every sample the machine
// delivered, in order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace zox::capture {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool open(const std::filesystem::path& path, int sample_rate, std::string& error);
    // `count` stereo sample frames, interleaved L, R.
    bool write(const int16_t* samples, int count);
    // Fills in the header's sizes and closes the file.
    bool close(std::string& error);

    int64_t frames_written() const { return frames_; }

private:
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    int64_t frames_ = 0;
    int sample_rate_ = 44100;
    std::vector<uint8_t> buffer_;
    bool failed_ = false;
};

}  // namespace zox::capture
