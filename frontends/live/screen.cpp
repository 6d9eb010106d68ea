/*
 * Brings the show's frames to the window. FrameQueue holds recent frames under a lock and hands
 * out the one that fits the sound being heard; Screen keeps a copy of the last frame it was given
 * and draws it with the overlay on top. Screen::open settles on one of two ways, an SDL renderer
 * or the window's own surface filled by the CPU, and a null renderer marks the second from then
 * on. Canvas is what the overlay draws on in both: the finished picture on the surface, a
 * transparent layer with the renderer.
 */
#include "frontends/live/screen.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "frontends/live/scale.h"

namespace zox::live {

// ---- Frames ------------------------------------------------------------------------------

void FrameQueue::put(const Frame& frame, SongState song) {
    // The frame goes into the slot given by its number modulo kKept and so replaces the one kKept
    // frames older. The slot remembers its number, by which take() can tell whether it still holds
    // the frame it looks for.
    std::lock_guard lock(mutex_);
    FrameCopy& slot = slots_[frame.number % kKept];
    slot.assign(frame);
    slot.song = song;
    newest_ = frame.number;
}

bool FrameQueue::take(int64_t heard, FrameCopy& out) {
    // Held until the copy is made, because put() could otherwise overwrite the slot halfway
    // through.
    std::lock_guard lock(mutex_);
    if (newest_ <= 0) return false;
    // Frame n is on screen from its retrace (sample 630 n) to the next; it is due from half
    // a period before, so that the picture is on average neither early nor late.
    int64_t pick = -1, oldest = -1;
    // Goes back from the newest frame to the first that is due. With 630 samples a frame and heard
    // = 6000, the limit is 6315: frame 11 at 6930 is too early, frame 10 at 6300 is taken. A
    // negative heard takes the newest at once.
    for (int64_t n = newest_; n > newest_ - kKept && n > 0; --n) {
        // Another number in the slot means that this frame was not kept, and the search goes no
        // further back.
        if (slots_[n % kKept].number != n) break;
        oldest = n;
        if (heard < 0 || n * kSamplesPerFrame <= heard + kSamplesPerFrame / 2) {
            pick = n;
            break;
        }
    }
    // When all the kept frames are still ahead of the sound, the oldest is the nearest to it.
    if (pick < 0) pick = oldest;
    // False also means that the frame due is the one handed out last time, so the caller has
    // nothing new to draw.
    if (pick < 0 || pick == taken_) return false;
    taken_ = pick;
    const FrameCopy& slot = slots_[pick % kKept];
    out = slot;
    return true;
}

void FrameQueue::clear() {
    std::lock_guard lock(mutex_);
    // Number 0 marks a slot as empty, as take() looks only for numbers above 0. Resetting taken_
    // lets a frame number be handed out again when the numbering starts over.
    for (FrameCopy& s : slots_) s.number = 0;
    newest_ = 0;
    taken_ = -1;
}

// ---- Canvas ------------------------------------------------------------------------------

void Canvas::blend(int x, int y, uint32_t argb) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint32_t& d = pixels[static_cast<size_t>(y) * pitch + x];
    const uint32_t a = argb >> 24;
    if (a == 0) return;
    // Opaque and fully transparent pixels need no arithmetic and leave here, so below this a is
    // from 1 to 254.
    if (a == 255) {
        d = argb | 0xFF000000u;
        return;
    }
    if (!layer) {
        uint32_t r = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t s = (argb >> shift) & 0xFF, t = (d >> shift) & 0xFF;
            // Adding 127 rounds to the nearest value: white at a = 128 over black gives (255 * 128
            // + 127) / 255 = 128.
            r |= ((s * a + t * (255 - a) + 127) / 255) << shift;
        }
        d = r | 0xFF000000u;
        return;
    }
    // Over a transparent layer: the layer's colour and coverage, as the renderer will lay
    // it over the picture.
    const uint32_t da = d >> 24;
    // The two coverages combine: 128 over 128 gives 128 + 64 = 192. Since a is at least 1 here, oa
    // is never 0 and the division below is defined.
    const uint32_t oa = a + (da * (255 - a) + 127) / 255;
    uint32_t r = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t s = (argb >> shift) & 0xFF, t = (d >> shift) & 0xFF;
        // The colour is divided by the combined coverage because the layer holds colours that are
        // not premultiplied; the renderer applies the alpha itself when it blends the layer.
        r |= ((s * a * 255 + t * da * (255 - a) + oa * 255 / 2) / (oa * 255)) << shift;
    }
    d = r | oa << 24;
}

void Canvas::fill(const Rect& r, uint32_t argb) {
    const int x0 = std::max(r.x, 0), x1 = std::min(r.x + r.w, width);
    const int y0 = std::max(r.y, 0), y1 = std::min(r.y + r.h, height);
    // Each pixel is blended, not replaced, so translucent rectangles that overlap add up.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) blend(x, y, argb);
}

// ---- Screen ------------------------------------------------------------------------------

namespace {

// Mesa and friends name their CPU rasterisers in the GL renderer string.
bool gl_renders_in_software() {
    using GetString = const unsigned char* (*)(unsigned int);
    // glGetString answers for the current GL context, so this is of use only once an OpenGL
    // renderer has been created.
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!get) return false;
    const auto* name = reinterpret_cast<const char*>(get(0x1F01 /* GL_RENDERER */));
    if (!name) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR", "swrast"})
        if (std::strstr(name, soft)) return true;
    return false;
}

// Whether the host has a graphics device a GPU renderer could use. Finding out through a
// renderer means loading the GL libraries and starting a software rasteriser (a fifth of
// a second before the first picture), which a host without one can be spared.
bool gpu_device_present() {
#ifdef __linux__
    // With the error code, a missing /dev/dri gives an empty range instead of an exception, and
    // the answer is no.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("card") || name.starts_with("renderD")) return true;
    }
    return false;
#else
    // On other systems the question is left to the renderer that open() then creates.
    return true;
#endif
}

// Auto may fall back from a renderer to the surface. Renderer, asked for by name, keeps even a
// software one and fails if there is none.
enum class Choice { Auto, Surface, Renderer };

Choice asked_path() {
    // SDL also reads this hint from the environment, so the user can choose the way. It has to be
    // read before open() overrides it for the surface.
    const char* hint = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    if (!hint || !*hint) return Choice::Auto;
    if (std::strcmp(hint, "0") == 0 || SDL_strcasecmp(hint, "false") == 0 || SDL_strcasecmp(hint, "software") == 0)
        return Choice::Surface;
    return Choice::Renderer;
}

}  // namespace

// Everything that belongs to SDL for this window. The pointers are owned here, and the sizes
// beside them are those the textures were made with, so that a change of size can be noticed.
struct Screen::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;  // null on the surface's way
    SDL_Texture* src = nullptr;
    SDL_Texture* mid = nullptr;
    SDL_Texture* layer = nullptr;
    int src_w = 0, src_h = 0, mid_w = 0, mid_h = 0, layer_w = 0, layer_h = 0;
    bool vsync = false, targets = false;
    int refresh_hz = 60;
    Scaler scaler;
    FrameCopy shown;
    // Set only when the pixel count of shown matches its size; the drawing code relies on that and
    // does not check again.
    bool have_frame = false;
    // The palette converted for the window, with the palette bytes and the pixel format it was
    // made from, by which map_colours sees whether it still holds.
    uint32_t colours[256] = {};
    uint8_t colours_of[768] = {};
    uint32_t colours_format = 0;
    bool colours_valid = false;

    ~Impl() {
        // Textures belong to the renderer and the renderer to the window, so they are destroyed in
        // that order.
        if (layer) SDL_DestroyTexture(layer);
        if (mid) SDL_DestroyTexture(mid);
        if (src) SDL_DestroyTexture(src);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
    }

    SDL_Window* create_window(Uint32 flags) {
        // This size stays in use if SDL can report neither the usable area nor the desktop's mode.
        SDL_Rect usable{0, 0, 1024, 768};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
            SDL_DisplayMode mode;
            if (SDL_GetDesktopDisplayMode(0, &mode) == 0) usable = {0, 0, mode.w, mode.h};
        }
        const Rect start = initial_window(usable.w, usable.h);
        // The window that only finds out which renderer there is has no name.
        return SDL_CreateWindow((flags & SDL_WINDOW_HIDDEN) ? "" : "ZOX", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, start.w, start.h,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | flags);
    }

    // The window's colours for the shown palette, in the surface's or texture's format.
    void map_colours(const SDL_PixelFormat* format) {
        // The format is compared as well as the palette, since the same colours have other pixel
        // values in another format.
        if (colours_valid && colours_format == format->format &&
            std::memcmp(colours_of, shown.palette.data(), sizeof colours_of) == 0)
            return;
        for (int i = 0; i < 256; ++i)
            colours[i] = SDL_MapRGB(format, shown.palette[3 * i], shown.palette[3 * i + 1], shown.palette[3 * i + 2]);
        std::memcpy(colours_of, shown.palette.data(), sizeof colours_of);
        colours_format = format->format;
        colours_valid = true;
    }

    void present_surface(Overlay* overlay) {
        // Asked for anew at each drawing, because SDL makes the old surface invalid when the
        // window changes size.
        SDL_Surface* s = SDL_GetWindowSurface(window);
        if (!s) return;
        if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
        const Rect d = fit_4_3(s->w, s->h);
        // The bars around the picture.
        const SDL_Rect bars[4] = {{0, 0, s->w, d.y},
                                  {0, d.y + d.h, s->w, s->h - d.y - d.h},
                                  {0, d.y, d.x, d.h},
                                  {d.x + d.w, d.y, s->w - d.x - d.w, d.h}};
        for (const SDL_Rect& b : bars)
            if (b.w > 0 && b.h > 0) SDL_FillRect(s, &b, SDL_MapRGB(s->format, 0, 0, 0));
        auto* pixels = static_cast<uint32_t*>(s->pixels);
        // SDL's pitch counts bytes and the scaler's counts pixels. Dividing by 4 is right because
        // open() refuses surfaces that are not 32-bit.
        const int pitch = s->pitch / 4;
        // The whole picture area is written again each time, also when only the overlay has
        // changed. Otherwise the translucent band would be blended over its own last drawing and
        // grow darker.
        if (have_frame) {
            map_colours(s->format);
            scaler.scale(shown.pixels.data(), shown.width, shown.height, colours, pixels, s->w, s->h, pitch, d);
        } else {
            const SDL_Rect all{d.x, d.y, d.w, d.h};
            SDL_FillRect(s, &all, SDL_MapRGB(s->format, 0, 0, 0));
        }
        if (overlay && overlay->visible()) {
            Canvas canvas{pixels, pitch, s->w, s->h, d, false};
            overlay->draw(canvas);
        }
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        SDL_UpdateWindowSurface(window);
    }

    bool ensure_mid(int w, int h) {
        // Kept until the wanted size changes. On failure mid is null, and present_renderer then
        // copies the frame straight to the window.
        if (mid && w == mid_w && h == mid_h) return true;
        if (mid) SDL_DestroyTexture(mid);
        mid = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, w, h);
        if (!mid) return false;
        SDL_SetTextureScaleMode(mid, SDL_ScaleModeLinear);
        mid_w = w;
        mid_h = h;
        return true;
    }

    bool upload_frame() {
        // Made again when the show changes its picture size. If that fails src stays null, and the
        // next new frame tries again.
        if (!src || shown.width != src_w || shown.height != src_h) {
            if (src) SDL_DestroyTexture(src);
            src_w = shown.width;
            src_h = shown.height;
            src = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, src_w, src_h);
            if (!src) return false;
            SDL_SetTextureScaleMode(src, SDL_ScaleModeNearest);
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(src, nullptr, &pixels, &pitch) != 0) return false;
        SDL_PixelFormat* format = SDL_AllocFormat(SDL_PIXELFORMAT_RGB888);
        if (format) {
            map_colours(format);
            SDL_FreeFormat(format);
        }
        for (int y = 0; y < src_h; ++y) {
            // A locked texture may have padding after each row, so rows are reached through the
            // pitch in bytes and not through the width.
            auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * pitch);
            const uint8_t* in = shown.pixels.data() + static_cast<size_t>(y) * src_w;
            for (int x = 0; x < src_w; ++x) out[x] = colours[in[x]];
        }
        SDL_UnlockTexture(src);
        return true;
    }

    void present_renderer(bool new_frame, Overlay* overlay) {
        // The texture keeps the last frame, so a redraw for the overlay alone needs no upload.
        if (new_frame && have_frame) upload_frame();
        int ow = 0, oh = 0;
        SDL_GetRendererOutputSize(renderer, &ow, &oh);
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        const Rect d = fit_4_3(ow, oh);
        if (src && have_frame) {
            const SDL_Rect dest{d.x, d.y, d.w, d.h};
            // Scaled in two steps: first by whole factors with nearest neighbour into mid, then to
            // the final size with linear filtering. The pixels stay crisp, and the uneven
            // remainder is smoothed instead of making some columns wider than others. A 320x200
            // frame with factors 3 and 4, for instance, passes through a 960x800 texture.
            const IntegerScale k = integer_prescale(src_w, src_h, d);
            if (targets && ensure_mid(src_w * k.x, src_h * k.y)) {
                SDL_SetRenderTarget(renderer, mid);
                SDL_RenderCopy(renderer, src, nullptr, nullptr);
                SDL_SetRenderTarget(renderer, nullptr);
                SDL_RenderCopy(renderer, mid, nullptr, &dest);
            } else {
                SDL_RenderCopy(renderer, src, nullptr, &dest);
            }
        }
        if (overlay && overlay->visible() && ow > 0 && oh > 0) {
            // The layer covers the whole output, so overlay coordinates are window pixels here
            // just as they are on the surface.
            if (!layer || layer_w != ow || layer_h != oh) {
                if (layer) SDL_DestroyTexture(layer);
                layer = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, ow, oh);
                layer_w = ow;
                layer_h = oh;
                if (layer) SDL_SetTextureBlendMode(layer, SDL_BLENDMODE_BLEND);
            }
            void* pixels = nullptr;
            int pitch = 0;
            if (layer && SDL_LockTexture(layer, nullptr, &pixels, &pitch) == 0) {
                // Locking a streaming texture does not promise its former contents, so the layer
                // is cleared to transparent before each drawing.
                for (int y = 0; y < oh; ++y) std::memset(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * pitch, 0, static_cast<size_t>(ow) * 4);
                // The last value tells blend() that the target is a transparent layer, whose
                // coverage must be kept for the renderer.
                Canvas canvas{static_cast<uint32_t*>(pixels), pitch / 4, ow, oh, d, true};
                overlay->draw(canvas);
                SDL_UnlockTexture(layer);
                SDL_RenderCopy(renderer, layer, nullptr, nullptr);
            }
        }
        SDL_RenderPresent(renderer);
    }
};

Screen::Screen() : impl_(std::make_unique<Impl>()) {}
Screen::~Screen() = default;

// Tries the renderer first unless the surface was asked for or Auto finds no graphics device, and
// falls through to the surface when m.renderer is still null. On failure error holds the reason,
// and whatever was created is released by ~Impl.
bool Screen::open(std::string& error) {
    Impl& m = *impl_;
    const Choice choice = asked_path();
    if (choice == Choice::Renderer || (choice == Choice::Auto && gpu_device_present())) {
        // Opened hidden: if the renderer turns out to be software, this window goes and a
        // plain one takes its place.
        m.window = m.create_window(SDL_WINDOW_HIDDEN);
        if (!m.window) {
            error = SDL_GetError();
            return false;
        }
        m.renderer = SDL_CreateRenderer(m.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        // If no accelerated renderer with vsync can be had, any renderer SDL offers will do; the
        // flags read below tell what it really is.
        if (!m.renderer) m.renderer = SDL_CreateRenderer(m.window, -1, 0);
        bool software = !m.renderer;
        if (m.renderer) {
            SDL_RendererInfo info{};
            SDL_GetRendererInfo(m.renderer, &info);
            // An OpenGL renderer counts as accelerated for SDL even when the GL library draws on
            // the CPU, so its renderer string is looked at too.
            software = (info.flags & SDL_RENDERER_SOFTWARE) != 0 ||
                       (std::strncmp(info.name, "opengl", 6) == 0 && gl_renders_in_software());
            m.vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
            m.targets = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
        }
        // Both pointers are cleared so that the surface's part below starts afresh and ~Impl does
        // not destroy them a second time.
        if (software && choice == Choice::Auto) {
            if (m.renderer) SDL_DestroyRenderer(m.renderer);
            m.renderer = nullptr;
            SDL_DestroyWindow(m.window);
            m.window = nullptr;
        } else if (!m.renderer) {
            error = SDL_GetError();
            return false;
        } else {
            SDL_SetWindowTitle(m.window, "ZOX");
            SDL_ShowWindow(m.window);
        }
    }
    if (!m.renderer) {
        // The window's surface, drawn by the CPU and handed to the window system as it is
        // (SDL must not route it through a renderer of its own).
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
        m.window = m.create_window(0);
        if (!m.window) {
            error = SDL_GetError();
            return false;
        }
        SDL_Surface* s = SDL_GetWindowSurface(m.window);
        if (!s) {
            error = SDL_GetError();
            return false;
        }
        // The drawing code writes whole uint32_t pixels with red, green and blue in the low three
        // bytes; these two formats differ only in whether the top byte is alpha or unused.
        if (s->format->format != SDL_PIXELFORMAT_RGB888 && s->format->format != SDL_PIXELFORMAT_ARGB8888) {
            error = std::string("the window's pixels are ") + SDL_GetPixelFormatName(s->format->format) +
                    ", not 32-bit RGB";
            return false;
        }
    }
    SDL_DisplayMode mode;
    // Some displays report a rate of 0, which means unknown; the default of 60 stays then.
    if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(m.window), &mode) == 0 && mode.refresh_rate > 0)
        m.refresh_hz = mode.refresh_rate;
    // Paints the window black at once, before the first frame arrives.
    present(nullptr);
    return true;
}

bool Screen::software() const { return impl_->renderer == nullptr; }
bool Screen::vsync() const { return impl_->vsync; }
int Screen::refresh_hz() const { return impl_->refresh_hz; }
SDL_Window* Screen::window() const { return impl_->window; }

Rect Screen::picture() const {
    int w = 0, h = 0;
    // Measures the same area as the two present functions do, so that a band placed on this
    // rectangle lies where it is drawn and where the pointer finds it.
    if (impl_->renderer) {
        SDL_GetRendererOutputSize(impl_->renderer, &w, &h);
    } else if (SDL_Surface* s = SDL_GetWindowSurface(impl_->window)) {
        w = s->w;
        h = s->h;
    }
    return fit_4_3(w, h);
}

void Screen::to_pixels(int& x, int& y) const {
    int ww = 0, wh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(impl_->window, &ww, &wh);
    if (impl_->renderer) {
        SDL_GetRendererOutputSize(impl_->renderer, &pw, &ph);
    } else {
        pw = ww;
        ph = wh;
    }
    if (ww > 0 && wh > 0) {
        // On a high-density display the window's size is in points and the output's in pixels:
        // with 800 points over 1600 pixels, x = 100 becomes 200. On the surface's way both sizes
        // are the same and nothing changes.
        x = static_cast<int>(static_cast<int64_t>(x) * pw / ww);
        y = static_cast<int>(static_cast<int64_t>(y) * ph / wh);
    }
}

bool Screen::fullscreen() const {
    return (SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void Screen::toggle_fullscreen() {
    const bool full = (SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(impl_->window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    // The picture's size changes with the mode, so a redraw is asked for even if no new frame
    // comes.
    dirty_ = true;
}

void Screen::present(const FrameCopy* frame) {
    Impl& m = *impl_;
    if (frame) {
        // A copy is kept so that later calls with a null frame can draw the same picture again,
        // with the overlay as it then is.
        m.shown = *frame;
        m.have_frame = frame->width > 0 && frame->height > 0 &&
                       m.shown.pixels.size() == static_cast<size_t>(frame->width) * frame->height;
    }
    // Cleared before the drawing, not after it, so that a redraw asked for meanwhile is not lost.
    dirty_ = false;
    if (m.renderer)
        m.present_renderer(frame != nullptr, overlay_);
    else
        m.present_surface(overlay_);
}

}  // namespace zox::live
