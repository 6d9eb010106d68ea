#include "platform/kit_ahead.h"

#include <utility>

namespace zox {

KitAhead::KitAhead(KitPlayer& player, size_t depth)
    : player_(player), depth_(depth > 0 ? depth : 1), thread_([this] { run(); }) {}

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
            room_.wait(lock, [&] { return quit_ || queue_.size() < depth_; });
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
            if (played) queue_.push_back(std::move(r));
            else over_ = true;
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

}  // namespace zox
