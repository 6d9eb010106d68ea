/*
 * Writes 16-bit stereo sound to a descriptor and keeps the RIFF header in step with it. open()
 * puts down a header for zero frames, or for unknown length where the output has no file position;
 * each write() then appends samples and rewrites the two size fields. The first failure is
 * remembered and blocks later writes, and close() turns it into the message for the caller.
 */
#include "frontends/capture/wav.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host.h"

namespace zox::capture {

namespace {

constexpr int kHeaderBytes = 44;

// Low byte first by shifting, so the result is the same on a host of either byte order.
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// `frames` < 0: a stream of unknown length, both sizes at their largest.
void make_header(uint8_t* h, int sample_rate, int64_t frames) {
    const uint64_t data = frames < 0 ? UINT64_MAX : static_cast<uint64_t>(frames) * 4;
    // Capped so that the RIFF size, 36 more than the data size, still fits in 32 bits. Unknown
    // length gives 0xFFFFFFDB here and 0xFFFFFFFF there.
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

// Writes all of `data` unless the system refuses; the bytes written.
size_t write_all(int fd, const uint8_t* data, size_t size, int& error_number) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        // A signal that interrupts the call before any byte is written is no failure; a short
        // write goes round the loop for the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_number = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

std::string seconds_text(int64_t frames, int sample_rate) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f s", static_cast<double>(frames) / sample_rate);
    return buf;
}

}  // namespace

std::string write_failure_text(int error_number) {
    if (host::is_disk_full(error_number)) return "disk full";
    if (error_number == EFBIG) return "the file size limit was reached";
    return std::strerror(error_number);
}

WavWriter::~WavWriter() {
    std::string ignored;
    close(ignored);
}

bool WavWriter::open(const std::filesystem::path& path, int sample_rate, std::string& error) {
    path_ = path;
    sample_rate_ = sample_rate;
    fd_ = host::create_output_file(path);
    if (fd_ < 0) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    // A new regular file stands at position 0; on a pipe lseek fails, and the header is never
    // rewritten.
    seekable_ = ::lseek(fd_, 0, SEEK_CUR) == 0;
    uint8_t header[kHeaderBytes];
    make_header(header, sample_rate, seekable_ ? 0 : -1);
    int why = 0;
    // open() still returns true here: the failure is kept at frame 0, write() then refuses and
    // close() reports it.
    if (write_all(fd_, header, sizeof header, why) != sizeof header) fail(why, 0);
    return true;
}

bool WavWriter::update_header() {
    if (!seekable_) return true;
    uint8_t header[kHeaderBytes];
    make_header(header, sample_rate_, frames_);
    // Only the two sizes change.
    return host::write_file_at(fd_, 4, header + 4, 4) && host::write_file_at(fd_, 40, header + 40, 4);
}

void WavWriter::fail(int error_number, int64_t at_frame) {
    // Later errors are often consequences of the first, so only the first is kept. Frame 0 is a
    // valid place to fail, hence -1 for none.
    if (failed_at_ >= 0) return;
    errno_ = error_number;
    failed_at_ = at_frame;
}

bool WavWriter::write(const int16_t* samples, int count) {
    if (fd_ < 0 || failed_at_ >= 0) return false;
    if (count <= 0) return true;
    // Little-endian on disk whatever the host's order.
    buffer_.resize(static_cast<size_t>(count) * 4);
    for (int i = 0; i < 2 * count; ++i) put16(&buffer_[2 * i], static_cast<uint16_t>(samples[i]));
    int why = 0;
    const size_t done = write_all(fd_, buffer_.data(), buffer_.size(), why);
    // With 40 bytes to write and 18 written, 4 whole frames count and the 2 stray bytes are cut
    // off below.
    const int64_t whole = static_cast<int64_t>(done / 4);
    if (done != buffer_.size()) {
        // Half a sample frame is no sound: the file ends at the last whole one.
        fail(why, frames_ + whole);
        if (seekable_ && done % 4 != 0)
            if (::ftruncate(fd_, kHeaderBytes + (frames_ + whole) * 4) != 0) {
            }
    }
    frames_ += whole;
    // Runs after a short write too, so the sizes take in the whole frames that did arrive.
    if (!update_header()) fail(errno, frames_);
    return failed_at_ < 0;
}

bool WavWriter::close(std::string& error) {
    if (fd_ < 0) return true;
    if (::close(fd_) != 0) fail(errno, frames_);
    // Cleared even when closing failed, so a second call, such as the destructor's, does nothing.
    fd_ = -1;
    if (failed_at_ < 0) return true;
    error = path_.string() + ": " + write_failure_text(errno_) + " after " + seconds_text(failed_at_, sample_rate_) +
            "; the file holds " + seconds_text(frames_, sample_rate_);
    return false;
}

}  // namespace zox::capture
