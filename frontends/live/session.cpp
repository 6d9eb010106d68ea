#include "frontends/live/session.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "frontends/common/exit_status.h"
#include "frontends/live/quiet_stderr.h"

namespace zox::live {

namespace {

constexpr const char* kName = "zoxmulb";

// The host's volume (0-100) as a factor: the square of the setting, which steps more evenly
// to the ear than the setting itself.
float volume_gain(int volume) {
    const int v = std::clamp(volume, 0, 100);
    return static_cast<float>(v * v) / 10000.0f;
}

}  // namespace

// The machine's frames go to the window's queue, its sound to the device's ring.
class LiveSession::Listener : public zox::Listener {
public:
    Listener(FrameQueue& frames, SoundClock* sound) : frames_(frames), sound_(sound) {}

    void on_frame(const Machine& m, const Frame& f) override { frames_.put(f, m.song_state()); }

    void on_audio(const Machine& m, const int16_t* samples, int count) override {
        if (sound_) sound_->push(m.audio_period() * kSamplesPerFrame, samples, count);
    }

private:
    FrameQueue& frames_;
    SoundClock* sound_;
};

LiveSession::LiveSession(std::function<void()> program, SessionSetup setup)
    : program_(std::move(program)), setup_(std::move(setup)) {
    scenes_known_ = !setup_.scenes.valid();
    if (setup_.sound) {
        QuietStderr quiet;
        std::string why;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = SDL_GetError();
            quiet.restore();
            std::fprintf(stderr, "%s: no sound (%s); the show plays silently\n", kName, why.c_str());
        } else if (!sound_.open(why)) {
            quiet.restore();
            std::fprintf(stderr, "%s: no sound device (%s); the show plays silently\n", kName, why.c_str());
        }
    }
    // The sound device's clock leads; without one, the host's.
    if (sound_.is_open()) clock_ = &sound_;
    listener_ = std::make_unique<Listener>(frames_, sound_.is_open() ? &sound_ : nullptr);
    volume_ = std::clamp(setup_.volume, 0, 100);
    muted_ = setup_.mute;
    sound_.set_volume(volume_gain(volume_));
    sound_.set_muted(muted_);
}

LiveSession::~LiveSession() {
    while (!stop(std::chrono::hours(1))) {
    }
}

void LiveSession::start(int64_t from_ns) {
    if (started_) return seek(from_ns);
    if (stopped_) return;
    started_ = true;
    pending_ns_ = std::max<int64_t>(from_ns, 0);
    launch(pending_ns_);
}

void LiveSession::seek(int64_t to_ns) {
    if (stopped_) return;
    if (!started_) return start(to_ns);
    pending_ns_ = std::max<int64_t>(to_ns, 0);
    halt(std::chrono::hours(1));
    clock_->restart();
    frames_.clear();
    over_ = false;
    heard_all_ = {};
    if (closed_at_end_) {
        // Back into the show from its end: the device that was closed there opens again.
        open_sound();
        closed_at_end_ = false;
    }
    launch(pending_ns_);
}

void LiveSession::open_sound() {
    QuietStderr quiet;
    std::string why;
    if (!sound_.open(why)) {
        quiet.restore();
        std::fprintf(stderr, "%s: no sound device (%s); the show plays silently\n", kName, why.c_str());
    }
}

// A fresh machine on its own thread that replays the show unheard up to `from_ns`, then
// plays it live.
void LiveSession::launch(int64_t from_ns) {
    MachineConfig config;
    config.pacing = Pacing::Live;
    config.pacer = clock_;
    config.current_dir = setup_.current_dir;
    config.listener = listener_.get();
    config.echo_console = true;
    config.replay_to_ns = std::max<int64_t>(from_ns, 0);
    // A start past the end is the end: the credits, as the show leaves them.
    if (const SceneTable* table = scene_table(); table && table->length_ns > 0)
        config.replay_to_ns = std::min(config.replay_to_ns, table->length_ns);
    halting_.store(false);
    std::promise<RunResult> promise;
    finished_ = promise.get_future();
    machine_ = std::thread([this, config, promise = std::move(promise)]() mutable {
        RunResult r;
        try {
            r = run_program(config, program_);
            // Without the table the replay itself finds that the show ends before the
            // start; then it is replayed once more, up to its end.
            if (!halting_.load() && !r.powered_off && !r.timed_out && r.end_ns < config.replay_to_ns) {
                config.replay_to_ns = r.end_ns;
                r = run_program(config, program_);
            }
        } catch (const std::exception& e) {
            // A fault of the machine itself, not of the program: reported, and the show's
            // last picture stays.
            std::fprintf(stderr, "%s: the machine stopped: %s\n", kName, e.what());
            r.status = kMachineFaultStatus;
        }
        promise.set_value(r);
        if (setup_.wake) setup_.wake();
    });
}

// Asked again until the machine has stopped, since a request that comes while no machine
// is registered (between a replay that found the end and the one up to it) finds none.
bool LiveSession::halt(std::chrono::milliseconds patience) {
    if (!machine_.joinable()) return true;
    halting_.store(true);
    if (finished_.valid()) {
        const auto until = std::chrono::steady_clock::now() + patience;
        for (;;) {
            request_power_off();
            if (finished_.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready) break;
            if (std::chrono::steady_clock::now() >= until) return false;
        }
    }
    machine_.join();
    return true;
}

bool LiveSession::stop(std::chrono::milliseconds patience) {
    stopped_ = true;
    sound_.close();
    return halt(patience);
}

void LiveSession::set_paused(bool paused) {
    if (stopped_ || over_) return;
    paused_ = paused;
    clock_->set_paused(paused);
}

void LiveSession::set_volume(int volume) {
    volume_ = std::clamp(volume, 0, 100);
    sound_.set_volume(volume_gain(volume_));
}

void LiveSession::set_muted(bool muted) {
    muted_ = muted;
    sound_.set_muted(muted);
}

void LiveSession::lose_sound_device() {
    if (sound_.is_open()) sound_.lose_device();
}

void LiveSession::poll() {
    // The machine's thread wakes the owner when the show is over; the result itself is what
    // counts, so a lost wake-up cannot keep anyone waiting.
    if (!over_ && finished_.valid() && finished_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        over_ = true;
        status_ = finished_.get().status;
        clock_->finish();  // what the show left is still heard
    }
    // Once the last sample has left the device's buffers too, the device closes.
    if (over_ && sound_.is_open() && sound_.done()) {
        const auto now = std::chrono::steady_clock::now();
        if (heard_all_ == std::chrono::steady_clock::time_point{}) heard_all_ = now;
        if (now - heard_all_ > std::chrono::milliseconds(200)) {
            sound_.close();
            closed_at_end_ = true;
        }
    }
}

bool LiveSession::take_frame(FrameCopy& out) {
    if (!frames_.take(clock_->heard_sample(), out)) return false;
    pending_ns_ = -1;
    // The time and song follow the frame due, even when it looks as the one before.
    shown_ns_ = out.time_ns;
    song_ = out.song;
    return true;
}

const SceneTable* LiveSession::scene_table() {
    if (scenes_known_) return &scenes_;
    if (setup_.scenes.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return nullptr;
    scenes_known_ = true;
    try {
        scenes_ = setup_.scenes.get();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: no table of scenes (%s); the seeking keys go by time only\n", kName, e.what());
    }
    return &scenes_;
}

}  // namespace zox::live
