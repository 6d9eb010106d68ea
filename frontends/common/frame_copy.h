// A scanned frame kept past the listener's call: the machine's own Frame points into the
// VGA and is only valid during that call. The live window keeps the last few for the one
// that is due; the capture shares one copy among all its outputs (log, PNG files, video);
// the page's log hashes them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/machine.h"

namespace zox {

struct FrameCopy {
    VideoMode mode = VideoMode::Mode13h;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;       // width * height palette indices
    std::array<uint8_t, 768> palette{};  // 8-bit RGB
    int64_t number = 0;   // scan-out count; its retrace is at sample number * 630
    int64_t time_ns = 0;  // that retrace's emulated time
    SongState song;       // the song's position and row then, where the keeper notes it

    // Copies `f`'s picture, number and time (the song is the caller's).
    void assign(const Frame& f);
    // The picture as a Frame, valid while this copy is unchanged.
    Frame view() const;
    bool same_picture(const Frame& f) const;
    bool same_picture(const FrameCopy& other) const { return same_picture(other.view()); }
};

using SharedFrame = std::shared_ptr<const FrameCopy>;

// Hands out shared copies and takes their memory back when the last output is done with
// one, so that the machine's thread copies into warm memory instead of allocating.
class FramePool {
public:
    FramePool() : free_(std::make_shared<Free>()) {}

    // A copy of `f`'s picture, or `previous` itself when the picture has not changed: the
    // show holds still a lot, and a repeated picture then costs one comparison and no copy.
    SharedFrame share(const Frame& f, const SharedFrame& previous);

private:
    // Enough for every copy the outputs' queues can hold at once (a few hundred pictures
    // of the graphics modes), so that a worker that falls behind for a while does not
    // make the machine allocate and clear fresh memory.
    static constexpr size_t kKeepBytes = 32u << 20;
    struct Free {
        std::mutex mutex;
        std::vector<std::unique_ptr<FrameCopy>> copies;
        size_t bytes = 0;
    };
    std::shared_ptr<Free> free_;
};

}  // namespace zox
