#include "frontends/live/audio.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zox::live {

namespace {

int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// ---- AudioRing ---------------------------------------------------------------------------

AudioRing::AudioRing(int capacity_frames, int target_frames)
    : ring_(static_cast<size_t>(std::max(capacity_frames, 1)) * 2),
      capacity_(std::max(capacity_frames, 1)),
      target_(std::clamp(target_frames, 0, std::max(capacity_frames, 1))) {}

void AudioRing::push(int64_t first, const int16_t* samples, int count) {
    if (count <= 0) return;
    {
        std::lock_guard lock(mutex_);
        if (!started_ || first != end_sample_) {
            read_ = written_;
            started_ = true;
            end_sample_ = first;
            in_gap_ = false;
        }
        const int n = std::min(count, capacity_ - fill_locked());
        dropped_ += count - n;
        for (int i = 0; i < n; ++i) {
            const size_t at = static_cast<size_t>((written_ + i) % capacity_) * 2;
            ring_[at] = samples[2 * i];
            ring_[at + 1] = samples[2 * i + 1];
        }
        written_ += n;
        end_sample_ += n;
    }
}

int64_t AudioRing::played_since_pull_locked(int64_t now_ns) const {
    // Before the device's first call and while paused, a whole call's worth is as good as
    // played: the ring holds that much more, ready for the call that follows.
    if (last_pull_ns_ < 0 || paused_) return device_frames_;
    const int64_t played = (now_ns - last_pull_ns_) * kSampleRate / 1'000'000'000;
    return std::clamp<int64_t>(played, 0, last_pull_frames_);
}

void AudioRing::wait_for_room(const Machine& machine) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (closed_ || machine.power_off_requested()) return;
        const int64_t now = steady_ns();
        const int64_t ahead = fill_locked() - played_since_pull_locked(now);
        if (ahead <= target_) return;
        if (last_pull_ns_ < 0 || paused_ || ahead - (last_pull_frames_ - played_since_pull_locked(now)) > target_) {
            // Only the device's next call (or a change of state) can make room.
            room_.wait(lock);
        } else {
            const int64_t due = last_pull_ns_ + (ahead - target_ + played_since_pull_locked(now)) * 1'000'000'000 / kSampleRate;
            room_.wait_for(lock, std::chrono::nanoseconds(std::max<int64_t>(due - now, 0)));
        }
    }
}

void AudioRing::wake() {
    { std::lock_guard lock(mutex_); }
    room_.notify_all();
}

void AudioRing::pull(int16_t* out, int count) {
    std::lock_guard lock(mutex_);
    const float want = gain_target_locked();
    constexpr float step = 1.0f / kFadeFrames;
    int i = 0;
    while (i < count) {
        if (tail_ > 0) {  // what the last machine left, fading out
            const int k = kFadeFrames - tail_;
            const float g = tail_level_ * static_cast<float>(tail_) / (kFadeFrames + 1);
            out[2 * i] = static_cast<int16_t>(tail_buf_[2 * k] * g);
            out[2 * i + 1] = static_cast<int16_t>(tail_buf_[2 * k + 1] * g);
            if (--tail_ == 0) last_[0] = last_[1] = 0;
            ++i;
            continue;
        }
        if (paused_ && level_ <= 0.0f) break;  // paused: the samples stay where they are
        const int avail = fill_locked();
        if (avail == 0) {
            if (started_ && !finished_ && !paused_) {
                if (!in_gap_) ++gaps_;
                in_gap_ = true;
                gap_frames_ += count - i;
            }
            last_[0] = last_[1] = 0;
            break;
        }
        in_gap_ = false;
        if (want == 1.0f && level_ == 1.0f) {
            // The samples exactly, in runs up to the end of the ring's storage.
            const int64_t at = read_ % capacity_;
            const int n = static_cast<int>(std::min<int64_t>({avail, count - i, capacity_ - at}));
            std::memcpy(out + 2 * i, ring_.data() + 2 * at, static_cast<size_t>(n) * 4);
            read_ += n;
            i += n;
            last_[0] = out[2 * i - 2];
            last_[1] = out[2 * i - 1];
            continue;
        }
        // A fade or a volume below full: one frame at a time, the level gliding.
        if (std::abs(want - level_) <= step * 1.001f)  // (a glide of exactly kFadeFrames steps)
            level_ = want;
        else
            level_ += want > level_ ? step : -step;
        const size_t at = static_cast<size_t>(read_ % capacity_) * 2;
        out[2 * i] = last_[0] = static_cast<int16_t>(ring_[at] * level_);
        out[2 * i + 1] = last_[1] = static_cast<int16_t>(ring_[at + 1] * level_);
        ++read_;
        ++i;
    }
    if (i < count) std::memset(out + 2 * i, 0, static_cast<size_t>(count - i) * 4);
    last_pull_ns_ = steady_ns();
    last_pull_frames_ = count;
    room_.notify_all();
}

void AudioRing::set_device_frames(int frames) {
    {
        std::lock_guard lock(mutex_);
        device_frames_ = std::max(frames, 1);
    }
    room_.notify_all();
}

int64_t AudioRing::heard_sample(int latency_frames) const {
    std::lock_guard lock(mutex_);
    const int64_t next = next_locked();
    if (next < 0) return -1;
    const int64_t played = (last_pull_ns_ < 0 || paused_) ? 0 : played_since_pull_locked(steady_ns());
    return next - latency_frames + played;
}

void AudioRing::set_paused(bool paused) {
    {
        std::lock_guard lock(mutex_);
        paused_ = paused;
        in_gap_ = false;
    }
    room_.notify_all();
}

void AudioRing::set_gain(float gain) {
    std::lock_guard lock(mutex_);
    gain_ = std::clamp(gain, 0.0f, 1.0f);
    if (read_ == 0 && tail_ == 0) level_ = gain_target_locked();  // nothing played yet: no glide
}

void AudioRing::restart() {
    {
        std::lock_guard lock(mutex_);
        // What the old machine left fades out: the samples that were to be heard next, so
        // the sound goes on from where it was and dies away; where none waits, the last
        // one played, held. (Paused, it has faded out already.)
        const int waiting = std::min(fill_locked(), kFadeFrames);
        tail_ = 0;
        if (level_ > 0.0f && (waiting > 0 || last_[0] != 0 || last_[1] != 0)) {
            for (int k = 0; k < kFadeFrames; ++k) {
                const size_t to = static_cast<size_t>(k) * 2;
                if (k < waiting) {
                    const size_t at = static_cast<size_t>((read_ + k) % capacity_) * 2;
                    tail_buf_[to] = ring_[at];
                    tail_buf_[to + 1] = ring_[at + 1];
                } else {
                    tail_buf_[to] = k > 0 ? tail_buf_[to - 2] : last_[0];
                    tail_buf_[to + 1] = k > 0 ? tail_buf_[to - 1] : last_[1];
                }
            }
            tail_ = kFadeFrames;
            tail_level_ = waiting > 0 ? level_ : 1.0f;  // (last_ was played at its level)
        }
        read_ = written_;
        started_ = false;
        finished_ = false;
        in_gap_ = false;
        level_ = 0.0f;  // the new sound fades in
    }
    room_.notify_all();
}

void AudioRing::finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
}

void AudioRing::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    room_.notify_all();
}

void AudioRing::reopen() {
    std::lock_guard lock(mutex_);
    closed_ = false;
}

int AudioRing::fill() const {
    std::lock_guard lock(mutex_);
    return fill_locked();
}

int AudioRing::target() const {
    std::lock_guard lock(mutex_);
    return target_;
}

void AudioRing::set_target(int target_frames) {
    {
        std::lock_guard lock(mutex_);
        target_ = std::clamp(target_frames, 0, capacity_);
    }
    room_.notify_all();
}

bool AudioRing::paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

bool AudioRing::finished_and_empty() const {
    std::lock_guard lock(mutex_);
    return finished_ && fill_locked() == 0 && tail_ == 0;
}

int64_t AudioRing::next_sample() const {
    std::lock_guard lock(mutex_);
    return next_locked();
}

int64_t AudioRing::gaps() const {
    std::lock_guard lock(mutex_);
    return gaps_;
}

int64_t AudioRing::gap_frames() const {
    std::lock_guard lock(mutex_);
    return gap_frames_;
}

int64_t AudioRing::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

// ---- HostClock ---------------------------------------------------------------------------

void HostClock::pace(const Machine& machine) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !paused_ || machine.power_off_requested(); });
        if (machine.power_off_requested()) return;
        const auto now = std::chrono::steady_clock::now();
        const std::chrono::nanoseconds emulated(machine.now_ns());
        if (!based_) {
            base_ = now - emulated;
            based_ = true;
            return;
        }
        const auto due = base_ + emulated;
        if (due <= now) return;
        if (!changed_.wait_until(lock, due, [&] { return paused_ || machine.power_off_requested(); })) return;
    }
}

void HostClock::wake() {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

void HostClock::set_paused(bool paused) {
    {
        std::lock_guard lock(mutex_);
        if (paused == paused_) return;
        const auto now = std::chrono::steady_clock::now();
        if (paused)
            paused_at_ = now;
        else
            base_ += now - paused_at_;  // the time spent paused is not caught up
        paused_ = paused;
    }
    changed_.notify_all();
}

bool HostClock::paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

void HostClock::restart() {
    {
        std::lock_guard lock(mutex_);
        based_ = false;
    }
    changed_.notify_all();
}

// ---- SoundClock --------------------------------------------------------------------------

namespace {

// The device's buffer. PulseAudio, through SDL, holds about one such buffer and needs
// 1024 frames (23 ms) to play on without gaps of its own on a busy machine; 512 does not.
constexpr int kDeviceFrames = 1024;

}  // namespace

SoundClock::SoundClock() : ring_(kSampleRate, 0) {}

SoundClock::~SoundClock() { close(); }

bool SoundClock::open(std::string& error) {
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = &SoundClock::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // Opened paused: the ring's target is set from the real buffer size before it plays.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        error = SDL_GetError();
        return false;
    }
    device_ = device;
    device_frames_ = have.samples;
    // What the device holds between taking a sample and playing it: the buffer it just
    // took, and with ALSA itself one more.
    const char* driver = SDL_GetCurrentAudioDriver();
    latency_frames_ = (driver && std::strcmp(driver, "alsa") == 0 ? 2 : 1) * have.samples;
    ring_.reopen();
    ring_.set_device_frames(have.samples);
    ring_.set_target(ring_target_for(have.samples));
    led_.store(true);
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SoundClock::close() {
    led_.store(false);
    if (device_) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    ring_.close();
}

void SoundClock::lose_device() {
    led_.store(false);
    ring_.close();
}

void SoundClock::callback(void* self, uint8_t* stream, int len) {
    auto* clock = static_cast<SoundClock*>(self);
    clock->ring_.pull(reinterpret_cast<int16_t*>(stream), len / 4);
}

void SoundClock::pace(const Machine& machine) {
    if (led_.load())
        ring_.wait_for_room(machine);
    else
        fallback_.pace(machine);
}

void SoundClock::wake() {
    ring_.wake();
    fallback_.wake();
}

void SoundClock::set_paused(bool paused) {
    ring_.set_paused(paused);
    fallback_.set_paused(paused);
}

void SoundClock::restart() {
    ring_.restart();
    fallback_.restart();
}

int64_t SoundClock::heard_sample() const {
    if (!led_.load()) return -1;
    return ring_.heard_sample(latency_frames_);
}

void SoundClock::set_volume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    ring_.set_gain(muted_ ? 0.0f : volume_);
}

void SoundClock::set_muted(bool muted) {
    muted_ = muted;
    ring_.set_gain(muted_ ? 0.0f : volume_);
}

}  // namespace zox::live
