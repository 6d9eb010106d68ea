// A scanned frame's picture as RGB, and its hash: Frame::to_rgb() and Frame::hash()
// (machine.h), and the FrameHasher (frame_hasher.h) that gives the same hashes for a
// stream of frames, drawing again only what changed.
#include "platform/frame_hasher.h"

#ifdef __EMSCRIPTEN__
// In the browser: the portable XXH3, inlined (the same hash values).
#define XXH_INLINE_ALL
#include <xxhash.h>
#define XXH3_64bits_dispatch XXH3_64bits
#else
#include <xxh_x86dispatch.h>
#endif

#include <cstring>
#include <vector>

namespace zox {

namespace {

// A palette as one word per entry: R | G << 8 | B << 16.
void colour_words(const uint8_t* palette, uint64_t* colour) {
    for (int i = 0; i < 256; ++i)
        colour[i] = palette[i * 3] | (palette[i * 3 + 1] << 8) | (static_cast<uint64_t>(palette[i * 3 + 2]) << 16);
}

// Writes the colours of pixels in[0..7] as 24 bytes of RGB, with three word stores.
inline void pack8(const uint64_t* colour, const uint8_t* in, uint8_t* out) {
    const uint64_t c0 = colour[in[0]], c1 = colour[in[1]], c2 = colour[in[2]], c3 = colour[in[3]];
    const uint64_t c4 = colour[in[4]], c5 = colour[in[5]], c6 = colour[in[6]], c7 = colour[in[7]];
    const uint64_t w0 = c0 | c1 << 24 | c2 << 48;
    const uint64_t w1 = c2 >> 16 | c3 << 8 | c4 << 32 | c5 << 56;
    const uint64_t w2 = c5 >> 8 | c6 << 16 | c7 << 40;
    std::memcpy(out, &w0, 8);
    std::memcpy(out + 8, &w1, 8);
    std::memcpy(out + 16, &w2, 8);
}

inline void pack1(const uint64_t* colour, uint8_t in, uint8_t* out) {
    out[0] = static_cast<uint8_t>(colour[in]);
    out[1] = static_cast<uint8_t>(colour[in] >> 8);
    out[2] = static_cast<uint8_t>(colour[in] >> 16);
}

}  // namespace

void Frame::to_rgb(uint8_t* out) const {
    uint64_t colour[256];
    colour_words(palette, colour);
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    const uint8_t* in = pixels;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) pack8(colour, in + i, out + i * 3);
    for (; i < n; ++i) pack1(colour, in[i], out + i * 3);
}

// The message hashed: the size as two 32-bit words, then three bytes per pixel.
uint64_t Frame::hash() const {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> message(8 + n * 3);
    const uint32_t size[2] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    std::memcpy(message.data(), size, sizeof size);
    to_rgb(message.data() + 8);
    return XXH3_64bits_dispatch(message.data(), message.size());
}

uint64_t FrameHasher::hash(const Frame& f) {
    const size_t n = static_cast<size_t>(f.width) * static_cast<size_t>(f.height);
    const bool same_size = valid_ && width_ == f.width && height_ == f.height;
    const bool same_colours = same_size && std::memcmp(palette_, f.palette, sizeof palette_) == 0;
    if (same_colours && std::memcmp(pixels_.data(), f.pixels, n) == 0) return hash_;

    if (!same_colours) {
        colour_words(f.palette, colour_);
        std::memcpy(palette_, f.palette, sizeof palette_);
    }
    if (!same_size) {
        const uint32_t size[2] = {static_cast<uint32_t>(f.width), static_cast<uint32_t>(f.height)};
        message_.resize(sizeof size + n * 3);
        std::memcpy(message_.data(), size, sizeof size);
        pixels_.resize(n);
    }
    uint8_t* const rgb = message_.data() + 8;
    const uint8_t* const in = f.pixels;
    uint8_t* const kept = pixels_.data();
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        // Unchanged runs of 64 pixels are passed over in one comparison, changed ones
        // are drawn again eight pixels at a time (the RGB of eight is three 64-bit words).
        if (same_colours && std::memcmp(kept + i, in + i, 64) == 0) continue;
        for (size_t g = i; g < i + 64; g += 8) {
            if (same_colours && std::memcmp(kept + g, in + g, 8) == 0) continue;
            std::memcpy(kept + g, in + g, 8);
            pack8(colour_, in + g, rgb + g * 3);
        }
    }
    for (; i + 8 <= n; i += 8) {
        if (same_colours && std::memcmp(kept + i, in + i, 8) == 0) continue;
        std::memcpy(kept + i, in + i, 8);
        pack8(colour_, in + i, rgb + i * 3);
    }
    for (; i < n; ++i) {
        kept[i] = in[i];
        pack1(colour_, in[i], rgb + i * 3);
    }
    valid_ = true;
    width_ = f.width;
    height_ = f.height;
    // One call over the whole message: the widest XXH3 the CPU has, and the same value
    // as hashing the size and then the rows piece by piece.
    hash_ = XXH3_64bits_dispatch(message_.data(), message_.size());
    return hash_;
}

}  // namespace zox
