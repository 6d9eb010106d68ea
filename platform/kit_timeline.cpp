// The kit's tick timeline (kit_timeline.h): ticks taken from the song's reader, the forward
// path and the virtual positions past it, the history kept and the sound waiting.
#include "platform/kit_timeline.h"

#include <algorithm>

namespace zox {

namespace {

// Saturates before narrowing: 70000 gives 65535, where a bare cast would wrap to 4464.
uint16_t clamp16(int v) { return static_cast<uint16_t>(std::clamp(v, 0, 65535)); }

}  // namespace

int64_t time_of_sample(int64_t s) {
    if (s <= 0) return 0;
    const int64_t q = s / kSampleRate;
    const int64_t num = (s % kSampleRate) * 1'000'000'000 - 500'000'000;
    // Rounds up to the first nanosecond that sample_at() rounds to s. A whole second gives a
    // negative num, where truncation towards zero is already rounding up: s = 44100 gives
    // 1,000,000,000 - 11,337 = 999,988,663 ns.
    int64_t t = q * 1'000'000'000 + (num >= 0 ? (num + kSampleRate - 1) / kSampleRate : -((-num) / kSampleRate));
    while (sample_at(t - 1) >= s) --t;
    while (sample_at(t) < s) ++t;
    return t;
}

mpChanInfo idle_channel() {
    mpChanInfo c{};
    c.commandname = "";
    return c;
}

// Leaves song_start_, gen_end_ and pcm_first_ as they are; start() sets all three to the song's
// first sample right after.
void KitTimeline::clear() {
    reader_ = nullptr;
    ticks_.clear();
    tick_chans_.clear();
    ticks_dropped_ = 0;
    cache_index_ = -1;
    pcm_.clear();
    pcm_off_ = 0;
    song_over_ = false;
    have_prev_ = false;
    max_pos_ = -1;
    loops_ = 0;
    prev_speed_ = kDefaultSpeed;
    prev_bpm_ = kDefaultBpm;
    prev_length_ = 0;
    prev_tick_ = {};
    virtual_ = false;
    channels_ = 0;
}

void KitTimeline::start(const KitPlayer& player, KitAhead::Reader* reader, int64_t first) {
    clear();
    reader_ = reader;
    channels_ = player.channels();
    // next_tick() fills this through a bare pointer, and each tick appends all of it to
    // tick_chans_, so its size must stay channels_ for channel() to index correctly.
    tick_scratch_.assign(static_cast<size_t>(channels_), idle_channel());
    prev_speed_ = player.initial_speed() > 0 ? player.initial_speed() : kDefaultSpeed;
    prev_bpm_ = player.initial_tempo() > 0 ? player.initial_tempo() : kDefaultBpm;
    song_start_ = first;
    gen_end_ = first;
    pcm_first_ = first;
}

void KitTimeline::generate_tick() {
    KitTimelineTick t;
    t.start = gen_end_;
    KitTick kt;
    // Once song_over_ is set, the reader is not asked again.
    const bool played = !song_over_ && reader_->next_tick(pcm_, kt, tick_scratch_.data());
    int real_pos = 0, real_row = 0;
    if (played) {
        t.length = kt.length;
        t.set_frame = kt.row_start ? 1 : 0;
        t.speed = kt.speed;
        t.bpm = kt.tempo;
        t.pattern = kt.pattern;
        t.loop_cnt = static_cast<uint16_t>(loops_);
        real_pos = kt.order;
        real_row = kt.row;
        tick_chans_.insert(tick_chans_.end(), tick_scratch_.begin(), tick_scratch_.end());
    } else {
        // The player has stopped: time goes on in silence, one tick at the last tempo.
        song_over_ = true;
        const int bpm = std::max(prev_bpm_, 1);
        t = prev_tick_;
        t.start = gen_end_;
        // A song that never played a tick has no length to repeat, so the opening tempo gives one.
        t.length = prev_length_ > 0 ? prev_length_ : static_cast<int32_t>(kTickSamplesTimesBpm / bpm);
        t.speed = clamp16(prev_speed_);
        t.bpm = clamp16(bpm);
        pcm_.insert(pcm_.end(), 2 * static_cast<size_t>(t.length), int16_t{0});
        for (int c = 0; c < channels_; ++c) tick_chans_.push_back(idle_channel());
    }
    // The turning tick itself already reports the raised loop count.
    if (played && kt.turned) {
        loops_ = std::min(loops_ + 1, 65535);
        t.loop_cnt = static_cast<uint16_t>(loops_);
    }

    if (!virtual_) {
        const bool turned = song_over_ || (played && kt.turned) || (have_prev_ && real_pos < max_pos_);
        if (turned) {
            virtual_ = true;
            virt_start_ = t.start;
            virt_base_ = max_pos_ + 1;
            // prev_speed_ and prev_bpm_ still describe the tick before the turn, as they are
            // updated only further down.
            virt_speed_ = std::max(prev_speed_, 1);
            virt_bpm_ = std::max(prev_bpm_, 1);
        } else {
            max_pos_ = std::max(max_pos_, real_pos);
            t.pos = clamp16(real_pos);
            t.row = clamp16(real_row);
        }
    }
    if (virtual_) {
        // Counted from the turn rather than summed per tick, so rounding does not build up. With
        // virt_base_ 12, 130 rows on gives position 14, row 2.
        const int64_t rows = (t.start - virt_start_) * virt_bpm_ / (virt_speed_ * kTickSamplesTimesBpm);
        const int64_t pos = virt_base_ + rows / 64;
        t.pos = static_cast<uint16_t>(std::min<int64_t>(pos, 65535));
        // With the position stuck at 65535, row 63 keeps the row from going back.
        t.row = pos > 65535 ? 63 : static_cast<uint16_t>(rows % 64);
    }
    if (played) {
        have_prev_ = true;
        prev_speed_ = kt.speed;
        prev_bpm_ = kt.tempo;
        prev_length_ = t.length;
    }
    prev_tick_ = t;
    ticks_.push_back(t);
    // Lengths must be positive, or the loop in take_ticks() would not end.
    gen_end_ += t.length;
}

void KitTimeline::prune() {
    // Keep a second of history behind the present for late questions about the song.
    const int64_t keep_from = sample_at(current_machine().now_ns()) - kSampleRate;
    // One tick always stays, so find_tick() has something to return.
    while (ticks_.size() > 1 && ticks_.front().start + ticks_.front().length <= keep_from) {
        ticks_.pop_front();
        // Channel records leave with their tick, or channel() would read another tick's.
        for (int c = 0; c < channels_; ++c) tick_chans_.pop_front();
        ++ticks_dropped_;
    }
}

void KitTimeline::take_ticks(int64_t last) {
    while (gen_end_ <= last) generate_tick();
    prune();
}

const KitTimelineTick& KitTimeline::find_tick(int64_t sample, size_t* index) {
    // Finds the first tick starting after the sample, then steps back: with starts 0, 882 and
    // 1764, sample 900 gives the tick at 882.
    auto it = std::upper_bound(ticks_.begin(), ticks_.end(), sample,
                               [](int64_t s, const KitTimelineTick& t) { return s < t.start; });
    if (it != ticks_.begin()) --it;  // older than the history kept: the oldest tick left
    const size_t i = static_cast<size_t>(it - ticks_.begin());
    // Stored as a place in the song, so it stays right when prune() shifts the deque.
    cache_index_ = ticks_dropped_ + static_cast<int64_t>(i);
    *index = i;
    return *it;
}

void KitTimeline::let_go_before(int64_t end) {
    if (end <= pcm_first_) return;
    // Sound not yet rendered cannot be let go, so pcm_first_ never passes gen_end_.
    const int64_t upto = std::min(end, gen_end_);
    pcm_off_ += 2 * static_cast<size_t>(upto - pcm_first_);
    pcm_first_ = upto;
    // Erasing moves all remaining sound, so it waits until over 65,536 stereo samples are spent.
    // It also invalidates pointers from sound_from().
    if (pcm_off_ > (size_t{1} << 17)) {
        pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<std::ptrdiff_t>(pcm_off_));
        pcm_off_ = 0;
    }
}

}  // namespace zox
