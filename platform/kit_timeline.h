// The kit's tick timeline: the song of the module playing, taken tick by tick from its
// reader onto the machine's sample timeline, with the song state each tick reports. Used by
// the kit's functions (kit_api.cpp) and its sound slot (kit_sound.h).
//
// Each rendered tick is kept with its first sample on the machine's sample timeline (sample 0
// is power-on; the song's first tick starts at the sample of the moment the module starts
// playing), its length, the song state and the channel states, so that a query at emulated
// time t reports the tick whose samples are playing at t. Ticks are taken on demand, up to
// whatever sample is asked about first; they are kept for a second of history behind the
// present, their sound until the sound slot lets go of it.
//
// No endless show. The timeline reports the song position exactly as the module plays it
// while the song moves forward. Once the song leaves that forward path -- it has played its
// last order and starts over, or a jump sends it back to an earlier order or to a row it has
// already played, or the player stops -- the music goes on looping as the module says, but
// the reported position no longer follows it: from that tick on the timeline counts virtual
// positions of 64 rows each, at the tempo (speed and BPM) of the last tick before the turn,
// starting at the highest position played plus one, row 0. So the reported position never
// goes back, it grows for as long as the song plays (up to 65,535, where it stays), and any
// wait for a position or for a row below 64 is met in finite time whatever module is
// loaded. The other fields (pattern, speed, BPM, loop count, channels) keep describing the
// music that is really playing; a song the player cannot go on with at all keeps time in
// silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/kit_ahead.h"
#include "platform/kit_player.h"
#include "platform/machine.h"
#include "platform/midas.h"

namespace zox {

static_assert(kPlayerRate == kSampleRate, "the player renders at the machine's rate");

// The sample playing at emulated time ns (rounded, so that a retrace start maps exactly to
// the first sample of its period).
inline int64_t sample_at(int64_t ns) {
    const int64_t sec = ns / 1'000'000'000;
    const int64_t rest = ns % 1'000'000'000;
    return sec * kSampleRate + (rest * kSampleRate + 500'000'000) / 1'000'000'000;
}

// The first emulated time at which sample s is playing.
int64_t time_of_sample(int64_t s);

// A channel with nothing on it.
mpChanInfo idle_channel();

// One tick on the timeline, with the song state it reports.
struct KitTimelineTick {
    int64_t start = 0;
    int32_t length = 0;
    uint16_t set_frame = 0, speed = 0, bpm = 0, pos = 0, pattern = 0, row = 0, loop_cnt = 0;
};

class KitTimeline {
public:
    // Starts the song of `player` read from `reader` (not owned; it must outlive the song)
    // at sample `first`. A song that cannot play at all keeps time at the player's opening
    // tempo.
    void start(const KitPlayer& player, KitAhead::Reader* reader, int64_t first);
    // No song: every tick, its sound and the forward path are let go.
    void clear();

    int64_t song_start() const { return song_start_; }
    int channels() const { return channels_; }
    // The tick playing at `sample`, taking ticks up to it first; for a sample older than the
    // history kept, the oldest tick kept. `index` is its place among the ticks kept, and
    // dropped() + index its place in the song.
    const KitTimelineTick& tick_at(int64_t sample, size_t* index) {
        ensure(sample);
        // Most queries find the tick the query before them found (inline: a poll loop asks
        // tens of millions of times a show).
        if (cache_index_ >= ticks_dropped_) {
            const size_t i = static_cast<size_t>(cache_index_ - ticks_dropped_);
            if (i < ticks_.size()) {
                const KitTimelineTick& t = ticks_[i];
                if (sample >= t.start && sample < t.start + t.length) {
                    *index = i;
                    return t;
                }
            }
        }
        return find_tick(sample, index);
    }
    int64_t dropped() const { return ticks_dropped_; }
    // Channel `c` of the kept tick at `index`.
    const mpChanInfo& channel(size_t index, size_t c) const {
        return tick_chans_[index * static_cast<size_t>(channels_) + c];
    }

    // The song's sound: takes ticks until sample `last` has been rendered.
    void ensure(int64_t last) {
        if (gen_end_ <= last) take_ticks(last);
    }
    // The first sample whose sound is still kept, and the sound from sample `s` on
    // (interleaved L, R; `s` from first_kept() up to what ensure() rendered).
    int64_t first_kept() const { return pcm_first_; }
    const int16_t* sound_from(int64_t s) const {
        return pcm_.data() + pcm_off_ + 2 * static_cast<size_t>(s - pcm_first_);
    }
    // Lets go of the sound before sample `end`.
    void let_go_before(int64_t end);

private:
    static constexpr int kDefaultSpeed = 6, kDefaultBpm = 125;
    const KitTimelineTick& find_tick(int64_t sample, size_t* index);
    void take_ticks(int64_t last);
    void generate_tick();
    void prune();

    KitAhead::Reader* reader_ = nullptr;
    int channels_ = 0;
    std::vector<mpChanInfo> tick_scratch_;  // the channels of the tick being rendered

    int64_t song_start_ = 0;  // first sample of the song
    int64_t gen_end_ = 0;     // end of what has been rendered
    bool song_over_ = false;  // the player cannot go on; silence at the last tempo follows
    std::deque<KitTimelineTick> ticks_;
    std::deque<mpChanInfo> tick_chans_;  // channels_ records per tick, in tick order
    int64_t ticks_dropped_ = 0;          // absolute index of ticks_.front()
    int64_t cache_index_ = -1;           // absolute index of the tick the last query found

    // Forward path and virtual positions.
    bool have_prev_ = false;
    int max_pos_ = -1;
    int loops_ = 0;  // times the song reached its end
    int prev_speed_ = kDefaultSpeed, prev_bpm_ = kDefaultBpm;
    int32_t prev_length_ = 0;
    KitTimelineTick prev_tick_{};
    bool virtual_ = false;
    int64_t virt_start_ = 0;
    int64_t virt_base_ = 0;
    int64_t virt_speed_ = kDefaultSpeed, virt_bpm_ = kDefaultBpm;

    // The song's sound, interleaved stereo, from sample pcm_first_ on.
    std::vector<int16_t> pcm_;
    size_t pcm_off_ = 0;     // values of pcm_ already let go
    int64_t pcm_first_ = 0;  // sample index of pcm_[pcm_off_]
};

}  // namespace zox
