// A module's song rendered ahead on a thread of its own and kept from its first tick, so
// that every run that plays the same module reads the same ticks without rendering them
// again. Rendering the song is a good part of a run's work: a replay (a seek, a clip, the
// scene table) that plays a song already rendered only copies it. The ticks come out exactly
// as KitPlayer::next_tick gives them, in the same order, for every reader.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kit_player.h"

namespace zox {

class KitAhead {
public:
    // Renders the song ahead of the furthest reader while less than `ahead_samples` stereo
    // samples wait (by default 80 s: a run of the whole show goes at the speed of the slower
    // of the two threads, not of the slower in every stretch of the show), and only while
    // somebody reads. Keeps every tick from the first while they hold no more than
    // `keep_samples` (by default 5 minutes, 53 MB); past that, ticks every reader has
    // passed are let go and no new reader is taken.
    explicit KitAhead(std::unique_ptr<KitPlayer> player, size_t ahead_samples = 80 * 44100,
                      size_t keep_samples = 300 * 44100);
    // However short the ticks, no more than this many wait ahead (80 s of the fastest tempo).
    static constexpr size_t kMaxTicks = 8192;
    // Every reader must be gone first.
    ~KitAhead();
    KitAhead(const KitAhead&) = delete;
    KitAhead& operator=(const KitAhead&) = delete;

    // The player's fixed facts (channels, format, opening speed and tempo); its ticks come
    // only through readers.
    const KitPlayer& player() const { return *player_; }

    // One run through the song from its first tick; each reader is used by one thread.
    class Reader {
    public:
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        // KitPlayer::next_tick: the same ticks in the same order; `chans` takes the player's
        // channels() records when given.
        bool next_tick(std::vector<int16_t>& pcm, KitTick& tick, mpChanInfo* chans);

    private:
        friend class KitAhead;
        explicit Reader(KitAhead& song) : song_(song) {}
        KitAhead& song_;
        int64_t next_ = 0;      // index of the next tick to read
        int64_t samples_ = 0;   // samples read so far
    };

    // A reader from the first tick; null once the first ticks are no longer kept.
    std::unique_ptr<Reader> read();

private:
    // A tick's sound and channel records lie in large blocks rather than in allocations of
    // their own: the kept song's memory is touched once, in few page faults (huge pages where
    // the system gives them).
    struct Rendered {
        KitTick tick;
        const int16_t* pcm = nullptr;  // 2 * tick.length values
        const mpChanInfo* chans = nullptr;  // the player's channels() records
    };
    struct Block {
        struct Free {
            void operator()(std::byte* p) const;
        };
        std::unique_ptr<std::byte[], Free> mem;
        size_t size = 0, used = 0;
        int64_t last_tick = -1;  // index of the last tick stored in it
    };
    std::byte* room_for(size_t bytes, int64_t tick);  // under mutex_
    bool render_one();           // renders the next tick and keeps it; false once the song is over
    bool wants_more(bool resuming) const;  // under mutex_
    void let_go_passed();        // under mutex_
    void run();

    std::unique_ptr<KitPlayer> player_;
    const size_t ahead_samples_, keep_samples_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<Rendered> ticks_;     // from tick first_ on
    std::deque<Block> blocks_;       // what ticks_ points into; nothing in them moves
    std::vector<mpChanInfo> chans_;  // the render thread's scratch
    int64_t first_ = 0;              // index of ticks_.front()
    int64_t end_samples_ = 0;        // samples of every tick rendered
    size_t kept_samples_ = 0;        // samples of the ticks in ticks_
    bool whole_ = true;              // ticks_ starts at the first tick
    int64_t furthest_ = 0, furthest_samples_ = 0;  // the furthest any reader has read
    std::vector<Reader*> readers_;
    bool resting_ = false;           // the render thread waits for room
    static constexpr int64_t kWakeTicks = 16;
    int64_t wake_at_ = INT64_MAX;    // the end a waiting reader is woken at
    bool over_ = false;              // the song cannot go on: nothing follows the last tick
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace zox
