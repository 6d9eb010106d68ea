// The music kit on one machine: its device, the module playing, its heap, its sound slot and
// the last song query, for one run. The machine owns it (made on the kit's first call of the
// run, gone when the run ends), so nothing of it outlives the program it served; only the
// kept song (kit_song_store.h) goes on to the next run. The kit's functions (kit_api.cpp)
// are its callers and implement it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/kit_ahead.h"
#include "platform/kit_heap.h"
#include "platform/kit_song_store.h"
#include "platform/kit_sound.h"
#include "platform/kit_timeline.h"
#include "platform/machine.h"
#include "platform/midas.h"

namespace zox {

class KitRun {
public:
    // The kit of `machine`, made on first use.
    static KitRun& of(Machine& machine);
    // The kit of `machine` if the run has used it, else null.
    static KitRun* find(Machine& machine);

    explicit KitRun(Machine& machine) : machine_(machine) {}
    // Lets the device go: no module, MP null, the slot free.
    ~KitRun();
    KitRun(const KitRun&) = delete;
    KitRun& operator=(const KitRun&) = delete;

    void init();
    mpModule* play(const char* file_name, int effect_channels);
    void stop(mpModule* module);
    void close();

    KitHeap& heap() { return heap_; }

    int get_information(mpInformation* record);
    int set_master_volume(uint16_t volume);

    // The poll loop running, if any (see midasPollBegin).
    void poll_begin(const mpInformation* record) {
        poll_record_ = record;
        poll_queries_ = 0;
    }
    void poll_end() { poll_begin(nullptr); }

private:
    void drop_song();

    Machine& machine_;
    bool device_running_ = false;
    // The module playing: its song, read from the kept song.
    KitSongReading song_;
    bool loaded_ = false;
    mpModule module_{};

    KitHeap heap_;
    KitTimeline timeline_;
    KitSound sound_{machine_, timeline_};

    // The last query, for folding idle polls.
    struct LastQuery {
        bool valid = false;
        int64_t done_at = -1;  // emulated time right after it
        int64_t tick = -1;     // absolute index of the tick it reported
        const mpInformation* record = nullptr;
        const mpChanInfo* chans = nullptr;
        uint16_t channels = 0;  // numChannels as the caller left it
    } last_query_;
    const mpInformation* poll_record_ = nullptr;
    int64_t poll_queries_ = 0;
};

}  // namespace zox
