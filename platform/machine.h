// The emulated PC: one deterministic clock, a VGA, a text console, files and a sound slot.
//
// A program (a function standing for a DOS program) runs on a fresh machine through
// run_program(). Everything it does goes through dos.h or the music kit, and every such
// touch costs emulated time according to the machine's profile. At each vertical retrace
// start (every 1/70 s of emulated time) the VGA scans out one frame, and the sound slot
// delivers that period's 630 stereo samples; both go to the listener.
//
// Pacing: Offline never sleeps (tests, capture); Live hands each retrace to a Pacer, which
// holds the machine back until the host is ready for more: by default the host's monotonic
// clock (the machine sleeps whenever emulated time runs ahead of it); a front end may supply
// its own, such as a sound device's clock.
//
// Replay (MachineConfig::replay_to_ns = T): the machine first runs offline and unheard up
// to emulated time T, then goes on in the configured pacing. This is how a front end seeks:
// the show is deterministic, so a fresh machine replayed to T holds exactly the state that
// an uninterrupted run has at T (video memory, DAC, registers, the song, the sample
// timeline). During the replay nothing is scanned out or delivered: the sound is rendered
// and dropped, and the listener hears nothing, not even console text (no echo either).
// What the listener hears first:
//   - events (mode sets, files, console, scene marks) from emulated time T on;
//   - frames from retrace n0 = first_period_from(T) on, the first retrace start at or
//     after T (frame 0, power-on, is never scanned);
//   - sound from retrace period n0 on, that is from sample n0 * 630, the sample that plays
//     at frame n0's retrace. With audio_lead_frames L, periods n0 .. n0 - 1 + L reach the
//     listener together at retrace n0, before frame n0; later ones as an uninterrupted run
//     delivers them.
// From there on every frame, sample and event is what the uninterrupted run delivers. A run
// that ends before T delivers, like the uninterrupted one, the sound of the periods from n0
// on that it rendered (only with a lead), and on_exit; on_exit is always heard.
// Live pacing starts at retrace n0: the host clock is taken to be at frame n0 then.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

namespace zox {

constexpr int kSampleRate = 44100;
constexpr int kFramesPerSecond = 70;
constexpr int kSamplesPerFrame = kSampleRate / kFramesPerSecond;  // 630, exactly

// Start of retrace period n (n = 0 at power-on) in nanoseconds.
constexpr int64_t frame_start_ns(int64_t n) { return n * 1'000'000'000 / kFramesPerSecond; }
// The first retrace period that starts at or after `ns` (0 for any ns <= 0).
constexpr int64_t first_period_from(int64_t ns) {
    if (ns <= 0) return 0;
    int64_t n = ns * kFramesPerSecond / 1'000'000'000;
    while (frame_start_ns(n) < ns) ++n;
    return n;
}

// Costs of touching the machine, in nanoseconds of emulated time.
struct CostProfile {
    int64_t video_byte_ns = 200;     // a byte of video memory read or written
    int64_t port_ns = 1000;          // one port read or write
    int64_t song_query_ns = 3000;    // one GetInformation call
    int64_t mode_set_ns = 5'000'000; // a BIOS mode set
    int64_t file_byte_ns = 0;        // file reads are free (the disk cache has them)
};

enum class VideoMode : uint8_t { Mode13h, Unchained, Text };
const char* video_mode_name(VideoMode mode);  // "13h", "unchained", "text"

// One scanned-out frame: palette indices and the DAC's colours at scan-out time.
struct Frame {
    VideoMode mode = VideoMode::Mode13h;
    int width = 320;   // 320x200 in the graphics modes, 720x400 in text mode
    int height = 200;
    const uint8_t* pixels = nullptr;  // width * height palette indices
    const uint8_t* palette = nullptr; // 256 * 3 bytes, 8-bit RGB (6-bit DAC values scaled)
    int64_t number = 0;               // scan-out count, 1 for the first frame
    int64_t time_ns = 0;              // the retrace start it was scanned at

    void to_rgb(uint8_t* out) const;  // width * height * 3 bytes
    // 64-bit hash of the RGB picture (and its size). A listener that hashes every frame
    // keeps a FrameHasher (frame_hasher.h) instead, which gives the same values faster.
    uint64_t hash() const;
};

class Machine;

// What a front end or a test hears from the machine. Called on the program's thread.
class Listener {
public:
    virtual ~Listener() = default;
    virtual void on_frame(const Machine&, const Frame&) {}
    // Whether on_frame() for retrace `number`, scanned at `time_ns`, looks at the picture.
    // When it does not, the frame comes without one (pixels and palette null; mode, size,
    // number and time as always) and the machine spends nothing on building it.
    virtual bool wants_picture(int64_t /*number*/, int64_t /*time_ns*/) const { return true; }
    // `count` stereo sample frames, interleaved L, R, for one retrace period.
    virtual void on_audio(const Machine&, const int16_t*, int /*count*/) {}
    virtual void on_mode_set(const Machine&, uint8_t /*bios_mode*/) {}
    virtual void on_file_open(const Machine&, std::string_view /*name*/, bool /*found*/) {}
    // Text the program wrote, already translated to UTF-8. stream 1 or 2.
    virtual void on_console(const Machine&, int /*stream*/, std::string_view /*utf8*/) {}
    virtual void on_clear_screen(const Machine&) {}
    virtual void on_exit(const Machine&, int /*status*/) {}
    // The program announced that the scene `name` starts now (see dos_scene in dos.h).
    virtual void on_scene(const Machine&, std::string_view /*name*/) {}
};

// The song's position (its place in the order list) and row at some moment; empty while
// no song plays.
using SongState = std::optional<std::pair<uint16_t, uint16_t>>;

// A scene the program announced, and when.
struct SceneMark {
    std::string name;
    int64_t start_ns = 0;  // emulated time of the announcement
};

// The sound card slot. The music kit plugs in while it plays.
class SoundSource {
public:
    virtual ~SoundSource() = default;
    // Mix stereo samples [first, first + count) of the machine's sample timeline
    // (sample 0 at power-on) into out[2 * count], interleaved L, R.
    virtual void render(int64_t first, int count, int16_t* out) = 0;
    // The song position and row playing at emulated time `ns`, if a song plays.
    virtual SongState song_state(int64_t ns) = 0;
};

enum class Pacing { Offline, Live };

// What keeps a live machine at true speed. The machine calls pace() on its own thread at
// every retrace start, after that retrace's frame and the sound of the period just ended
// have gone to the listener; pace() returns when the machine may run on.
class Pacer {
public:
    virtual ~Pacer() = default;
    // Blocks for as long as the machine is ahead of whatever clock leads. Must return soon
    // once `machine.power_off_requested()` is true.
    virtual void pace(const Machine& machine) = 0;
    // Any thread: the machine's power-off was just requested; a pace() that is waiting
    // returns now. (The request is visible to pace() before wake() is called.)
    virtual void wake() {}
};

struct MachineConfig {
    Pacing pacing = Pacing::Offline;
    std::filesystem::path current_dir = ".";  // the program's current directory
    CostProfile costs;
    Listener* listener = nullptr;
    bool echo_console = false;  // also write the program's output to the host's stdout/stderr
    int64_t max_ns = 1800LL * 1'000'000'000;  // stop a program that runs longer than this
    // Live pacing: the clock that leads; null for the host's monotonic clock.
    Pacer* pacer = nullptr;
    // Deliver each period's sound this many periods early (live output latency).
    int audio_lead_frames = 0;
    // Idle polls: a read of input status 1 that returns what the read just before it
    // returned, with nothing in between, is folded together with the identical reads that
    // would follow until the retrace bit changes. Emulated time, pictures and sound stay
    // exactly the same; only a program that counts its polls could tell.
    bool fold_idle_polls = true;
    // Replay: run offline and unheard up to this emulated time (see above). 0: no replay.
    int64_t replay_to_ns = 0;
};

struct RunResult {
    int status = 0;
    bool powered_off = false;  // request_power_off() ended the run
    bool timed_out = false;    // max_ns was reached
    int64_t end_ns = 0;
    int64_t frames = 0;
    std::vector<SceneMark> scenes;  // every scene the program announced, in order
};

// Runs `program` on a fresh machine until it returns (status 0), exits, or is stopped.
// Only one machine runs at a time in a process. Whatever the platform keeps for a run (the
// music kit's device, heap and song, the last status read) lives in the machine and ends
// with it; the next run starts from nothing, as a freshly loaded program does.
RunResult run_program(const MachineConfig& config, const std::function<void()>& program);

// The machine a program is running on. Only valid inside run_program (defined below).
Machine& current_machine();
bool machine_running();

// Thrown through the program to end a run; caught by run_program.
struct ProgramExit {
    int status;
    bool powered_off;
    bool timed_out;
};

class Vga;
class TextConsole;
class KitRun;  // the music kit on one machine (kit_run.h)

namespace detail {
struct MachineAccess;  // for the platform's own files (machine_access.h)
// The last read of input status 1, for folding idle polls (dos.cpp).
struct StatusPoll {
    int64_t done_at = -1;  // emulated time right after that read; -1: none yet
    uint8_t value = 0;
};
}  // namespace detail

class Machine {
public:
    explicit Machine(const MachineConfig& config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const MachineConfig& config() const { return config_; }
    int64_t now_ns() const { return now_; }
    int64_t frames_scanned() const { return frames_; }
    int64_t next_retrace_ns() const { return next_retrace_ns_; }
    // Charges emulated time; scans out frames and delivers sound at every retrace start
    // that the charge crosses; sleeps in live pacing; stops the program on power-off.
    void advance(int64_t ns);
    // advance(ns) for the many small charges between retraces: charges `ns` and returns
    // true when that crosses no retrace start and no limit and no stop is due, and
    // otherwise returns false and charges nothing (the caller then calls advance()).
    bool advance_within_period(int64_t ns) {
        const int64_t t = now_ + ns;
        if (t >= charge_limit_ || power_off_.load(std::memory_order_relaxed)) return false;
        now_ = t;
        return true;
    }
    // Advances the clock to `ns` (if it is ahead): for waits that know nothing else
    // happens until then. Same effect as many small advances.
    void advance_to(int64_t ns);
    // As advance(), for code that must not throw: a stop of the program that falls due is
    // kept and raised by the next advance() instead. Returns false once a stop is pending.
    bool advance_quietly(int64_t ns) noexcept;
    bool stop_pending() const noexcept { return pending_.has_value(); }

    Vga& vga() { return *vga_; }
    const Vga& vga() const { return *vga_; }
    TextConsole& text() { return *text_; }
    const TextConsole& text() const { return *text_; }

    void attach_sound(SoundSource* source) { sound_ = source; }
    void detach_sound(SoundSource* source) { if (sound_ == source) sound_ = nullptr; }
    SoundSource* sound() const { return sound_; }
    // The song's state now, or at emulated time `ns` (a moment already played: a listener's
    // frame or sound period).
    SongState song_state() const { return song_state(now_); }
    SongState song_state(int64_t ns) const { return sound_ ? sound_->song_state(ns) : std::nullopt; }

    // The listener, or null while the machine replays (nothing is heard then).
    Listener* listener() const { return replaying() ? nullptr : config_.listener; }
    // Whether the machine is still in its replay phase (see MachineConfig::replay_to_ns).
    bool replaying() const { return now_ < config_.replay_to_ns; }
    // Whether the program's console output goes to the host's streams now.
    bool echo_console() const { return config_.echo_console && !replaying(); }

    // Scene marks: announce_scene() records one at the present time and tells the listener.
    void announce_scene(std::string_view name);
    const std::vector<SceneMark>& scenes() const { return scenes_; }

    // Thread-safe: asks the running program to stop at its next touch of the machine, and
    // wakes the pacer if it holds the machine.
    void request_power_off() {
        power_off_.store(true);
        if (config_.pacer) config_.pacer->wake();
    }
    bool power_off_requested() const { return power_off_.load(); }
    // Inside on_audio: the retrace period whose sound the listener hears; its first sample
    // is audio_period() * kSamplesPerFrame.
    int64_t audio_period() const { return audio_period_; }

private:
    // Internal to the platform: run_program() drives the run, and the platform's own files
    // reach the rest through detail::MachineAccess (machine_access.h).
    friend RunResult run_program(const MachineConfig& config, const std::function<void()>& program);
    friend struct detail::MachineAccess;

    // Ends the program with `status` (its exit).
    [[noreturn]] void exit_program(int status);
    // Delivers the sound of every retrace period up to `through_period` not yet delivered.
    void deliver_audio(int64_t through_period);
    // Ends the replay phase: the sound held for after it goes to the listener.
    void end_replay();
    // The run is over: the platform's parts of it (the music kit) let go of the machine.
    void shut_down();

    void on_retrace(int64_t n, int64_t at);
    void pace();

    MachineConfig config_;
    int64_t now_ = 0;
    int64_t frames_ = 0;  // retrace periods scanned so far
    int64_t next_retrace_ns_ = 0;
    // What advance_within_period() may charge up to, not including: the next retrace start
    // or max_ns, whichever comes first, and nothing (INT64_MIN) once a stop is pending.
    int64_t charge_limit_ = 0;
    void set_charge_limit() {
        charge_limit_ = pending_ ? INT64_MIN : std::min(next_retrace_ns_, config_.max_ns);
    }
    std::unique_ptr<Vga> vga_;
    std::unique_ptr<TextConsole> text_;
    SoundSource* sound_ = nullptr;
    std::atomic<bool> power_off_{false};
    int64_t host_start_ = 0;
    int64_t next_audio_period_ = 0;
    int64_t audio_period_ = 0;        // the period on_audio delivers
    int64_t held_first_period_ = 0;   // the first period in held_audio_
    std::vector<int16_t> audio_buf_;
    // Sound of periods after the replay's end that was rendered before it (audio lead).
    std::vector<int16_t> held_audio_;
    bool replay_over_ = false;  // the first retrace after the replay has been reached
    std::vector<SceneMark> scenes_;
    std::optional<ProgramExit> pending_;
    // What the platform's parts keep for this run only.
    detail::StatusPoll status_poll_;
    std::unique_ptr<KitRun> kit_;  // the music kit, once the program has called it
};

// Asks the program running on the current machine (if any) to power off. Thread-safe.
void request_power_off();

namespace detail {
// The machine run_program() runs, or null. Set and cleared by run_program() only.
extern Machine* g_running_machine;
[[noreturn]] void no_machine_running();
}  // namespace detail

// Inline, as every touch of the machine asks for it (tens of millions per show).
inline Machine& current_machine() {
    Machine* m = detail::g_running_machine;
    if (!m) [[unlikely]] detail::no_machine_running();
    return *m;
}
inline bool machine_running() { return detail::g_running_machine != nullptr; }

}  // namespace zox
