// The live program's sound: the machine's samples wait in a ring until the sound
// device's callback takes them.
//
// Keeping what you hear in step with the song: the machine hands over each retrace
// period's sound `lead` periods early, and the device holds about `device_latency`
// samples of its own before they are heard. With the ring holding, on average,
// (lead + 1/2) periods minus the device's latency, a sample is heard at the moment the
// machine's clock reaches it. The ring watches its smoothed fill level: when it runs
// more than half a period over that target (the machine caught up after a stall, or the
// two clocks drifted apart), it drops the excess; when it runs more than half a period
// under, it plays silence until it is back. So sound and song stay within half a 70 Hz
// frame of each other plus what the device's latency estimate misses.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace zox::live {

class AudioRing {
public:
    // `target` is the fill level, in stereo sample frames, that keeps sound and song in step.
    AudioRing(int capacity_frames, int target_frames);

    // From the machine's thread: `count` stereo frames, interleaved L, R. When the ring is
    // full the oldest samples give way.
    void push(const int16_t* samples, int count);
    // From the device's callback: fills `count` stereo frames, silence where there is none.
    void pull(int16_t* out, int count);

    int fill() const;
    int target() const { return target_; }
    void set_target(int target_frames);
    int64_t dropped() const;    // frames left out to catch up
    int64_t inserted() const;   // frames of silence played to wait

    // The lead (in retrace periods) and the ring's target for a device that holds
    // `device_latency` stereo frames.
    static int lead_for(int device_latency_frames);
    static int target_for(int lead, int device_latency_frames);

private:
    int fill_locked() const { return static_cast<int>(written_ - read_); }

    mutable std::mutex mutex_;
    std::vector<int16_t> ring_;  // capacity * 2
    int capacity_;
    int target_;
    int64_t written_ = 0, read_ = 0;  // in frames
    double average_ = -1;             // smoothed fill after each pull
    int64_t dropped_ = 0, inserted_ = 0;
    int waiting_ = 0;                 // frames of silence still to play before reading again
};

}  // namespace zox::live
