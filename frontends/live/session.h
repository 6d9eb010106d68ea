// A live session: the show played at true speed on a machine of its own thread, with its
// sound, and the viewer's controls over it (start, seek, pause, volume, stop).
//
// The session knows nothing of windows or keys. Whatever shows the show (the window's
// loop, a timeline that seeks where it is clicked) calls it from one thread, its owner's,
// and reads from it what to show: the frame due by the clock that leads, the time on
// screen, the song's state, and the table of scenes once that has come.
//
// A seek powers the running machine off and starts a fresh one that replays the show
// unheard up to the time asked for, then plays on live with the same clock (audio.h): what
// was still to be heard fades out, and the frame on screen stays until the new machine's
// first frame is due. Until then the time the seek went to is the time on screen, so that
// seeks asked for meanwhile go on from there. A pause holds the clock; a seek while paused
// shows the new time's first frame and stays paused.
//
// Once the show is over its last frame stays, the end of its sound is still heard, and the
// sound device closes once it has played the last sample; a seek goes back into the show
// (and opens the device again).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "frontends/common/show_scenes.h"
#include "frontends/live/audio.h"
#include "frontends/live/screen.h"
#include "platform/machine.h"

namespace zox::live {

struct SessionSetup {
    std::filesystem::path current_dir = ".";  // the show's current directory
    // The table of scenes, for clamping a start past the show's end and for whoever seeks
    // by scene. It may come while the show already plays; an invalid future: the show has
    // no table (an empty one).
    std::shared_future<SceneTable> scenes;
    // Play through the default sound device (the session starts SDL's audio for it); false,
    // or when there is no device, the show plays silently at the host clock's pace.
    bool sound = true;
    int volume = 100;  // the host's volume, 0-100
    bool mute = false;
    // Called on the machine's thread whenever a machine's run is over (the show ended, the
    // machine failed or was stopped), so that an owner waiting for events wakes and poll()s.
    std::function<void()> wake;
};

class LiveSession {
public:
    // Opens the sound device (the reasons it cannot go to standard error); nothing plays
    // before start().
    LiveSession(std::function<void()> program, SessionSetup setup);
    // Stops the machine, however long that takes.
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // ---- Controls (the owner's thread) ----
    // The show starts at `from_ns` (replayed unheard up to there; a time past the end of a
    // known show is its end). A second start() is a seek.
    void start(int64_t from_ns = 0);
    // To `to_ns` of the show (0 at negative times), from wherever it is, its end included.
    void seek(int64_t to_ns);
    // The clock holds: the machine waits at its next retrace, the sound fades out, the
    // picture stays. Once the show is over there is nothing to hold, and this does nothing.
    void set_paused(bool paused);
    bool paused() const { return paused_; }
    void set_volume(int volume);  // 0-100, clamped
    int volume() const { return volume_; }
    void set_muted(bool muted);
    bool muted() const { return muted_; }
    // The sound device went away: the host's clock leads from now on.
    void lose_sound_device();
    // The session's end: the sound stops at once and the machine powers off. False when the
    // machine has not stopped within `patience`; it is still asked to, and a later stop()
    // or the destructor waits for it. After a stop, start, seek and pause do nothing.
    bool stop(std::chrono::milliseconds patience);

    // ---- Every round of the owner's loop ----
    // Takes note of the end of the show, and closes the sound device once its last sample
    // has been heard.
    void poll();
    // The show has ended since it was started or last sought (as poll() found).
    bool over() const { return over_; }
    // The program's exit status once over(): its own, or 3 when the machine itself failed.
    int status() const { return status_; }

    // ---- What to show ----
    // The frame due by the clock that leads, into `out`, unless it is the one taken last;
    // true when `out` changed. The frame taken is the one on screen from then on.
    bool take_frame(FrameCopy& out);
    // The emulated time on screen: of the frame taken last, or of a start or seek whose
    // first frame has not been taken yet.
    int64_t time_ns() const { return pending_ns_ >= 0 ? pending_ns_ : shown_ns_; }
    // The song's position and row at the frame taken last.
    SongState song() const { return song_; }
    // The table of scenes once it has come, null until then; never waits. (A table that
    // could not be made is reported once, and is an empty one.)
    const SceneTable* scene_table();

private:
    class Listener;

    void launch(int64_t from_ns);
    // Powers the running machine off and joins its thread; false when `patience` ran out.
    bool halt(std::chrono::milliseconds patience);
    void open_sound();

    const std::function<void()> program_;
    SessionSetup setup_;
    SoundClock sound_;
    HostClock host_;
    LiveClock* clock_ = &host_;  // the sound device's clock if it opened, else the host's
    FrameQueue frames_;
    std::unique_ptr<Listener> listener_;

    std::thread machine_;
    std::future<RunResult> finished_;  // the running machine's result; invalid once taken
    std::atomic<bool> halting_{false};  // the running machine is being stopped: no replay after it

    bool started_ = false, stopped_ = false;
    bool paused_ = false;
    int volume_ = 100;
    bool muted_ = false;
    bool over_ = false;
    int status_ = 0;
    std::chrono::steady_clock::time_point heard_all_{};  // when the end's last sample was heard (epoch: not yet)
    bool closed_at_end_ = false;  // the sound device was closed once the show was over and heard

    int64_t pending_ns_ = -1;  // a start's or seek's time while its first frame is not taken; -1: none
    int64_t shown_ns_ = 0;
    SongState song_;

    bool scenes_known_ = false;
    SceneTable scenes_;
};

}  // namespace zox::live
