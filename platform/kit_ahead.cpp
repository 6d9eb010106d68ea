#include "platform/kit_ahead.h"

#include <algorithm>
#include <utility>

namespace zox {

// A browser page without threads renders each tick when a reader first asks for it.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kRenderThread = false;
#else
constexpr bool kRenderThread = true;
#endif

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
}

bool KitAhead::render_one() {
    Rendered r;
    r.chans.resize(static_cast<size_t>(player_->channels()));
    const bool played = player_->next_tick(r.pcm, r.tick, r.chans.data());
    {
        std::lock_guard lock(mutex_);
        if (played) {
            end_samples_ += r.tick.length;
            kept_samples_ += static_cast<size_t>(r.tick.length);
            ticks_.push_back(std::move(r));
            if (kept_samples_ > keep_samples_) {
                whole_ = false;
                let_go_passed();
            }
        } else {
            over_ = true;
        }
    }
    ready_.notify_all();
    return played;
}

void KitAhead::run() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (!quit_ && !wants_more(false)) {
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
        s.ready_.wait(lock, [&] { return next_ < end() || s.over_; });
    } else {
        while (next_ >= end() && !s.over_) {
            lock.unlock();
            s.render_one();
            lock.lock();
        }
    }
    if (next_ >= end()) return false;
    // The tick stays where it is while this reader has not passed it; copy it unlocked.
    const Rendered& r = s.ticks_[static_cast<size_t>(next_ - s.first_)];
    lock.unlock();
    pcm.insert(pcm.end(), r.pcm.begin(), r.pcm.end());
    tick = r.tick;
    if (chans) std::copy(r.chans.begin(), r.chans.end(), chans);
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
