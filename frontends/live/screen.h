// The live window's picture: the frames the machine scanned, which of them is due, and how
// it reaches the window.
//
// The machine's thread hands every scanned frame to a FrameQueue, which keeps the last few.
// The window shows the newest frame whose retrace is at or before the sample being heard
// (the newest of all when no sound leads), so the picture keeps within a frame of the sound.
//
// Two ways to the window, chosen when it opens:
//   - where the renderer is software (Mesa's llvmpipe, no GPU; a host without a graphics
//     device in /dev/dri is taken to be one without asking a renderer), the Screen scales the
//     picture into the window's own surface itself (Scaler: nearest neighbour, eight pixels
//     at a time) and hands that to the window system: no 3D pipeline at all;
//   - where a GPU renders, the picture is a texture, blown up on the GPU by whole factors
//     with nearest neighbour and brought to the exact size with one smooth step, presented
//     with vsync.
// SDL's SDL_FRAMEBUFFER_ACCELERATION, when set, chooses instead: "0" (or "false",
// "software") the surface, anything else the renderer.
// Either way a picture is presented only when a frame with other contents is due or the
// window changed (mark_dirty()). An Overlay draws over the scaled picture, never into the
// VGA's frame.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontends/common/frame_copy.h"
#include "frontends/live/geometry.h"
#include "platform/machine.h"

struct SDL_Window;

namespace zox::live {

class FrameQueue {
public:
    static constexpr int kKept = 8;  // more than the sound's latency (50 ms is 3.5 frames)

    // Machine's thread: a frame, and the song's state when it was scanned.
    void put(const Frame& frame, SongState song = std::nullopt);
    // Window's thread: the newest frame scanned at or before sample `heard` (any frame when
    // heard < 0; the oldest kept when all are later), copied into `out` if it is not the one
    // taken last time. True when `out` changed.
    bool take(int64_t heard, FrameCopy& out);
    // A fresh machine follows (a seek): the frames kept so far are gone.
    void clear();

private:
    std::mutex mutex_;
    FrameCopy slots_[kKept];
    int64_t newest_ = 0;   // number of the newest frame put (0: none)
    int64_t taken_ = -1;   // number of the frame taken last
};

// What an Overlay draws into: the window's picture, 32-bit 0xAARRGGBB pixels.
struct Canvas {
    uint32_t* pixels = nullptr;
    int pitch = 0;              // pixels a row
    int width = 0, height = 0;  // the window's pixels
    Rect picture;               // where the VGA's picture is
    // True where the canvas is a transparent layer laid over the picture (the renderer's
    // way), false where it holds the scaled picture itself (the surface's way). blend() and
    // fill() draw the same either way.
    bool layer = false;

    // Colour 0xAARRGGBB over what is there (alpha 255 covers it), clipped to the canvas.
    void blend(int x, int y, uint32_t argb);
    void fill(const Rect& r, uint32_t argb);
};

class Overlay {
public:
    virtual ~Overlay() = default;
    virtual bool visible() const = 0;
    virtual void draw(Canvas& canvas) = 0;
};

class Screen {
public:
    Screen();
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Opens the window at the largest 4:3 size in 80 % of the desktop.
    bool open(std::string& error);
    void toggle_fullscreen();
    bool fullscreen() const;
    // Something other than the frame changed (the window's size, an overlay).
    void mark_dirty() { dirty_ = true; }
    bool dirty() const { return dirty_; }
    void set_overlay(Overlay* overlay) { overlay_ = overlay; dirty_ = true; }
    // True when pictures go through the window's surface (the software way).
    bool software() const;
    bool vsync() const;
    int refresh_hz() const;
    SDL_Window* window() const;
    // Where the picture is in the window's pixels, and the window's pixel under a point of
    // the window system's coordinates (the pointer's; they differ on high-density screens).
    Rect picture() const;
    void to_pixels(int& x, int& y) const;

    // Shows `frame`, or the last one shown when null.
    void present(const FrameCopy* frame);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Overlay* overlay_ = nullptr;
    bool dirty_ = true;
};

}  // namespace zox::live
