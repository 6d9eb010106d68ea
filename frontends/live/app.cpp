#include "frontends/live/app.h"

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "frontends/common/exit_status.h"
#include "frontends/common/stop_signal.h"
#include "frontends/live/audio.h"
#include "frontends/live/osd.h"
#include "frontends/live/screen.h"
#include "frontends/live/screenshot.h"
#include "platform/machine.h"

// The live program. The machine runs on its own thread, held back by the clock that leads
// (the sound device's, or the host's when there is none; live_audio.h). The window, on the
// main thread, shows the frame that is due by that clock, and presents a picture only when
// one with other contents is due or the window changed (live_screen.h). On a 60 Hz display
// with vsync one frame of every seven is not seen, which keeps the picture free of tearing
// and in step with the sound, at the cost of a slight regular judder.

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

class LiveListener : public Listener {
public:
    LiveListener(FrameQueue& frames, SoundClock* sound) : frames_(frames), sound_(sound) {}

    void on_frame(const Machine& m, const Frame& f) override { frames_.put(f, m.song_state()); }

    void on_audio(const Machine& m, const int16_t* samples, int count) override {
        if (sound_) sound_->push(m.audio_period() * kSamplesPerFrame, samples, count);
    }

private:
    FrameQueue& frames_;
    SoundClock* sound_;
};

// The host's volume (0-100) as a factor: the square of the setting, which steps more evenly
// to the ear than the setting itself.
float volume_gain(int volume) {
    const int v = std::clamp(volume, 0, 100);
    return static_cast<float>(v * v) / 10000.0f;
}

// The on-screen display's band at the picture's foot, in whole-factor nearest-neighbour
// pixels, blended over the scaled picture.
class OsdOverlay : public Overlay {
public:
    bool visible() const override { return state_.has_value(); }
    void show(OsdState state) { state_ = std::move(state); }
    void hide() { state_.reset(); }

    void draw(Canvas& canvas) override {
        if (!state_) return;
        const Rect& picture = canvas.picture;
        const int k = osd_scale(picture.w);
        const OsdImage img = render_osd(*state_, picture.w / k);
        const int h = std::min(img.height * k, picture.h);
        const int x0 = picture.x + (picture.w - img.width * k) / 2, y0 = picture.y + picture.h - h;
        for (int y = 0; y < h; ++y) {
            const uint32_t* row = img.argb.data() + static_cast<size_t>(y / k) * img.width;
            for (int x = 0; x < img.width * k; ++x) canvas.blend(x0 + x, y0 + y, row[x / k]);
        }
    }

private:
    std::optional<OsdState> state_;
};

// The frame on screen, at its native size, as PNG in the current folder.
void screenshot(const FrameCopy& frame) {
    std::vector<uint8_t> rgb(frame.pixels.size() * 3);
    for (size_t i = 0; i < frame.pixels.size(); ++i)
        std::memcpy(&rgb[3 * i], &frame.palette[3 * frame.pixels[i]], 3);
    std::string error;
    if (const auto path = save_screenshot(".", frame.width, frame.height, rgb.empty() ? nullptr : rgb.data(), error)) {
        std::printf("%s\n", path->filename().c_str());
        std::fflush(stdout);
    } else {
        std::fprintf(stderr, "%s: no screenshot: %s\n", kName, error.c_str());
    }
}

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
    // SIGINT and SIGTERM end the program as Esc does, with the sound and the window shut
    // down first; the window's loop, which wakes at least every few milliseconds, acts on it.
    catch_stop_signals(SecondSignal::Noted);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    int init = 0;
    {
        QuietStderr quiet;
        init = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
    if (init != 0) {
        std::fprintf(stderr, "%s: no display could be opened (%s); zoxmulb-capture records the show to files instead\n",
                     kName, SDL_GetError());
        return kUsageStatus;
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
        return kUsageStatus;
    }
    std::optional<Screen> screen;
    screen.emplace();
    std::string error;
    bool opened = false;
    {
        QuietStderr quiet;
        opened = screen->open(error);
    }
    if (!opened) {
        screen.reset();
        SDL_Quit();
        std::fprintf(stderr, "%s: no display could be opened (%s); zoxmulb-capture records the show to files instead\n",
                     kName, error.c_str());
        return kUsageStatus;
    }
    if (setup.fullscreen) screen->toggle_fullscreen();

    // The sound device's clock leads; without one, the host's.
    SoundClock sound;
    HostClock host;
    {
        QuietStderr quiet;
        std::string why;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = SDL_GetError();
            quiet.restore();
            std::fprintf(stderr, "%s: no sound (%s); the show plays silently\n", kName, why.c_str());
        } else if (!sound.open(why)) {
            quiet.restore();
            std::fprintf(stderr, "%s: no sound device (%s); the show plays silently\n", kName, why.c_str());
        }
    }
    LiveClock& clock = sound.is_open() ? static_cast<LiveClock&>(sound) : host;
    int volume = setup.volume;
    bool muted = setup.mute;
    sound.set_volume(volume_gain(volume));
    sound.set_muted(muted);

    FrameQueue frames;
    LiveListener listener(frames, sound.is_open() ? &sound : nullptr);
    MachineConfig config;
    config.pacing = Pacing::Live;
    config.pacer = &clock;
    config.current_dir = setup.current_dir;
    config.listener = &listener;
    config.echo_console = true;

    const Uint32 wake = SDL_RegisterEvents(1);  // (Uint32)-1 when none is left: then no wake-up
    std::thread machine;
    std::future<RunResult> finished;
    std::atomic<bool> leaving{false};

    // The table of scenes, once it has come (see LiveSetup::scenes); never waited for.
    zox::SceneTable scenes;
    bool scenes_known = !setup.scenes.valid();
    auto poll_scenes = [&] {
        if (scenes_known) return true;
        if (setup.scenes.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
        scenes_known = true;
        try {
            scenes = setup.scenes.get();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: no table of scenes (%s); the seeking keys go by time only\n", kName, e.what());
        }
        return true;
    };

    // A fresh machine that replays the show unheard up to `from_ns`, then plays it live.
    auto start = [&](int64_t from_ns) {
        config.replay_to_ns = std::max<int64_t>(from_ns, 0);
        // A start past the end is the end: the credits, as the show leaves them.
        if (poll_scenes() && scenes.length_ns > 0) config.replay_to_ns = std::min(config.replay_to_ns, scenes.length_ns);
        std::promise<RunResult> promise;
        finished = promise.get_future();
        machine = std::thread([&, promise = std::move(promise)]() mutable {
            RunResult r;
            try {
                r = run_program(config, program);
                // Without the table the replay itself finds that the show ends before the
                // start; then it is replayed once more, up to its end.
                if (!leaving.load() && !r.powered_off && !r.timed_out && r.end_ns < config.replay_to_ns) {
                    config.replay_to_ns = r.end_ns;
                    r = run_program(config, program);
                }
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
    };
    start(setup.start_ns);

    // Stops the running machine: asked again until it has, since a request that comes while
    // no machine is registered (between a replay that found the end and the one up to it)
    // finds none to stop.
    auto stop_machine = [&](std::chrono::milliseconds patience) {
        const auto until = std::chrono::steady_clock::now() + patience;
        for (;;) {
            request_power_off();
            if (finished.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
        }
    };

    // The end of the program: the sound stops, the machine powers off (at once, if it still
    // runs), the window closes, and the process ends with `status`.
    bool ended = false;
    auto leave = [&](int status) -> int {
        leaving.store(true);
        sound.close();
        if (!ended && !stop_machine(std::chrono::milliseconds(80))) {
            // A machine that cannot stop in time is left behind; the process ends anyway.
            machine.detach();
            screen.reset();
            leave_now(status);
        }
        machine.join();
        screen.reset();
        SDL_Quit();
        return status;
    };

    int status = 0;
    FrameCopy current, shown;
    std::chrono::steady_clock::time_point heard_all{};  // when the end's last sample was heard (epoch: not yet)
    bool closed_at_end = false;  // the sound device was closed once the show was over and heard

    // A seek: the running machine powers off, and a fresh one replays the show unheard up to
    // `to_ns`, then plays on live with the same clock. What was still to be heard fades out,
    // and the picture on screen stays until the new machine's first frame is due; until
    // then the time the seek went to stands for the frame on screen, so that keys pressed
    // meanwhile (→ → →) go on from there.
    int64_t seeking = setup.start_ns > 0 ? setup.start_ns : -1;  // a seek's time while its first frame is not due; -1: none
    auto seek = [&](int64_t to_ns) {
        seeking = to_ns;
        if (!ended) stop_machine(std::chrono::hours(1));
        machine.join();
        clock.restart();
        frames.clear();
        ended = false;
        heard_all = {};
        if (closed_at_end) {
            // Back into the show from its end: the device that was closed there opens again.
            QuietStderr quiet;
            std::string why;
            if (!sound.open(why)) {
                quiet.restore();
                std::fprintf(stderr, "%s: no sound device (%s); the show plays silently\n", kName, why.c_str());
            }
            closed_at_end = false;
        }
        start(to_ns);
    };

    // The on-screen display: 2 s after a key, all the while paused, or always once Tab pins it.
    using Clock = std::chrono::steady_clock;
    bool pinned = false, paused = false, osd_was_visible = false;
    std::vector<KeyCommand> waiting;  // seeking keys pressed, not yet acted on
    Clock::time_point osd_until{};
    OsdOverlay osd;
    screen->set_overlay(&osd);
    auto osd_state = [&] {
        OsdState st;
        st.elapsed_ns = (seeking >= 0 ? seeking : shown.time_ns);
        st.song = shown.song;
        st.paused = paused;
        st.volume = volume;
        st.muted = muted;
        if (!poll_scenes()) return st;
        st.total_ns = scenes.length_ns;
        const int i = scenes.index_at(st.elapsed_ns);
        if (i >= 0) st.scene = scenes.scenes[i].name;
        for (const SceneMark& m : scenes.scenes) st.scene_starts_ns.push_back(m.start_ns);
        return st;
    };

    const auto frame_time = std::chrono::microseconds(1'000'000 / std::max(screen->refresh_hz(), 30));
    auto next_present = std::chrono::steady_clock::now();
    for (;;) {
        if (const int sig = stop_signal()) return leave(signal_status(sig));
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            // Esc or a closed window powers the machine off; after the end, they and any
            // other key close the window with the show's status.
            if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
                return leave(ended ? status : 0);
            if (e.type == SDL_WINDOWEVENT) {
                screen->mark_dirty();
            } else if (e.type == SDL_AUDIODEVICEREMOVED && !e.adevice.iscapture && sound.is_open()) {
                sound.lose_device();
            } else if (e.type == SDL_KEYDOWN && !e.key.repeat) {
                const SDL_Keycode k = e.key.keysym.sym;
                const std::optional<KeyCommand> key = command_for_key(k, e.key.keysym.mod);
                if (!key) {
                    // On the credits, any other key ends the show.
                    if (ended && !is_modifier(k)) return leave(status);
                    continue;
                }
                switch (key->command) {
                case Command::Quit: return leave(ended ? status : 0);
                case Command::Fullscreen: screen->toggle_fullscreen(); break;
                case Command::Screenshot: screenshot(shown); break;
                case Command::Display:
                    pinned = !pinned;
                    if (!pinned) osd_until = {};
                    break;
                case Command::VolumeUp:
                case Command::VolumeDown:
                    volume = std::clamp(volume + (key->command == Command::VolumeUp ? 10 : -10), 0, 100);
                    muted = false;
                    sound.set_volume(volume_gain(volume));
                    sound.set_muted(muted);
                    break;
                case Command::Mute:
                    muted = !muted;
                    sound.set_muted(muted);
                    break;
                case Command::Pause:
                    // The clock holds: the machine waits at its next retrace, the sound fades
                    // out, the picture stays. (Once the show is over there is nothing to hold.)
                    if (!ended) {
                        paused = !paused;
                        clock.set_paused(paused);
                    }
                    break;
                default:
                    // Seeks wait for the table of scenes, in the order pressed.
                    if (is_seek(key->command)) waiting.push_back(*key);
                    break;
                }
                if (key->command != Command::Display) osd_until = Clock::now() + std::chrono::seconds(2);
                screen->mark_dirty();
            }
        }
        // The seeks asked for, once the table is there: from the time of the frame on screen
        // (what the viewer sees), or of the seek still on its way, each from where the one
        // before leads.
        if (!waiting.empty() && poll_scenes()) {
            int64_t now = (seeking >= 0 ? seeking : shown.time_ns);
            std::optional<int64_t> to;
            for (const KeyCommand& k : waiting)
                if (const std::optional<int64_t> t = seek_target(k, now, scenes)) {
                    to = t;
                    now = *t;
                }
            waiting.clear();
            if (to) seek(*to);
        }
        // The machine's thread wakes the loop with an event when the show is over; the
        // result itself is what counts, so a lost wake-up cannot keep the window waiting.
        if (!ended && finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            ended = true;
            status = finished.get().status;
            clock.finish();  // what the show left is still heard
        }
        // Once the last sample has left the device's buffers too, the device closes.
        if (ended && sound.is_open() && sound.done()) {
            const auto now = std::chrono::steady_clock::now();
            if (heard_all == std::chrono::steady_clock::time_point{}) heard_all = now;
            if (now - heard_all > std::chrono::milliseconds(200)) {
                sound.close();
                closed_at_end = true;
            }
        }

        // The frame due by the leading clock; a frame that looks as the one on screen
        // changes nothing. (The viewer's overlay is drawn by the screen over the picture.)
        const bool osd_visible = pinned || paused || Clock::now() < osd_until;
        if (osd_visible != osd_was_visible) screen->mark_dirty();
        osd_was_visible = osd_visible;
        const bool taken = frames.take(clock.heard_sample(), current);
        const bool fresh = taken && !current.same_picture(shown);
        if (taken) {
            seeking = -1;
            // The display's time and song follow the frame due, even when it looks the same.
            shown.time_ns = current.time_ns;
            shown.song = current.song;
            if (osd_visible) screen->mark_dirty();
        }
        if (fresh || screen->dirty()) {
            if (fresh) std::swap(shown, current);
            if (osd_visible)
                osd.show(osd_state());
            else
                osd.hide();
            screen->present(fresh ? &shown : nullptr);
            if (!screen->vsync() && !screen->software()) {
                // A renderer that cannot wait for the display's refresh: no faster than that.
                next_present += frame_time;
                const auto now = std::chrono::steady_clock::now();
                if (next_present < now) next_present = now;
                std::this_thread::sleep_until(next_present);
            }
        } else {
            SDL_WaitEventTimeout(nullptr, ended ? 20 : 4);
        }
    }
}

}  // namespace zox::live
