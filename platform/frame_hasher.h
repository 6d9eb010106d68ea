// The hashes of a stream of frames, as Frame::hash() gives them, for a listener that hashes
// every frame it hears (the event log). Most frames repeat the one before them (a held
// picture, a wait for the music) or change only part of it (a moving object, a scroller):
// the hasher keeps the RGB picture it hashed last and draws it again only where the indices
// or the colours changed, and does not hash again at all when nothing did. One hasher for
// each thread that hashes; a hasher is not shared.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/machine.h"

namespace zox {

class FrameHasher {
public:
    // Frame::hash() of `f`, which has a picture.
    uint64_t hash(const Frame& f);

private:
    bool valid_ = false;  // a picture has been hashed
    int width_ = 0, height_ = 0;
    uint8_t palette_[768] = {};
    uint64_t colour_[256] = {};     // palette entry -> R | G << 8 | B << 16
    std::vector<uint8_t> pixels_;   // the indices the picture was drawn from
    std::vector<uint8_t> message_;  // the bytes hashed: the size, then the RGB
    uint64_t hash_ = 0;
};

}  // namespace zox
