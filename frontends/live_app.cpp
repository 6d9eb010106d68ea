#include "frontends/live_app.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "frontends/live_audio.h"
#include "frontends/live_geometry.h"
#include "frontends/live_osd.h"
#include "frontends/live_screenshot.h"
#include "platform/machine.h"

// Presentation. The machine runs on its own thread at true speed; the window, on the main
// thread, shows the newest frame the VGA has scanned, once per refresh of the display,
// with vsync. On a 70 Hz (or faster) display every frame is seen; on a 60 Hz display six
// frames of every seven are seen and one is skipped, which keeps the picture free of
// tearing and the show at its true pace, at the cost of a slight regular judder. Showing
// frames late instead (a queue) would let the picture drift behind the sound; blending
// frames would blur the sharp VGA picture. Where the renderer cannot wait for vsync the
// loop sleeps to about the display's refresh itself.

namespace zox::live {

namespace {

constexpr const char* kName = "zoxmulb";

// The system's libraries print their probing (no Wayland socket, no ALSA card) straight
// to standard error; while SDL looks for a screen and a sound device that noise is held
// back, and SDL_GetError() says what went wrong instead.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietStderr() { restore(); }
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

private:
    int saved_ = -1;
};

// The newest scanned frame, handed from the machine's thread to the window.
struct FrameMailbox {
    std::mutex mutex;
    std::vector<uint8_t> rgb;  // width * height * 3
    int width = 0, height = 0;
    int64_t time_ns = 0;  // the retrace it was scanned at
    std::optional<std::pair<uint16_t, uint16_t>> song;  // the song's position and row then
    uint64_t serial = 0;
};

class LiveListener : public Listener {
public:
    LiveListener(FrameMailbox& mailbox, AudioRing* ring) : mailbox_(mailbox), ring_(ring) {}

    void on_frame(const Machine& m, const Frame& f) override {
        scratch_.resize(static_cast<size_t>(f.width) * f.height * 3);
        f.to_rgb(scratch_.data());
        const auto song = m.song_state();
        std::lock_guard lock(mailbox_.mutex);
        mailbox_.rgb.swap(scratch_);
        mailbox_.width = f.width;
        mailbox_.height = f.height;
        mailbox_.time_ns = f.time_ns;
        mailbox_.song = song;
        ++mailbox_.serial;
    }

    void on_audio(const Machine&, const int16_t* samples, int count) override {
        if (ring_) ring_->push(samples, count);
    }

private:
    FrameMailbox& mailbox_;
    AudioRing* ring_;
    std::vector<uint8_t> scratch_;
};

// What the device callback reads: the ring, and the host's volume as a factor in 1/65536.
struct DeviceFeed {
    std::unique_ptr<AudioRing> ring;
    std::atomic<int32_t> gain{65536};
};

void audio_callback(void* user, Uint8* stream, int len) {
    auto& feed = *static_cast<DeviceFeed*>(user);
    auto* out = reinterpret_cast<int16_t*>(stream);
    feed.ring->pull(out, len / 4);
    const int32_t gain = feed.gain.load(std::memory_order_relaxed);
    if (gain == 65536) return;
    for (int i = 0; i < len / 2; ++i) out[i] = static_cast<int16_t>((out[i] * gain) >> 16);
}

// The host's volume (0-100) as a factor: the square of the setting, which steps more evenly
// to the ear than the setting itself.
int32_t volume_gain(int volume, bool mute) {
    if (mute) return 0;
    const int v = std::clamp(volume, 0, 100);
    return v * v * 65536 / 10000;
}

struct Sound {
    SDL_AudioDeviceID device = 0;
    DeviceFeed feed;
    std::unique_ptr<AudioRing>& ring = feed.ring;
    int lead = 0;

    void set_volume(int volume, bool mute) { feed.gain.store(volume_gain(volume, mute)); }

    void open() {
        QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            quiet.restore();
            std::fprintf(stderr, "%s: no sound (%s); the show plays silently\n", kName, SDL_GetError());
            return;
        }
        SDL_AudioSpec want{};
        want.freq = kSampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 512;
        want.callback = audio_callback;
        // The device opens paused; the ring's target is set from its real buffer size
        // before it starts calling back.
        ring = std::make_unique<AudioRing>(kSampleRate, 0);
        want.userdata = &feed;
        SDL_AudioSpec have{};
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device == 0) {
            quiet.restore();
            std::fprintf(stderr, "%s: no sound device (%s); the show plays silently\n", kName, SDL_GetError());
            ring.reset();
            return;
        }
        // The device holds about two of its buffers before a sample is heard.
        const int latency = 2 * have.samples;
        lead = AudioRing::lead_for(latency);
        ring->set_target(AudioRing::target_for(lead, latency));
        SDL_PauseAudioDevice(device, 0);
    }

    void stop() {
        if (device) {
            SDL_PauseAudioDevice(device, 1);
            SDL_CloseAudioDevice(device);
            device = 0;
        }
    }
};

class Screen {
public:
    bool open(std::string& error) {
        SDL_Rect usable{0, 0, 1024, 768};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
            SDL_DisplayMode mode;
            if (SDL_GetDesktopDisplayMode(0, &mode) == 0) usable = {0, 0, mode.w, mode.h};
        }
        const Rect start = initial_window(usable.w, usable.h);
        window_ = SDL_CreateWindow("ZOX", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, start.w, start.h,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window_) {
            error = SDL_GetError();
            return false;
        }
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (!renderer_) {
            error = SDL_GetError();
            return false;
        }
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer_, &info);
        vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
        targets_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
        SDL_DisplayMode mode;
        if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 && mode.refresh_rate > 0)
            refresh_hz_ = mode.refresh_rate;
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
        return true;
    }

    ~Screen() {
        if (osd_) SDL_DestroyTexture(osd_);
        if (mid_) SDL_DestroyTexture(mid_);
        if (src_) SDL_DestroyTexture(src_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
    }

    void toggle_fullscreen() {
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
        dirty_ = true;
    }

    // Takes the newest frame if there is one; true when the picture changed.
    bool take(FrameMailbox& mailbox) {
        std::lock_guard lock(mailbox.mutex);
        if (mailbox.serial == shown_serial_ || mailbox.width <= 0) return false;
        shown_serial_ = mailbox.serial;
        if (!src_ || mailbox.width != src_w_ || mailbox.height != src_h_) {
            if (src_) SDL_DestroyTexture(src_);
            src_w_ = mailbox.width;
            src_h_ = mailbox.height;
            src_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, src_w_, src_h_);
            if (!src_) return false;
            SDL_SetTextureScaleMode(src_, SDL_ScaleModeNearest);
        }
        SDL_UpdateTexture(src_, nullptr, mailbox.rgb.data(), src_w_ * 3);
        shown_.assign(mailbox.rgb.begin(), mailbox.rgb.end());
        shown_time_ns_ = mailbox.time_ns;
        shown_song_ = mailbox.song;
        return true;
    }

    // The frame on screen, at its native size, as PNG in the current folder.
    void screenshot() const {
        std::string error;
        if (const auto path = save_screenshot(".", src_w_, src_h_, shown_.empty() ? nullptr : shown_.data(), error)) {
            std::printf("%s\n", path->filename().c_str());
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "%s: no screenshot: %s\n", kName, error.c_str());
        }
    }

    int64_t shown_time_ns() const { return shown_time_ns_; }
    const std::optional<std::pair<uint16_t, uint16_t>>& shown_song() const { return shown_song_; }
    bool fullscreen() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }

    void mark_dirty() { dirty_ = true; }
    bool dirty() const { return dirty_; }
    bool vsync() const { return vsync_; }
    int refresh_hz() const { return refresh_hz_; }

    // The picture, and over its foot the on-screen display when `osd` is given.
    void draw(const OsdState* osd) {
        dirty_ = false;
        int ow = 0, oh = 0;
        SDL_GetRendererOutputSize(renderer_, &ow, &oh);
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        if (src_) {
            const Rect d = fit_4_3(ow, oh);
            const SDL_Rect dest{d.x, d.y, d.w, d.h};
            const IntegerScale k = integer_prescale(src_w_, src_h_, d);
            if (targets_ && ensure_mid(src_w_ * k.x, src_h_ * k.y)) {
                SDL_SetRenderTarget(renderer_, mid_);
                SDL_RenderCopy(renderer_, src_, nullptr, nullptr);
                SDL_SetRenderTarget(renderer_, nullptr);
                SDL_RenderCopy(renderer_, mid_, nullptr, &dest);
            } else {
                SDL_RenderCopy(renderer_, src_, nullptr, &dest);
            }
            if (osd) draw_osd(*osd, d);
        }
        SDL_RenderPresent(renderer_);
    }

private:
    // The band in whole-factor nearest-neighbour pixels, blended over the picture's foot.
    void draw_osd(const OsdState& state, const Rect& picture) {
        const int k = osd_scale(picture.w);
        const OsdImage img = render_osd(state, picture.w / k);
        if (!osd_ || img.width != osd_w_) {
            if (osd_) SDL_DestroyTexture(osd_);
            osd_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, img.width,
                                     img.height);
            if (!osd_) return;
            osd_w_ = img.width;
            SDL_SetTextureBlendMode(osd_, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(osd_, SDL_ScaleModeNearest);
        }
        SDL_UpdateTexture(osd_, nullptr, img.argb.data(), img.width * 4);
        const int h = std::min(img.height * k, picture.h);
        const SDL_Rect band{picture.x + (picture.w - img.width * k) / 2, picture.y + picture.h - h, img.width * k, h};
        SDL_RenderCopy(renderer_, osd_, nullptr, &band);
    }

    bool ensure_mid(int w, int h) {
        if (mid_ && w == mid_w_ && h == mid_h_) return true;
        if (mid_) SDL_DestroyTexture(mid_);
        mid_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, w, h);
        if (!mid_) return false;
        SDL_SetTextureScaleMode(mid_, SDL_ScaleModeLinear);
        mid_w_ = w;
        mid_h_ = h;
        return true;
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* src_ = nullptr;
    SDL_Texture* mid_ = nullptr;
    SDL_Texture* osd_ = nullptr;
    int src_w_ = 0, src_h_ = 0, mid_w_ = 0, mid_h_ = 0, osd_w_ = 0;
    std::vector<uint8_t> shown_;  // the RGB of the frame on screen
    int64_t shown_time_ns_ = 0;
    std::optional<std::pair<uint16_t, uint16_t>> shown_song_;
    uint64_t shown_serial_ = 0;
    bool vsync_ = false, targets_ = false, dirty_ = true;
    int refresh_hz_ = 60;
};

bool is_modifier(SDL_Keycode k) {
    switch (k) {
        case SDLK_LALT: case SDLK_RALT: case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LSHIFT: case SDLK_RSHIFT:
        case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE: case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR:
            return true;
        default:
            return false;
    }
}

[[noreturn]] void leave_now(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace

int live_main(const std::function<void()>& program, const LiveSetup& setup) {
    int init = 0;
    {
        QuietStderr quiet;
        init = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
    if (init != 0) {
        std::fprintf(stderr, "%s: no display could be opened (%s); zoxmulb-capture records the show to files instead\n",
                     kName, SDL_GetError());
        return 2;
    }
    // SDL falls back to drivers that draw into memory when it finds no screen; a window
    // nobody can see (or close) is no display, unless someone asked for it by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) &&
        !(asked && SDL_strcasecmp(asked, driver) == 0)) {
        SDL_Quit();
        std::fprintf(stderr, "%s: no display could be opened (no screen found); zoxmulb-capture records the show to files instead\n",
                     kName);
        return 2;
    }
    std::optional<Screen> screen;
    screen.emplace();
    std::string error;
    if (!screen->open(error)) {
        screen.reset();
        SDL_Quit();
        std::fprintf(stderr, "%s: no display could be opened (%s); zoxmulb-capture records the show to files instead\n",
                     kName, error.c_str());
        return 2;
    }
    if (setup.fullscreen) screen->toggle_fullscreen();

    Sound sound;
    int volume = setup.volume;
    bool muted = setup.mute;
    sound.set_volume(volume, muted);
    sound.open();

    FrameMailbox mailbox;
    LiveListener listener(mailbox, sound.ring.get());
    MachineConfig config;
    config.pacing = Pacing::Live;
    config.current_dir = setup.current_dir;
    config.listener = &listener;
    config.echo_console = true;
    config.audio_lead_frames = sound.lead;

    const Uint32 wake = SDL_RegisterEvents(1);  // (Uint32)-1 when none is left: then no wake-up
    std::promise<RunResult> promise;
    std::future<RunResult> finished = promise.get_future();
    std::thread machine([&] {
        RunResult r;
        try {
            r = run_program(config, program);
        } catch (const std::exception& e) {
            // A fault of the machine itself, not of the program: reported, and the window stays.
            std::fprintf(stderr, "%s: the machine stopped: %s\n", kName, e.what());
            r.status = 3;
        }
        promise.set_value(r);
        if (wake != static_cast<Uint32>(-1)) {
            SDL_Event e{};
            e.type = wake;
            SDL_PushEvent(&e);
        }
    });

    // Esc or a closed window: the machine powers off at once.
    auto power_off = [&]() -> int {
        request_power_off();
        sound.stop();
        if (finished.wait_for(std::chrono::milliseconds(80)) != std::future_status::ready) {
            // A machine that cannot stop in time is left behind; the process ends anyway.
            machine.detach();
            leave_now(0);
        }
        machine.join();
        screen.reset();
        SDL_Quit();
        return 0;
    };

    bool ended = false;
    int status = 0;
    auto finish = [&]() -> int {
        machine.join();
        screen.reset();
        SDL_Quit();
        return status;
    };

    // The on-screen display: 2 s after a key, all the while paused, or always once Tab pins it.
    using Clock = std::chrono::steady_clock;
    bool pinned = false, paused = false, osd_was_visible = false;
    Clock::time_point osd_until{};
    auto osd_state = [&] {
        OsdState st;
        st.elapsed_ns = screen->shown_time_ns();
        st.song = screen->shown_song();
        st.paused = paused;
        st.volume = volume;
        st.muted = muted;
        st.total_ns = setup.scenes.length_ns;
        const int i = scene_at(setup.scenes, st.elapsed_ns);
        if (i >= 0) st.scene = setup.scenes.scenes[i].name;
        for (const SceneMark& m : setup.scenes.scenes) st.scene_starts_ns.push_back(m.start_ns);
        return st;
    };

    const auto frame_time = std::chrono::microseconds(1'000'000 / std::max(screen->refresh_hz(), 30));
    auto next_present = Clock::now();
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT ||
                (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
                if (!ended) return power_off();
                return finish();
            }
            if (e.type == SDL_WINDOWEVENT) {
                screen->mark_dirty();
            } else if (e.type == SDL_KEYDOWN && !e.key.repeat) {
                const SDL_Keycode k = e.key.keysym.sym;
                const std::optional<KeyCommand> key = command_for_key(k, e.key.keysym.mod);
                if (!key) {
                    // On the credits, any other key ends the show.
                    if (ended && !is_modifier(k)) return finish();
                    continue;
                }
                switch (key->command) {
                case Command::Quit:
                    if (!ended) return power_off();
                    return finish();
                case Command::Fullscreen: screen->toggle_fullscreen(); break;
                case Command::Screenshot: screen->screenshot(); break;
                case Command::Display:
                    pinned = !pinned;
                    if (!pinned) osd_until = {};
                    break;
                case Command::VolumeUp:
                case Command::VolumeDown:
                    volume = std::clamp(volume + (key->command == Command::VolumeUp ? 10 : -10), 0, 100);
                    muted = false;
                    sound.set_volume(volume, muted);
                    break;
                case Command::Mute:
                    muted = !muted;
                    sound.set_volume(volume, muted);
                    break;
                default: break;
                }
                if (key->command != Command::Display) osd_until = Clock::now() + std::chrono::seconds(2);
                screen->mark_dirty();
            }
        }
        // The machine's thread wakes the loop with an event when the show is over; the
        // result itself is what counts, so a lost wake-up cannot keep the window waiting.
        if (!ended && finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            ended = true;
            status = finished.get().status;
            sound.stop();
        }
        const bool osd_visible = pinned || paused || Clock::now() < osd_until;
        if (osd_visible != osd_was_visible) screen->mark_dirty();
        osd_was_visible = osd_visible;
        const bool changed = screen->take(mailbox);
        if (changed || screen->dirty()) {
            if (osd_visible) {
                const OsdState st = osd_state();
                screen->draw(&st);
            } else {
                screen->draw(nullptr);
            }
            if (!screen->vsync()) {
                next_present += frame_time;
                const auto now = Clock::now();
                if (next_present < now) next_present = now;
                std::this_thread::sleep_until(next_present);
            }
        } else {
            SDL_WaitEventTimeout(nullptr, ended ? 50 : 2);
        }
    }
}

}  // namespace zox::live
