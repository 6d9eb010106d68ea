// A scanned frame as the capture's workers get it: one copy of the picture and its colours,
// shared by every output that wants it (log, PNG files, video). The machine's own Frame
// points into the VGA and is only valid during the listener's call.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/machine.h"

namespace zox::capture {

struct FrameCopy {
    VideoMode mode = VideoMode::Mode13h;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::array<uint8_t, 768> palette{};

    // The picture alone (number and time are the caller's).
    Frame view() const {
        Frame f;
        f.mode = mode;
        f.width = width;
        f.height = height;
        f.pixels = pixels.data();
        f.palette = palette.data();
        return f;
    }
    bool same_picture(const Frame& f) const {
        return f.mode == mode && f.width == width && f.height == height &&
               std::memcmp(f.palette, palette.data(), palette.size()) == 0 &&
               std::memcmp(f.pixels, pixels.data(), pixels.size()) == 0;
    }
};

using SharedFrame = std::shared_ptr<const FrameCopy>;

// A copy of `f`'s picture, or `previous` itself when the picture has not changed: the show
// holds still a lot, and a repeated picture then costs one comparison and no copy.
inline SharedFrame share_frame(const Frame& f, const SharedFrame& previous) {
    if (previous && previous->same_picture(f)) return previous;
    auto copy = std::make_shared<FrameCopy>();
    copy->mode = f.mode;
    copy->width = f.width;
    copy->height = f.height;
    copy->pixels.assign(f.pixels, f.pixels + static_cast<size_t>(f.width) * static_cast<size_t>(f.height));
    std::memcpy(copy->palette.data(), f.palette, copy->palette.size());
    return copy;
}

}  // namespace zox::capture
