#include "platform/kit_ahead.h"

#include <utility>

namespace zox {

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)

// A browser page has no threads here: each tick is rendered when it is taken.
KitAhead::KitAhead(KitPlayer& player, size_t ahead_samples) : player_(player), ahead_samples_(ahead_samples) {}

KitAhead::~KitAhead() = default;

bool KitAhead::next_tick(std::vector<int16_t>& pcm, KitTick& tick, mpChanInfo* chans) {
    return player_.next_tick(pcm, tick, chans);
}

#else

KitAhead::KitAhead(KitPlayer& player, size_t ahead_samples)
    : player_(player), ahead_samples_(ahead_samples), thread_([this] { run(); }) {}

KitAhead::~KitAhead() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    room_.notify_all();
    thread_.join();
}

void KitAhead::run() {
    const size_t channels = static_cast<size_t>(player_.channels());
    for (;;) {
        Rendered r;
        {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [&] {
                return quit_ || queue_.empty() || (queued_samples_ < ahead_samples_ && queue_.size() < kMaxTicks);
            });
            if (quit_) return;
            if (!spare_.empty()) {
                r = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        r.pcm.clear();
        r.chans.resize(channels);
        const bool played = player_.next_tick(r.pcm, r.tick, r.chans.data());
        {
            std::lock_guard lock(mutex_);
            if (played) {
                queued_samples_ += r.pcm.size() / 2;
                queue_.push_back(std::move(r));
            } else {
                over_ = true;
            }
        }
        ready_.notify_one();
        if (!played) return;
    }
}

bool KitAhead::next_tick(std::vector<int16_t>& pcm, KitTick& tick, mpChanInfo* chans) {
    Rendered r;
    {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || over_; });
        if (queue_.empty()) return false;
        r = std::move(queue_.front());
        queue_.pop_front();
        queued_samples_ -= r.pcm.size() / 2;
    }
    room_.notify_one();
    pcm.insert(pcm.end(), r.pcm.begin(), r.pcm.end());
    tick = r.tick;
    if (chans)
        for (size_t c = 0; c < r.chans.size(); ++c) chans[c] = r.chans[c];
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(r));
    return true;
}

#endif

}  // namespace zox
