// The kept song: the song of the module played last, rendered ahead on a thread of its own
// (kit_ahead.h) and kept after the run, so that the next run that plays the same bytes, on a
// fresh machine (a replay, a seek, a clip), reads the same ticks from the first again instead
// of loading and rendering the module again. One for the process; used by the kit's
// functions (kit_api.cpp).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/kit_ahead.h"
#include "platform/kit_player.h"

namespace zox {

// The song a run plays: the kept song it reads and its reader. The song stays alive for as
// long as a run reads it, whatever the store keeps meanwhile.
struct KitSongReading {
    std::shared_ptr<KitAhead> song;
    std::unique_ptr<KitAhead::Reader> reader;
};

class KitSongStore {
public:
    // Reads the song of the module `bytes`: the kept song if it was kept whole from its first
    // tick for the same bytes, otherwise the module loaded afresh, which is kept from now on.
    // Empty when the module does not load, with `error` saying why.
    KitSongReading read(std::vector<uint8_t> bytes, KitPlayer::LoadError* error);
    // Lets go of the kept song, unless a run reads it now.
    void forget();

private:
    std::vector<uint8_t> bytes_;
    std::shared_ptr<KitAhead> song_;
    pid_t song_process_ = 0;  // the process whose thread renders song_
};

// The process's store.
KitSongStore& kept_song();

}  // namespace zox
