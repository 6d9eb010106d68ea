// The live program's clock and sound.
//
// The sound device's clock leads the show. The machine hands over each retrace period's
// sound (630 stereo frames) when the period is over, into an AudioRing, and then waits in
// its pacer for as long as the ring holds more than the device will need by its next call;
// the device's callback takes the samples in order, exactly as they came. So the machine
// runs ahead of what is heard only by what the ring and the device hold (at most 50 ms
// together, with the 1024-frame device buffer that PulseAudio needs to play on), every sample
// of the machine reaches the speaker once, and none is dropped or repeated. The window
// shows the frame whose retrace matches the sample being heard (heard_sample()).
//
// A stall of the device (a suspended laptop) holds the machine, which goes on where it was;
// a stall of the machine's thread lets the ring run dry, which is heard as one gap, after
// which the machine catches up at once and the ring is back at its level. Neither leaves a
// lasting drift. With no sound device, the host's monotonic clock leads (HostClock).
//
// For the viewer's controls, both clocks (LiveClock) can:
//   - pause: the machine waits at its next retrace, the sound fades out over 5 ms and the
//     device plays silence, the picture stays; resuming goes on with the next sample;
//   - restart for a fresh machine (a seek): stop the old machine, call restart(), run the
//     new one with the same clock. The old machine's sound goes on for 5 ms from where it
//     was heard, fading out (the rest it left is dropped), and the new machine's sound
//     starts from whatever sample it first hands over, faded in: no click, no burst;
//   - (SoundClock) set the host's volume and mute, gliding over 5 ms. The kit's own master
//     volume is the show's, and is already in the samples.
// Threads: push() and pace() on the machine's thread, pull() on the device's, everything
// else on the window's.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace zox::live {

class AudioRing {
public:
    // Frames of a fade (pause, resume, restart, volume): 5 ms.
    static constexpr int kFadeFrames = kSampleRate / 200;

    // Room for `capacity_frames` stereo frames; the machine is held while more than
    // `target_frames` wait.
    AudioRing(int capacity_frames, int target_frames);

    // Machine's thread: `count` stereo frames, interleaved L, R, the first of them the
    // machine's sample number `first` (sample 0 at power-on). Samples that do not continue
    // what was pushed before start a new timeline, and what still waited is dropped. Frames
    // beyond the capacity are refused (counted in dropped()); a paced machine never gets there.
    void push(int64_t first, const int16_t* samples, int count);
    // Machine's thread: returns once no more than target() frames wait beyond what the
    // device has played since it last took samples (as far as the host's clock tells, at
    // most what it took then), or the machine's power-off was requested, or the ring was
    // closed. So the machine hands over each period about when it is needed, and the
    // device finds at least one buffer waiting whenever it calls. Before the device's first
    // call, and while paused, a whole device buffer more may wait.
    void wait_for_room(const Machine& machine);
    // Any thread: a wait_for_room() looks at its conditions again.
    void wake();

    // Device's thread: fills `count` stereo frames. Samples are taken in order and played
    // exactly (at full volume); where none waits, silence is played (a gap, counted) and
    // the next sample is played when it comes.
    void pull(int16_t* out, int count);

    // The device's buffer, in frames: what each pull() is expected to take.
    void set_device_frames(int frames);
    void set_paused(bool paused);
    void set_gain(float gain);  // 0 silent, 1 the samples exactly
    void restart();
    // The machine has ended: the silence after its last sample is no gap.
    void finish();
    // From now on wait_for_room() returns at once.
    void close();
    // A device takes the samples again (opened after close()): wait_for_room() holds again.
    void reopen();

    int fill() const;                // frames waiting
    int target() const;
    void set_target(int target_frames);
    bool paused() const;
    bool finished_and_empty() const;
    int64_t next_sample() const;     // the machine's sample number the device takes next; -1 before any
    // The machine's sample number at the speaker now, for a device that plays a sample
    // `latency_frames` after it took it; -1 before any.
    int64_t heard_sample(int latency_frames) const;
    int64_t gaps() const;            // times the device found the ring empty while the show played
    int64_t gap_frames() const;      // frames of silence those gaps lasted
    int64_t dropped() const;         // frames refused by a full ring

private:
    int fill_locked() const { return static_cast<int>(written_ - read_); }
    int64_t played_since_pull_locked(int64_t now_ns) const;
    int64_t next_locked() const { return started_ ? end_sample_ - fill_locked() : -1; }
    float gain_target_locked() const { return paused_ ? 0.0f : gain_; }

    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::vector<int16_t> ring_;  // capacity * 2
    int capacity_;
    int target_;
    int64_t written_ = 0, read_ = 0;  // frames, counted since construction
    bool started_ = false;            // something was pushed since the start or the last restart
    int64_t end_sample_ = 0;          // the machine's sample number after the newest pushed
    bool paused_ = false, finished_ = false, closed_ = false;
    bool in_gap_ = false;
    float gain_ = 1.0f;       // what the host's volume asks for
    float level_ = 1.0f;      // the gain applied now, gliding towards gain_ (or 0 while paused)
    int tail_ = 0;            // frames still to play of the fade-out after a restart
    float tail_level_ = 0.0f;  // the level that fade-out starts at
    int16_t tail_buf_[2 * kFadeFrames] = {};  // what it fades out
    int16_t last_[2] = {0, 0};  // the last frame played
    int64_t gaps_ = 0, gap_frames_ = 0, dropped_ = 0;
    int device_frames_ = 1024;
    int64_t last_pull_ns_ = -1;  // steady clock; -1 before the first pull
    int last_pull_frames_ = 0;
};

// The clock that leads a live machine, as the window sees it.
class LiveClock : public Pacer {
public:
    // The machine waits at its next retrace and the sound goes quiet; false goes on.
    virtual void set_paused(bool paused) = 0;
    virtual bool paused() const = 0;
    // Before a fresh machine runs with this clock (a seek): the old machine has stopped.
    virtual void restart() = 0;
    // The machine has ended (the show is over).
    virtual void finish() = 0;
    // The machine's sample number reaching the listener now, for the window to show the
    // frame scanned at that time; -1 when the newest frame is always the one to show.
    virtual int64_t heard_sample() const = 0;
};

// Silent play: the machine sleeps whenever emulated time runs ahead of the host's monotonic
// clock. After a pause or a restart it goes on from where it is, without catching up.
class HostClock : public LiveClock {
public:
    void pace(const Machine& machine) override;
    void wake() override;
    void set_paused(bool paused) override;
    bool paused() const override;
    void restart() override;
    void finish() override {}
    int64_t heard_sample() const override { return -1; }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool paused_ = false;
    bool based_ = false;
    std::chrono::steady_clock::time_point base_;  // host time of emulated time 0
    std::chrono::steady_clock::time_point paused_at_;
};

// The sound device (SDL2, 44,100 Hz, 16-bit stereo) and the ring that feeds it. Its clock
// leads the machine while it is open.
class SoundClock : public LiveClock {
public:
    SoundClock();
    ~SoundClock() override;
    SoundClock(const SoundClock&) = delete;
    SoundClock& operator=(const SoundClock&) = delete;

    // Opens the default device; false (with the reason in `error`) when there is none. Needs
    // SDL's audio subsystem to be initialised.
    bool open(std::string& error);
    bool is_open() const { return device_ != 0; }
    // Stops the sound at once and closes the device; the machine is no longer held.
    void close();
    // The device went away (SDL_AUDIODEVICEREMOVED): the host's clock leads from now on.
    void lose_device();

    void pace(const Machine& machine) override;
    void wake() override;
    void set_paused(bool paused) override;
    bool paused() const override { return ring_.paused(); }
    void restart() override;
    void finish() override { ring_.finish(); }
    int64_t heard_sample() const override;

    void set_volume(float volume);  // 0..1
    void set_muted(bool muted);
    // The show has ended and everything it left has been heard.
    bool done() const { return ring_.finished_and_empty(); }

    // Machine's thread: one period of sound.
    void push(int64_t first, const int16_t* samples, int count) { ring_.push(first, samples, count); }

    AudioRing& ring() { return ring_; }
    int device_frames() const { return device_frames_; }   // the device's buffer
    int latency_frames() const { return latency_frames_; } // estimated from callback to speaker

    // How many frames may wait in the ring beyond what the device has played since its last
    // call, for a device buffer of `device_frames`. A sample then reaches the speaker at most
    // this, one period and the device's buffer after its period is over: 57 ms for the 1024
    // frames asked for, which leaves the machine's thread 18 ms to spare at every call.
    static int ring_target_for(int device_frames) { return device_frames * 4 / 5; }

private:
    static void callback(void* self, uint8_t* stream, int len);

    AudioRing ring_;
    HostClock fallback_;
    uint32_t device_ = 0;
    std::atomic<bool> led_{false};  // the device's clock leads (open, not lost)
    float volume_ = 1.0f;
    bool muted_ = false;
    int device_frames_ = 0, latency_frames_ = 0;
};

}  // namespace zox::live
