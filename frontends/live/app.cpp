#include "frontends/live/app.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontends/common/exit_status.h"
#include "frontends/common/stop_signal.h"
#include "frontends/live/controls.h"
#include "frontends/live/osd.h"
#include "frontends/live/quiet_stderr.h"
#include "frontends/live/screen.h"
#include "frontends/live/screenshot.h"
#include "frontends/live/session.h"
#include "frontends/live/thumbnails.h"
#include "platform/machine.h"

// The live program. A session (session.h) runs the machine on its own thread, held back by
// the clock that leads (the sound device's, or the host's when there is none; audio.h). The
// window's loop, on the main thread, shows the frame that is due by that clock, and presents
// a picture only when one with other contents is due or the window changed (screen.h). On
// a 60 Hz display with vsync one frame of every seven is not seen, which keeps the picture
// free of tearing and in step with the sound, at the cost of a slight regular judder.

namespace zox::live {

namespace {

constexpr const char* kName = "zoxmulb";

// The on-screen display's band at the picture's foot, in whole-factor nearest-neighbour
// pixels, blended over the scaled picture, and the timeline's preview over it.
class OsdOverlay : public Overlay {
public:
    struct Preview {
        int x = 0;
        int64_t ns = 0;
        std::string scene;
        const FrameCopy* frame = nullptr;
    };

    bool visible() const override { return state_.has_value(); }
    void show(OsdState state, std::optional<Preview> preview) {
        state_ = std::move(state);
        preview_ = std::move(preview);
    }
    void hide() { state_.reset(); }

    void draw(Canvas& canvas) override {
        if (!state_) return;
        const BandPlace place = place_band(canvas.picture);
        const int k = place.k;
        const OsdImage img = render_osd(*state_, place.width);
        for (int y = 0; y < place.height * k; ++y) {
            const uint32_t* row = img.argb.data() + static_cast<size_t>(y / k) * img.width;
            for (int x = 0; x < img.width * k; ++x) canvas.blend(place.x + x, place.y + y, row[x / k]);
        }
        if (preview_) draw_preview(canvas, place, preview_->x, preview_->frame, preview_->scene, preview_->ns);
    }

private:
    std::optional<OsdState> state_;
    std::optional<Preview> preview_;
};

// The frame on screen, at its native size, as PNG in the current folder; what became of it,
// as the display and standard error say it.
std::string screenshot(const FrameCopy& frame) {
    std::vector<uint8_t> rgb(frame.pixels.size() * 3);
    for (size_t i = 0; i < frame.pixels.size(); ++i)
        std::memcpy(&rgb[3 * i], &frame.palette[3 * frame.pixels[i]], 3);
    std::string error;
    if (const auto path = save_screenshot(".", frame.width, frame.height, rgb.empty() ? nullptr : rgb.data(), error)) {
        const std::string note = "saved " + path->filename().string();
        std::fprintf(stderr, "%s\n", note.c_str());
        return note;
    }
    std::fprintf(stderr, "%s: no screenshot: %s\n", kName, error.c_str());
    return "no screenshot: " + error;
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

// The window around a session: the viewer's events (the window's, the keys), the on-screen
// display, and the frame due on the screen. The session plays the show; the loop asks it
// for what to show and hands it the viewer's wishes.
class WindowLoop {
public:
    WindowLoop(Screen& screen, LiveSession& session, Thumbnails* thumbnails)
        : screen_(screen), session_(session), thumbnails_(thumbnails) {
        screen_.set_overlay(&osd_);
        frame_time_ = std::chrono::microseconds(1'000'000 / std::max(screen_.refresh_hz(), 30));
        next_present_ = Clock::now();
    }
    ~WindowLoop() { screen_.set_overlay(nullptr); }

    // Until the viewer or a signal ends the program; returns the process's exit status.
    int run() {
        for (;;) {
            if (const int sig = stop_signal()) return signal_status(sig);
            SDL_Event e;
            // A signal is seen between any two events, however many are queued.
            while (stop_signal() == 0 && SDL_PollEvent(&e))
                if (const std::optional<int> status = handle(e)) return *status;
            if (const int sig = stop_signal()) return signal_status(sig);
            // The full-screen presses of this round as one change (or none): each change
            // waits for the window manager's answer (without one, SDL waits its time out),
            // so a burst of presses taken one by one held the program for seconds.
            if (fullscreen_toggles_ % 2 != 0) screen_.toggle_fullscreen();
            fullscreen_toggles_ = 0;
            seek_as_asked();
            session_.poll();
            if (thumbnails_) thumbnails_->poll();
            if (!present_due_frame()) SDL_WaitEventTimeout(nullptr, session_.over() ? 20 : 4);
        }
    }

private:
    using Clock = std::chrono::steady_clock;

    // Esc or a closed window powers the machine off; after the end, they and any other key
    // close the window with the show's status.
    int quit_status() const { return session_.over() ? session_.status() : 0; }

    // An event; a status when it ends the program.
    std::optional<int> handle(const SDL_Event& e) {
        if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
            return quit_status();
        if (e.type == SDL_WINDOWEVENT) {
            screen_.mark_dirty();
        } else if (e.type == SDL_AUDIODEVICEREMOVED && !e.adevice.iscapture) {
            session_.lose_sound_device();
        } else if (e.type == SDL_KEYDOWN && !e.key.repeat) {
            return on_key(e.key.keysym);
        } else if (e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
            on_pointer(e);
        }
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_LEAVE) controls_.leave();
        return std::nullopt;
    }

    // The pointer on the control bar: it shows the bar, previews the timeline, and its
    // clicks act as the keys do.
    void on_pointer(const SDL_Event& e) {
        int x = e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x;
        int y = e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y;
        screen_.to_pixels(x, y);
        const BandPlace place = place_band(screen_.picture());
        const SceneTable* scenes = session_.scene_table();
        const int64_t total = scenes ? scenes->length_ns : 0;
        const auto now = Clock::now();
        BarAction action;
        if (e.type == SDL_MOUSEMOTION)
            action = controls_.motion(place, x, y, total, now);
        else if (e.button.button == SDL_BUTTON_LEFT)
            action = e.type == SDL_MOUSEBUTTONDOWN ? controls_.press(place, x, y, total, now)
                                                   : controls_.release(place, x, y, total, now);
        switch (action.kind) {
        case BarAction::Seek: session_.seek(action.ns); break;
        case BarAction::Pause: session_.set_paused(!session_.paused()); break;
        case BarAction::Mute: session_.set_muted(!session_.muted()); break;
        case BarAction::Fullscreen: screen_.toggle_fullscreen(); break;
        case BarAction::None: break;
        }
        screen_.mark_dirty();
    }

    std::optional<int> on_key(const SDL_Keysym& keysym) {
        const std::optional<KeyCommand> key = command_for_key(keysym.sym, keysym.mod);
        if (!key) {
            // On the credits, any other key ends the show.
            if (session_.over() && !is_modifier(keysym.sym)) return session_.status();
            return std::nullopt;
        }
        switch (key->command) {
        case Command::Quit: return quit_status();
        case Command::Fullscreen: ++fullscreen_toggles_; break;
        case Command::Screenshot:
            message_ = screenshot(shown_);
            message_until_ = Clock::now() + BarControls::kStill;
            break;
        case Command::Display:
            pinned_ = !pinned_;
            break;
        case Command::VolumeUp:
        case Command::VolumeDown:
            session_.set_volume(session_.volume() + (key->command == Command::VolumeUp ? 10 : -10));
            session_.set_muted(false);
            break;
        case Command::Mute: session_.set_muted(!session_.muted()); break;
        case Command::Pause: session_.set_paused(!session_.paused()); break;
        case Command::FrameBack:
        case Command::FrameForward:
            // A frame on or back, while the picture holds still.
            if (session_.paused()) waiting_.push_back(*key);
            break;
        default:
            // Seeks wait for the table of scenes, in the order pressed.
            if (is_seek(key->command)) waiting_.push_back(*key);
            break;
        }
        // The on-screen display: for a while after a key, all the while paused, or always once
        // Tab pins it; Tab unpinning it hides it at once.
        if (key->command != Command::Display) controls_.poke(Clock::now());
        else if (!pinned_) controls_.poke({});
        screen_.mark_dirty();
        return std::nullopt;
    }

    // The seeks asked for, once the table is there: from the time on screen (what the viewer
    // sees, or the seek still on its way), each from where the one before leads.
    void seek_as_asked() {
        if (waiting_.empty()) return;
        const SceneTable* scenes = session_.scene_table();
        if (!scenes) return;
        int64_t now = session_.time_ns();
        std::optional<int64_t> to;
        for (const KeyCommand& k : waiting_)
            if (const std::optional<int64_t> t = seek_target(k, now, *scenes)) {
                to = t;
                now = *t;
            }
        waiting_.clear();
        if (to) session_.seek(*to);
    }

    OsdState osd_state() {
        OsdState st;
        st.fullscreen = screen_.fullscreen();
        if (Clock::now() < message_until_) st.message = message_;
        st.elapsed_ns = session_.time_ns();
        st.song = session_.song();
        st.paused = session_.paused();
        st.volume = session_.volume();
        st.muted = session_.muted();
        const SceneTable* scenes = session_.scene_table();
        if (!scenes) return st;
        st.total_ns = scenes->length_ns;
        const int i = scenes->index_at(st.elapsed_ns);
        if (i >= 0) st.scene = scenes->scenes[i].name;
        st.chapter_starts_ns = chapter_starts(*scenes);
        return st;
    }

    // The timeline's preview under the pointer, if it is over the timeline.
    std::optional<OsdOverlay::Preview> preview() {
        const std::optional<int64_t> ns = controls_.preview_ns();
        const SceneTable* scenes = session_.scene_table();
        if (!ns || !scenes) return std::nullopt;
        OsdOverlay::Preview p;
        p.x = controls_.preview_x();
        p.ns = *ns;
        const int i = scenes->index_at(*ns);
        if (i >= 0) p.scene = scenes->scenes[i].name;
        if (thumbnails_) p.frame = thumbnails_->at(*ns);
        return p;
    }

    // Whether a frame shows anything but black.
    static bool lit(const FrameCopy& f) {
        for (uint8_t i : f.pixels) {
            const uint8_t* c = &f.palette[3 * i];
            if (c[0] + c[1] + c[2] > 24) return true;
        }
        return false;
    }

    // The frame due by the leading clock; a frame that looks as the one on screen changes
    // nothing. (The viewer's overlay is drawn by the screen over the picture.) False when
    // nothing was presented.
    bool present_due_frame() {
        const auto now = Clock::now();
        const bool osd_visible = controls_.shown(now, session_.paused(), pinned_);
        if (osd_visible != osd_was_visible_) {
            screen_.mark_dirty();
            // The pointer hides and shows with the bar.
            SDL_ShowCursor(osd_visible ? SDL_ENABLE : SDL_DISABLE);
        }
        osd_was_visible_ = osd_visible;
        const bool taken = session_.take_frame(current_);
        const bool fresh = taken && !current_.same_picture(shown_);
        if (fresh && !lit_seen_ && lit(current_)) {
            lit_seen_ = true;
            controls_.lit(now);
        }
        // The display's time and song follow the frame due, even when it looks the same.
        if (taken && osd_visible) screen_.mark_dirty();
        if (!fresh && !screen_.dirty()) return false;
        if (fresh) std::swap(shown_, current_);
        if (osd_visible)
            osd_.show(osd_state(), preview());
        else
            osd_.hide();
        screen_.present(fresh ? &shown_ : nullptr);
        if (!screen_.vsync() && !screen_.software()) {
            // A renderer that cannot wait for the display's refresh: no faster than that.
            next_present_ += frame_time_;
            const auto after = Clock::now();
            if (next_present_ < after) next_present_ = after;
            std::this_thread::sleep_until(next_present_);
        }
        return true;
    }

    Screen& screen_;
    LiveSession& session_;
    Thumbnails* thumbnails_;
    OsdOverlay osd_;
    BarControls controls_;
    FrameCopy current_, shown_;
    bool pinned_ = false, osd_was_visible_ = true, lit_seen_ = false;
    int fullscreen_toggles_ = 0;  // F11 presses since the last round of events
    std::vector<KeyCommand> waiting_;  // seeking keys pressed, not yet acted on
    std::string message_;  // what F12 did, shown for a while
    Clock::time_point message_until_{};
    std::chrono::microseconds frame_time_{};
    Clock::time_point next_present_;
};

// SDL with a window that someone can see; null (with the reason on standard error) when
// there is none.
std::unique_ptr<Screen> open_display() {
    int init = 0;
    {
        QuietStderr quiet;
        init = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
    if (init != 0) {
        std::fprintf(stderr, "%s: no display could be opened (%s); zoxmulb-capture records the show to files instead\n",
                     kName, SDL_GetError());
        return nullptr;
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
        return nullptr;
    }
    auto screen = std::make_unique<Screen>();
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
        return nullptr;
    }
    return screen;
}

}  // namespace

int live_main(const std::function<void()>& program, const LiveSetup& setup) {
    // SIGINT and SIGTERM end the program as Esc does, with the sound and the window shut
    // down first; the window's loop, which wakes at least every few milliseconds, acts on it.
    catch_stop_signals(SecondSignal::Noted);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    std::unique_ptr<Screen> screen = open_display();
    if (!screen) return kUsageStatus;
    if (setup.fullscreen) screen->toggle_fullscreen();

    SessionSetup session_setup;
    session_setup.current_dir = setup.current_dir;
    session_setup.scenes = setup.scenes;
    session_setup.volume = setup.volume;
    session_setup.mute = setup.mute;
    // The machine's thread wakes the window's loop when a run is over.
    const Uint32 wake = SDL_RegisterEvents(1);  // (Uint32)-1 when none is left: then no wake-up
    if (wake != static_cast<Uint32>(-1))
        session_setup.wake = [wake] {
            SDL_Event e{};
            e.type = wake;
            SDL_PushEvent(&e);
        };
    int status = 0;
    {
        LiveSession session(program, std::move(session_setup));
        session.start(setup.start_ns);
        status = WindowLoop(*screen, session, setup.thumbnails).run();
        // The end of the program: the sound stops, the machine powers off (at once, if it
        // still runs), the window closes, and the process ends with `status`. A machine that
        // cannot stop in time is left behind; the process ends anyway.
        if (!session.stop(std::chrono::milliseconds(80))) {
            screen.reset();
            leave_now(status);
        }
    }
    screen.reset();
    SDL_Quit();
    return status;
}

}  // namespace zox::live
