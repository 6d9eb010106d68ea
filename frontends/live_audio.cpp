/*
 * Carries stereo sound from the thread that pushes it to the callback that pulls it, with one
 * mutex guarding the shared positions. Those positions only grow: their difference is the fill,
 * and their remainder by the capacity picks the slot. Once sound has come, a pull also compares
 * the smoothed level with the target, then skips stored frames or schedules silence for later
 * pulls.
 */
#include "frontends/live_audio.h"

#include <algorithm>
#include <cstring>

#include "platform/machine.h"

namespace zox::live {

AudioRing::AudioRing(int capacity_frames, int target_frames)
    : ring_(static_cast<size_t>(std::max(capacity_frames, 1)) * 2),
      capacity_(std::max(capacity_frames, 1)),
      target_(std::clamp(target_frames, 0, std::max(capacity_frames, 1))) {}

// Each extra period of lead raises the target by one period, so the loop ends. A latency of one
// period gives half a period at lead 1 and one and a half at lead 2, so 2 is returned.
int AudioRing::lead_for(int device_latency_frames) {
    // Enough lead that the ring keeps at least a period and a quarter in hand.
    int lead = 1;
    while (target_for(lead, device_latency_frames) < kSamplesPerFrame * 5 / 4) ++lead;
    return lead;
}

int AudioRing::target_for(int lead, int device_latency_frames) {
    return lead * kSamplesPerFrame + kSamplesPerFrame / 2 - device_latency_frames;
}

void AudioRing::set_target(int target_frames) {
    std::lock_guard lock(mutex_);
    target_ = std::clamp(target_frames, 0, capacity_);
}

void AudioRing::push(const int16_t* samples, int count) {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < count; ++i) {
        if (fill_locked() >= capacity_) {
            // The oldest frame sits in the slot about to be overwritten, so reading must move past
            // it first.
            ++read_;
            ++dropped_;
        }
        const size_t at = static_cast<size_t>(written_ % capacity_) * 2;
        ring_[at] = samples[2 * i];
        ring_[at + 1] = samples[2 * i + 1];
        ++written_;
    }
}

void AudioRing::pull(int16_t* out, int count) {
    std::lock_guard lock(mutex_);
    int done = 0;
    // Silence longer than this request stays in waiting_ for the next pull.
    const int quiet = std::min(waiting_, count);
    if (quiet > 0) {
        std::memset(out, 0, static_cast<size_t>(quiet) * 4);
        waiting_ -= quiet;
        inserted_ += quiet;
        done = quiet;
    }
    const int take = std::min(count - done, fill_locked());
    for (int i = 0; i < take; ++i) {
        const size_t at = static_cast<size_t>((read_ + i) % capacity_) * 2;
        out[2 * (done + i)] = ring_[at];
        out[2 * (done + i) + 1] = ring_[at + 1];
    }
    read_ += take;
    done += take;
    if (done < count) {
        std::memset(out + 2 * done, 0, static_cast<size_t>(count - done) * 4);
        inserted_ += count - done;
    }

    // Steer the smoothed fill back to the target when it strays by more than half a period.
    if (written_ == 0) return;  // nothing has come yet
    const int now = fill_locked() + waiting_;  // what a sample pushed now waits before it is heard
    // Negative means no measurement yet, so the first level is taken whole. Later, an average of
    // 800 and a level of 960 give 810.
    average_ = average_ < 0 ? now : average_ + (now - average_) / 16.0;
    const double band = kSamplesPerFrame / 2.0;
    if (average_ > target_ + band) {
        const int excess = static_cast<int>(average_) - target_;
        const int drop = std::min(excess, fill_locked());
        read_ += drop;
        dropped_ += drop;
        // Restarting from the real level keeps the old high average from causing a second drop.
        average_ = fill_locked() + waiting_;
    } else if (average_ < target_ - band) {
        waiting_ += target_ - static_cast<int>(average_);
        average_ = target_;
    }
}

// Silence still owed is not counted.
int AudioRing::fill() const {
    std::lock_guard lock(mutex_);
    return fill_locked();
}

int64_t AudioRing::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

int64_t AudioRing::inserted() const {
    std::lock_guard lock(mutex_);
    return inserted_;
}

}  // namespace zox::live
