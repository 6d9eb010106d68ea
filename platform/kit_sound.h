// The kit's sound slot: what the machine takes from the kit at every retrace period (the
// song's sound at the master volume in force at each sample, and the sound that stopped
// songs played up to their stop) and asks it (the song state at a moment already played).
// Used by the kit's functions (kit_api.cpp), which start and stop the song on it.
//
// A stop takes effect at its sample: what the song played up to that moment is kept until
// the machine has taken it, since the machine takes a retrace period's sound only once the
// period is over. For the same reason a closed device leaves the machine's slot only once
// that sound has been taken.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "platform/kit_timeline.h"
#include "platform/machine.h"

namespace zox {

class KitSound final : public SoundSource {
public:
    // The slot of `machine`, playing the song on `timeline` (both outlive it).
    KitSound(Machine& machine, KitTimeline& timeline) : machine_(machine), timeline_(timeline) {}

    // Takes the machine's slot.
    void plug_in();
    // The device closes: the slot is given up once the stopped songs' sound has been taken.
    void close();
    // Gives up the slot now, with whatever sound was still waiting.
    void unplug();

    // The song on the timeline plays from sample `first` on, at full volume.
    void start_song(int64_t first);
    // The song stops at sample `at`; the sound it played before that is kept for the machine.
    void stop_song(int64_t at);
    bool playing() const { return playing_; }
    // The master volume (0..64) from sample `at` on.
    void set_volume(uint16_t volume, int64_t at);

    void render(int64_t first, int count, int16_t* out) override;
    SongState song_state(int64_t ns) override;

private:
    void mix_song(int64_t first, int count, int16_t* out);

    Machine& machine_;
    KitTimeline& timeline_;
    bool playing_ = false;
    bool closing_ = false;  // the device is closed; the slot goes once the tails are taken

    // Master volume: (first sample, volume), in order.
    std::vector<std::pair<int64_t, uint16_t>> volumes_;

    // The sound of stopped songs that the machine has not taken yet.
    struct Tail {
        int64_t first = 0;
        std::vector<int16_t> samples;
    };
    std::deque<Tail> tails_;
};

}  // namespace zox
