// The kit's sound slot (kit_sound.h): the song mixed at its master volume, the tails of
// stopped songs, and the song state the machine asks for.
#include "platform/kit_sound.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace zox {

void KitSound::plug_in() {
    closing_ = false;
    machine_.attach_sound(this);
}

void KitSound::close() {
    if (tails_.empty())
        machine_.detach_sound(this);
    else
        closing_ = true;
}

void KitSound::unplug() {
    machine_.detach_sound(this);
    tails_.clear();
    closing_ = false;
    playing_ = false;
    volumes_.clear();
}

void KitSound::start_song(int64_t first) {
    volumes_.clear();
    volumes_.push_back({first, 64});
    playing_ = true;
}

void KitSound::stop_song(int64_t at) {
    if (playing_) {
        const int64_t first = std::max(timeline_.first_kept(), timeline_.song_start());
        if (at > first) {
            Tail t;
            t.first = first;
            t.samples.assign(2 * static_cast<size_t>(at - t.first), int16_t{0});
            mix_song(t.first, static_cast<int>(at - t.first), t.samples.data());
            tails_.push_back(std::move(t));
        }
    }
    playing_ = false;
    volumes_.clear();
}

// The new volume holds from sample `at`.
void KitSound::set_volume(uint16_t volume, int64_t at) {
    const uint16_t v = std::min<uint16_t>(volume, 64);
    if (!volumes_.empty() && volumes_.back().first >= at)
        volumes_.back().second = v;
    else
        volumes_.push_back({at, v});
}

// Mixes the song's samples [first, first + count) into out (already cleared), at the master
// volume in force at each sample, and lets go of what lies before first + count.
void KitSound::mix_song(int64_t first, int count, int16_t* out) {
    const int64_t end = first + count;
    if (end <= timeline_.song_start()) return;
    timeline_.ensure(end - 1);

    int64_t s = std::max(first, timeline_.first_kept());
    size_t vi = 0;
    while (vi + 1 < volumes_.size() && volumes_[vi + 1].first <= s) ++vi;
    while (s < end) {
        const int32_t vol = volumes_.empty() ? 64 : volumes_[vi].second;
        const int64_t seg_end = vi + 1 < volumes_.size() ? std::min(end, volumes_[vi + 1].first) : end;
        const int16_t* src = timeline_.sound_from(s);
        int16_t* dst = out + 2 * (s - first);
        const size_t n = 2 * static_cast<size_t>(seg_end - s);
        if (vol == 64)
            std::memcpy(dst, src, n * sizeof(int16_t));
        else
            for (size_t i = 0; i < n; ++i) dst[i] = static_cast<int16_t>(src[i] * vol / 64);
        s = seg_end;
        if (s < end) ++vi;
    }

    // What the machine has taken is gone, and so are volume settings that no longer apply.
    timeline_.let_go_before(end);
    size_t keep = 0;
    while (keep + 1 < volumes_.size() && volumes_[keep + 1].first <= end) ++keep;
    if (keep > 0) volumes_.erase(volumes_.begin(), volumes_.begin() + static_cast<std::ptrdiff_t>(keep));
}

void KitSound::render(int64_t first, int count, int16_t* out) {
    if (count <= 0) return;
    std::fill(out, out + 2 * static_cast<size_t>(count), int16_t{0});
    if (playing_) mix_song(first, count, out);
    const int64_t end = first + count;
    // The sound of stopped songs, up to the moment they stopped.
    for (const Tail& t : tails_) {
        const int64_t t_end = t.first + static_cast<int64_t>(t.samples.size() / 2);
        const int64_t from = std::max(first, t.first), to = std::min(end, t_end);
        if (from < to)
            std::memcpy(out + 2 * (from - first), t.samples.data() + 2 * (from - t.first),
                        2 * static_cast<size_t>(to - from) * sizeof(int16_t));
    }
    while (!tails_.empty() && tails_.front().first + static_cast<int64_t>(tails_.front().samples.size() / 2) <= end)
        tails_.pop_front();
    // A closed device leaves the slot once its last sound has been taken.
    if (closing_ && tails_.empty()) {
        closing_ = false;
        machine_.detach_sound(this);
    }
}

SongState KitSound::song_state(int64_t ns) {
    if (!playing_) return std::nullopt;
    const int64_t s = sample_at(ns);
    if (s < timeline_.song_start()) return std::nullopt;
    // Questions about the future are answered only up to a few seconds ahead of the present.
    const int64_t horizon = sample_at(machine_.now_ns()) + 4 * kSampleRate;
    size_t index = 0;
    const KitTimelineTick& t = timeline_.tick_at(std::min(s, horizon), &index);
    return std::make_pair(t.pos, t.row);
}

}  // namespace zox
