// The sound as a RIFF WAVE file: PCM, 44,100 Hz, 16-bit, stereo, every sample the machine
// delivered, in order.
//
// The samples go to the file as they come, and after each write the header is brought up
// to the sound that reached the file: the header never claims more than the file holds,
// so a file cut off by a full disk or by the process being killed still plays up to its
// last whole sample. A file that cannot be rewritten in place (a pipe) gets the header of
// a stream of unknown length instead.
#pragma once

#include <cstdint>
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
    // `count` stereo sample frames, interleaved L, R. False once a write failed; the file
    // then holds the whole sample frames that reached it, and the header says so.
    bool write(const int16_t* samples, int count);
    // Closes the file; false, with "path: why; what the file holds" in `error`, when any
    // write failed.
    bool close(std::string& error);

    // Sample frames in the file.
    int64_t frames_written() const { return frames_; }

private:
    void fail(int error_number, int64_t at_frame);
    bool update_header();

    int fd_ = -1;
    bool seekable_ = true;
    std::filesystem::path path_;
    int64_t frames_ = 0;
    int sample_rate_ = 44100;
    std::vector<uint8_t> buffer_;
    int errno_ = 0;         // the first failure's
    int64_t failed_at_ = -1;  // the sample frame whose write failed
};

// "disk full", "the file size limit was reached", or the system's text for `error_number`.
std::string write_failure_text(int error_number);

}  // namespace zox::capture
