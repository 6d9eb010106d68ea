// The module player rendering ahead on a thread of its own. Rendering the song is a good
// part of the machine's work, and most of it can be done while the program runs: the ticks
// come out exactly as KitPlayer::next_tick gives them, in the same order, only sooner.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kit_player.h"

namespace zox {

class KitAhead {
public:
    // Renders `player`'s ticks ahead of what has been taken, while less than `ahead_samples`
    // stereo samples wait (by default 80 s: a replay of a whole show goes at the speed of the
    // slower of the two threads, not of the slower in every stretch of the show). The player
    // is not owned, and is only touched by the render thread until this object is gone.
    explicit KitAhead(KitPlayer& player, size_t ahead_samples = 80 * 44100);
    // However short the ticks, no more than this many wait (80 s of the fastest tempo).
    static constexpr size_t kMaxTicks = 8192;
    ~KitAhead();
    KitAhead(const KitAhead&) = delete;
    KitAhead& operator=(const KitAhead&) = delete;

    // KitPlayer::next_tick, the same ticks in the same order; `chans` takes the player's
    // channels() records when given.
    bool next_tick(std::vector<int16_t>& pcm, KitTick& tick, mpChanInfo* chans);

private:
    struct Rendered {
        KitTick tick;
        std::vector<int16_t> pcm;
        std::vector<mpChanInfo> chans;
    };
    void run();

    KitPlayer& player_;
    const size_t ahead_samples_;
    size_t queued_samples_ = 0;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<Rendered> queue_;
    std::vector<Rendered> spare_;  // taken ticks, their buffers kept for reuse
    bool over_ = false;            // the song cannot go on: nothing follows the queue
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace zox
