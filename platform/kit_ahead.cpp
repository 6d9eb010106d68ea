#include "platform/kit_ahead.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platform/host.h"


namespace zox {

// A browser page without threads renders each tick when a reader first asks for it.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kRenderThread = false;
#else
constexpr bool kRenderThread = true;
#endif

// Blocks of 2 MB, the size of a huge page.
constexpr size_t kBlockBytes = size_t{2} << 20;

void KitAhead::Block::Free::operator()(std::byte* p) const { host::free_aligned(p); }

std::byte* KitAhead::room_for(size_t bytes, int64_t tick) {
    bytes = (bytes + 15) & ~size_t{15};
    if (blocks_.empty() || blocks_.back().size - blocks_.back().used < bytes) {
        Block b;
        b.size = std::max(kBlockBytes, (bytes + kBlockBytes - 1) / kBlockBytes * kBlockBytes);
        b.mem.reset(static_cast<std::byte*>(host::alloc_aligned(kBlockBytes, b.size)));
        if (!b.mem) throw std::bad_alloc();
        host::advise_huge_pages(b.mem.get(), b.size);
        blocks_.push_back(std::move(b));
    }
    Block& b = blocks_.back();
    std::byte* p = b.mem.get() + b.used;
    b.used += bytes;
    b.last_tick = tick;
    return p;
}

KitAhead::KitAhead(std::unique_ptr<KitPlayer> player, size_t ahead_samples, size_t keep_samples)
    : player_(std::move(player)), ahead_samples_(ahead_samples), keep_samples_(keep_samples) {
    if constexpr (kRenderThread) thread_ = std::thread([this] { run(); });
}

KitAhead::~KitAhead() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    room_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::unique_ptr<KitAhead::Reader> KitAhead::read() {
    std::lock_guard lock(mutex_);
    if (!whole_) return nullptr;
    std::unique_ptr<Reader> r(new Reader(*this));
    readers_.push_back(r.get());
    if (resting_ && wants_more(true)) room_.notify_one();
    return r;
}

KitAhead::Reader::~Reader() {
    std::lock_guard lock(song_.mutex_);
    auto& readers = song_.readers_;
    readers.erase(std::find(readers.begin(), readers.end(), this));
    if (!song_.whole_) song_.let_go_passed();
}

// Rendering goes on while a reader waits at the end, or while the furthest reader has less
// than the lead ahead of it. Once it has rested for want of room it starts again only when
// an eighth of the lead has been read, so that it does not wake for every tick taken.
bool KitAhead::wants_more(bool resuming) const {
    if (over_ || readers_.empty()) return false;
    const int64_t end = first_ + static_cast<int64_t>(ticks_.size());
    if (end <= furthest_) return true;
    const size_t lead_samples = static_cast<size_t>(end_samples_ - furthest_samples_);
    const size_t lead_ticks = static_cast<size_t>(end - furthest_);
    if (resuming) return lead_samples < ahead_samples_ - ahead_samples_ / 8 && lead_ticks < kMaxTicks - kMaxTicks / 8;
    return lead_samples < ahead_samples_ && lead_ticks < kMaxTicks;
}

// Once the first ticks are no longer all kept, nobody new can read from the start: what every
// reader has passed goes.
void KitAhead::let_go_passed() {
    int64_t upto = furthest_;
    for (const Reader* r : readers_) upto = std::min(upto, r->next_);
    while (first_ < upto && !ticks_.empty()) {
        kept_samples_ -= static_cast<size_t>(ticks_.front().tick.length);
        ticks_.pop_front();
        ++first_;
    }
    while (blocks_.size() > 1 && blocks_.front().last_tick < first_) blocks_.pop_front();
}

bool KitAhead::render_one() {
    Rendered r;
    bool wake = false;
    chans_.resize(static_cast<size_t>(player_->channels()));
    // The sound goes straight where it is kept: room taken under the lock, filled outside it
    // (no reader sees it before the tick is in ticks_, and the last block is never let go).
    std::byte* chans_at = nullptr;
    auto room = [&](size_t frames) {
        const size_t at_chans = (frames * 2 * sizeof(int16_t) + 15) & ~size_t{15};
        std::lock_guard lock(mutex_);
        std::byte* p = room_for(at_chans + chans_.size() * sizeof(mpChanInfo), first_ + static_cast<int64_t>(ticks_.size()));
        chans_at = p + at_chans;
        r.pcm = reinterpret_cast<const int16_t*>(p);
        return reinterpret_cast<int16_t*>(p);
    };
    const bool played = player_->next_tick(room, r.tick, chans_.data());
    {
        std::lock_guard lock(mutex_);
        if (played) {
            if (!chans_.empty()) std::memcpy(chans_at, chans_.data(), chans_.size() * sizeof(mpChanInfo));
            r.chans = reinterpret_cast<const mpChanInfo*>(chans_at);
            end_samples_ += r.tick.length;
            kept_samples_ += static_cast<size_t>(r.tick.length);
            ticks_.push_back(r);
            if (kept_samples_ > keep_samples_) {
                whole_ = false;
                let_go_passed();
            }
        } else {
            over_ = true;
        }
        // A reader waiting at the end is woken once a few ticks have come, not for every one:
        // when the song is what everybody waits for, the render thread spends its time
        // rendering, not waking readers.
        if (!played || first_ + static_cast<int64_t>(ticks_.size()) >= wake_at_) {
            wake_at_ = INT64_MAX;
            wake = true;
        }
    }
    if (wake) ready_.notify_all();
    return played;
}

void KitAhead::run() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (!quit_ && !wants_more(false)) {
                // Nothing more for now: whoever waits has all there is.
                if (wake_at_ != INT64_MAX) {
                    wake_at_ = INT64_MAX;
                    ready_.notify_all();
                }
                resting_ = true;
                room_.wait(lock, [&] { return quit_ || wants_more(true); });
                resting_ = false;
            }
            if (quit_) return;
        }
        if (!render_one()) return;
    }
}

bool KitAhead::Reader::next_tick(std::vector<int16_t>& pcm, KitTick& tick, mpChanInfo* chans) {
    KitAhead& s = song_;
    std::unique_lock lock(s.mutex_);
    auto end = [&] { return s.first_ + static_cast<int64_t>(s.ticks_.size()); };
    if constexpr (kRenderThread) {
        while (next_ >= end() && !s.over_) {
            s.wake_at_ = std::min(s.wake_at_, next_ + kWakeTicks);
            s.ready_.wait(lock);
        }
    } else {
        while (next_ >= end() && !s.over_) {
            lock.unlock();
            s.render_one();
            lock.lock();
        }
    }
    if (next_ >= end()) return false;
    // The tick's sound stays where it is while this reader has not passed it; copy it unlocked.
    const Rendered r = s.ticks_[static_cast<size_t>(next_ - s.first_)];
    lock.unlock();
    pcm.insert(pcm.end(), r.pcm, r.pcm + 2 * static_cast<size_t>(r.tick.length));
    tick = r.tick;
    if (chans) std::copy(r.chans, r.chans + s.player_->channels(), chans);
    lock.lock();
    ++next_;
    samples_ += tick.length;
    if (next_ > s.furthest_) {
        s.furthest_ = next_;
        s.furthest_samples_ = samples_;
        if (s.resting_ && s.wants_more(true)) s.room_.notify_one();
    }
    if (!s.whole_) s.let_go_passed();
    return true;
}

}  // namespace zox
