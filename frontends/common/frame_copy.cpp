#include "frontends/common/frame_copy.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zox {

namespace {

// The copy bypasses the machine thread's cache (streaming stores), where the processor has
// them. The memory it lands in was last read by another thread (an output's worker, the
// window), often a while ago, and ordinary stores would first fetch every line of it;
// streaming stores do not, and the copy costs the machine's thread about a third less
// (BM_LogFrameHandOver). Elsewhere the copy is made in 64-byte pieces: glibc's large copies
// (rep movsb) run about fifteen times slower on some AMD processors when the target lies
// 16 bytes past the source modulo 4 KiB, and heap blocks are often placed just so, while
// small fixed-size copies are plain vector moves at full speed.
void copy_pixels(uint8_t* to, const uint8_t* from, size_t n) {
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

}  // namespace

void FrameCopy::assign(const Frame& f) {
    mode = f.mode;
    width = f.width;
    height = f.height;
    pixels.resize(static_cast<size_t>(f.width) * static_cast<size_t>(f.height));
    copy_pixels(pixels.data(), f.pixels, pixels.size());
    std::memcpy(palette.data(), f.palette, palette.size());
    number = f.number;
    time_ns = f.time_ns;
}

Frame FrameCopy::view() const {
    Frame f;
    f.mode = mode;
    f.width = width;
    f.height = height;
    f.pixels = pixels.data();
    f.palette = palette.data();
    f.number = number;
    f.time_ns = time_ns;
    return f;
}

bool FrameCopy::same_picture(const Frame& f) const {
    return f.mode == mode && f.width == width && f.height == height &&
           std::memcmp(f.palette, palette.data(), palette.size()) == 0 &&
           std::memcmp(f.pixels, pixels.data(), pixels.size()) == 0;
}

SharedFrame FramePool::share(const Frame& f, const SharedFrame& previous) {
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
    copy->assign(f);
    // The copy goes back to the pool, or is freed if the pool is gone.
    return SharedFrame(copy.release(), [free = free_](const FrameCopy* done) {
        std::unique_ptr<FrameCopy> back(const_cast<FrameCopy*>(done));
        std::lock_guard lock(free->mutex);
        if (free->bytes + back->pixels.capacity() > kKeepBytes) return;
        free->bytes += back->pixels.capacity();
        free->copies.push_back(std::move(back));
    });
}

}  // namespace zox
