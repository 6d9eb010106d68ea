#include "frontends/capture/wav.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/host.h"

namespace zox::capture {

namespace {

void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

void make_header(uint8_t* h, int sample_rate, int64_t frames) {
    const uint64_t data = static_cast<uint64_t>(frames) * 4;
    const uint32_t data32 = data > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(data);
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + data32);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, 2);  // stereo
    put32(h + 24, static_cast<uint32_t>(sample_rate));
    put32(h + 28, static_cast<uint32_t>(sample_rate) * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data32);
}

}  // namespace

WavWriter::~WavWriter() {
    std::string ignored;
    close(ignored);
}

bool WavWriter::open(const std::filesystem::path& path, int sample_rate, std::string& error) {
    path_ = path;
    file_ = host::open_file(path, "wb");
    if (!file_) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    uint8_t header[44];
    make_header(header, sample_rate, 0);
    std::fseek(file_, 0, SEEK_SET);
    if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) failed_ = true;
    sample_rate_ = sample_rate;
    return true;
}

bool WavWriter::write(const int16_t* samples, int count) {
    if (!file_ || count <= 0) return file_ != nullptr;
    // Little-endian on disk whatever the host's order.
    buffer_.resize(static_cast<size_t>(count) * 4);
    for (int i = 0; i < 2 * count; ++i) put16(&buffer_[2 * i], static_cast<uint16_t>(samples[i]));
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) failed_ = true;
    frames_ += count;
    return !failed_;
}

bool WavWriter::close(std::string& error) {
    if (!file_) return true;
    uint8_t header[44];
    make_header(header, sample_rate_, frames_);
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, file_) != sizeof header)
        failed_ = true;
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    if (failed_) error = path_.string() + ": could not write the sound (" + std::strerror(errno) + ")";
    return !failed_;
}

}  // namespace zox::capture
