// The music kit's functions, as the demo calls them (midas.h): the device, the module, the
// heap, the song query and the master volume through the module player's table (MP), the
// poll loops, and the kit's fatal exits. Each call works on the kit of the machine that runs
// the program (kit_run.h), which renders the song tick by tick with the kit's player
// (kit_player.h) onto the tick timeline (kit_timeline.h) and plays it on the machine's sound
// slot (kit_sound.h); the song itself comes from the kept song (kit_song_store.h).
#include "platform/midas.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/kit_run.h"
#include "platform/kit_testing.h"
#include "platform/machine.h"
#include "platform/machine_access.h"

ModulePlayer* MP = nullptr;

namespace zox {

namespace {

constexpr int kMaxEffectChannels = 32;

// Armed by kit_testing::fail_next_shutdown().
bool g_fail_shutdown = false;

int mp_get_information(mpInformation* record) { return KitRun::of(current_machine()).get_information(record); }
int mp_set_master_volume(uint16_t volume) { return KitRun::of(current_machine()).set_master_volume(volume); }
ModulePlayer player{mp_get_information, mp_set_master_volume};

}  // namespace

KitRun& KitRun::of(Machine& machine) {
    std::unique_ptr<KitRun>& kit = detail::MachineAccess::kit(machine);
    if (!kit) kit = std::make_unique<KitRun>(machine);
    return *kit;
}

KitRun* KitRun::find(Machine& machine) { return detail::MachineAccess::kit(machine).get(); }

// A program that ends without midasClose (a fatal exit elsewhere, a power-off) leaves nothing
// running behind it.
KitRun::~KitRun() {
    sound_.unplug();
    drop_song();
    MP = nullptr;
}

void KitRun::drop_song() {
    song_.reader.reset();
    song_.song.reset();
    loaded_ = false;
    timeline_.clear();
    module_ = {};
}

void KitRun::init() {
    if (device_running_) return;
    device_running_ = true;
    // The machine's sound slot is the device: a sound card when the front end has one,
    // otherwise the silent device; either way the machine's clock drives it.
    sound_.plug_in();
}

mpModule* KitRun::play(const char* file_name, int effect_channels) {
    if (!device_running_) midasError("kit not initialised");
    if (loaded_) midasError("a module is already playing");
    if (!file_name) midasError("no module file name");
    if (effect_channels < 0 || effect_channels > kMaxEffectChannels)
        midasError("invalid number of effect channels");

    std::vector<uint8_t> data;
    {
        DosFile* f = dos_fopen(file_name);
        if (!f) midasError("module file not found");
        const uint64_t length = dos_filelength(f);
        if (length > kMaxModuleBytes) {
            dos_fclose(f);
            midasError("module file too big");
        }
        data.resize(static_cast<size_t>(length));
        data.resize(dos_fread(f, data.data(), data.size()));
        dos_fclose(f);
    }
    KitPlayer::LoadError error = KitPlayer::LoadError::None;
    KitSongReading reading = kept_song().read(std::move(data), &error);
    if (error == KitPlayer::LoadError::OutOfMemory) midasError("out of memory");
    if (!reading.reader) midasError("unrecognised module");
    song_ = std::move(reading);
    loaded_ = true;

    const KitPlayer& loaded = song_.song->player();
    module_ = {};
    module_.numChans = static_cast<uint16_t>(loaded.channels());
    const int64_t now = sample_at(machine_.now_ns());
    timeline_.start(loaded, song_.reader.get(), now);
    sound_.start_song(now);
    MP = &player;
    return &module_;
}

void KitRun::stop(mpModule* module) {
    if (!loaded_ || module != &module_) midasError("no such module playing");
    MP = nullptr;
    // The machine takes a period's sound after the period: the sound slot keeps what the song
    // plays up to this moment for it.
    sound_.stop_song(sample_at(machine_.now_ns()));
    drop_song();
}

void KitRun::close() {
    if (!device_running_) return;
    if (g_fail_shutdown) {
        g_fail_shutdown = false;
        midasUninitError("sound device does not answer");
    }
    if (loaded_) stop(&module_);
    MP = nullptr;
    device_running_ = false;
    last_query_ = {};
    // The slot stays taken until the sound of the last moments has been delivered.
    sound_.close();
}

int KitRun::get_information(mpInformation* record) {
    Machine& machine = machine_;
    const int64_t cost = machine.config().costs.song_query_ns;
    const int64_t now = machine.now_ns();
    int64_t charge = cost;
    int result = 1;
    const bool fits = record && heap_.room_from(record).value_or(sizeof(mpInformation)) >= sizeof(mpInformation);
    if (sound_.playing() && device_running_ && fits) {
        const uint16_t channels_in = record->numChannels;
        size_t index = 0;
        const KitTimelineTick& t = timeline_.tick_at(sample_at(now), &index);
        const int64_t tick = timeline_.dropped() + static_cast<int64_t>(index);
        record->setFrame = t.set_frame;
        record->speed = t.speed;
        record->BPM = t.bpm;
        record->pos = t.pos;
        record->pattern = t.pattern;
        record->row = t.row;
        record->loopCnt = t.loop_cnt;
        // The caller's numChannels says how many records chans holds; a block from memAlloc
        // is never written past its end whatever the count says. On return numChannels is
        // the number of channels described, never more than the caller's count.
        size_t room = 0;
        if (record->chans) {
            room = channels_in;
            if (auto bytes = heap_.room_from(record->chans)) room = std::min(room, *bytes / sizeof(mpChanInfo));
        }
        const size_t filled = std::min(room, static_cast<size_t>(timeline_.channels()));
        for (size_t c = 0; c < filled; ++c) record->chans[c] = timeline_.channel(index, c);
        record->numChannels = static_cast<uint16_t>(filled);
        result = 0;

        // Inside a poll loop, a query that reports the same tick as the loop's query before it,
        // into the same record, with nothing in between, would be followed by identical
        // queries until the tick ends (the loop goes on while the answer stays): they are
        // charged all at once, so the next query is the first to see the next tick.
        const LastQuery& last = last_query_;
        if (machine.config().fold_idle_polls && cost > 0 && poll_record_ == record &&
            poll_queries_ > 0 && last.valid && last.done_at == now && last.tick == tick && last.record == record &&
            last.chans == record->chans && last.channels == channels_in) {
            const int64_t change = time_of_sample(t.start + t.length);
            const int64_t polls = (change - now + cost - 1) / cost;
            if (polls > 1) charge = polls * cost;
        }
        if (poll_record_ == record) ++poll_queries_;
        last_query_ = {true, now + charge, tick, record, record->chans, record->numChannels};
    } else {
        last_query_ = {};
    }
    machine.advance(charge);
    return result;
}

// The new volume holds from the sample playing at the moment of the call; setting it costs
// what a write to the sound card's port costs.
int KitRun::set_master_volume(uint16_t volume) {
    int result = 1;
    if (sound_.playing() && device_running_) {
        sound_.set_volume(volume, sample_at(machine_.now_ns()));
        result = 0;
    }
    last_query_ = {};
    poll_end();
    machine_.advance(machine_.config().costs.port_ns);
    return result;
}

}  // namespace zox

using zox::KitRun;

void midasSetDefaults() {
    // The defaults are the kit's whole configuration (44,100 Hz stereo, the device found by
    // midasInit); there is nothing else to set.
}

void midasInit() { KitRun::of(zox::current_machine()).init(); }

mpModule* midasPlayModule(const char* fileName, int numEffectChns) {
    return KitRun::of(zox::current_machine()).play(fileName, numEffectChns);
}

int memAlloc(uint16_t size, void** block) { return KitRun::of(zox::current_machine()).heap().alloc(size, block); }
int memFree(void* block) { return KitRun::of(zox::current_machine()).heap().free(block); }

void midasStopModule(mpModule* module) { KitRun::of(zox::current_machine()).stop(module); }

void midasClose() {
    if (!zox::machine_running()) return;
    if (KitRun* kit = KitRun::find(zox::current_machine())) kit->close();
}

void reset_midas() {
    if (zox::machine_running()) zox::detail::MachineAccess::kit(zox::current_machine()).reset();
    MP = nullptr;
    zox::g_fail_shutdown = false;
}

void midasPollBegin(const mpInformation* record) {
    if (zox::machine_running()) KitRun::of(zox::current_machine()).poll_begin(record);
}

void midasPollEnd() {
    if (!zox::machine_running()) return;
    if (KitRun* kit = KitRun::find(zox::current_machine())) kit->poll_end();
}

void midasError(const char* /*message*/) {
    bios_set_mode(0x03);
    dos_write(dos_stderr, "ZEZOR Error...\n");
    midasClose();
    dos_exit(1);
}

void midasUninitError(const char* /*message*/) {
    bios_set_mode(0x03);
    dos_write(dos_stderr, "ZEZOR Error..  Can't uninitialise ZEZOR...\n");
    dos_abort();
}

namespace zox::kit_testing {
void fail_next_shutdown() { g_fail_shutdown = true; }
void forget_kept_song() { kept_song().forget(); }
std::size_t block_room(const void* block) {
    if (!machine_running()) return 0;
    KitRun* kit = KitRun::find(current_machine());
    return kit ? kit->heap().block_room(block) : 0;
}
}  // namespace zox::kit_testing
