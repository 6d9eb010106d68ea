// A scanned frame as the capture's workers get it: one copy of the picture and its colours,
// shared by every output that wants it (log, PNG files, video). The machine's own Frame
// points into the VGA and is only valid during the listener's call.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// Hands out the copies and takes their memory back when the last output is done with
// one, so that the machine's thread copies into warm memory instead of allocating.
class FramePool {
public:
    FramePool() : free_(std::make_shared<Free>()) {}

    // A copy of `f`'s picture, or `previous` itself when the picture has not changed: the
    // show holds still a lot, and a repeated picture then costs one comparison and no copy.
    SharedFrame share(const Frame& f, const SharedFrame& previous) {
        if (previous && previous->same_picture(f)) return previous;
        std::unique_ptr<FrameCopy> copy;
        {
            std::lock_guard lock(free_->mutex);
            if (!free_->copies.empty()) {
                copy = std::move(free_->copies.back());
                free_->copies.pop_back();
                free_->bytes -= copy->pixels.capacity();
            }
        }
        if (!copy) copy = std::make_unique<FrameCopy>();
        copy->mode = f.mode;
        copy->width = f.width;
        copy->height = f.height;
        copy->pixels.resize(static_cast<size_t>(f.width) * static_cast<size_t>(f.height));
        copy_pixels(copy->pixels.data(), f.pixels, copy->pixels.size());
        std::memcpy(copy->palette.data(), f.palette, copy->palette.size());
        // The copy goes back to the pool, or is freed if the pool is gone.
        return SharedFrame(copy.release(), [free = free_](const FrameCopy* done) {
            std::unique_ptr<FrameCopy> back(const_cast<FrameCopy*>(done));
            std::lock_guard lock(free->mutex);
            if (free->bytes + back->pixels.capacity() > kKeepBytes) return;
            free->bytes += back->pixels.capacity();
            free->copies.push_back(std::move(back));
        });
    }

private:
    // The copy bypasses the machine thread's cache (streaming stores), where the processor
    // has them. The memory it lands in was last read by an output's worker on another core,
    // often a while ago, and ordinary stores would first fetch every line of it; streaming
    // stores do not, and the copy costs the machine's thread about a third less
    // (BM_LogFrameHandOver). Elsewhere the copy is made in 64-byte pieces: glibc's large
    // copies (rep movsb) run about fifteen times slower on some AMD processors when the
    // target lies 16 bytes past the source modulo 4 KiB, and heap blocks are often placed
    // just so, while small fixed-size copies are plain vector moves at full speed.
    static void copy_pixels(uint8_t* to, const uint8_t* from, size_t n) {
        size_t i = 0;
#if defined(__x86_64__)
        if ((reinterpret_cast<uintptr_t>(to) & 15) == 0) {
            for (; i + 64 <= n; i += 64) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
                const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 48));
                _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), a);
                _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
                _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
                _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
            }
            _mm_sfence();  // the stores are seen before the copy is handed to another thread
        }
#endif
        for (; i + 64 <= n; i += 64) __builtin_memcpy(to + i, from + i, 64);
        if (i < n) std::memcpy(to + i, from + i, n - i);
    }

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

}  // namespace zox::capture
