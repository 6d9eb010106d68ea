// The music kit: module loading and playback over libopenmpt, on the machine's sound slot.
//
// The song is rendered tick by tick by the kit's player (kit_player.h) at 44,100 Hz, 16-bit
// stereo, always with the same mixer settings, so the same module gives the same samples on
// every run. Each
// rendered tick is kept on a timeline (its first sample on the machine's sample timeline,
// its length, the song state and the channel states), so that a query at emulated time t
// reports the tick whose samples are playing at t. Sample 0 is power-on; the first tick of
// the song starts at the sample of the moment the module starts playing.
//
// Ticks are taken onto the timeline on demand, by whichever comes first: the machine asking
// for a retrace period's sound, or a query at a time the timeline has not reached yet. Sound
// is kept until the machine has taken it; ticks are kept for a second of history behind the
// present. The song itself is rendered ahead on a thread of its own (kit_ahead.h) and kept
// after the run: the next run that plays the same bytes, on a fresh machine, reads the same
// ticks from the first again instead of loading and rendering the module again.
//
// No endless show. The kit reports the song position exactly as the module plays it while
// the song moves forward. Once the song leaves that forward path -- it has played its last
// order and starts over, or a jump sends it back to an earlier order or to a row it has
// already played, or the player stops -- the music
// goes on looping as the module says, but the reported position no longer follows it: from
// that tick on the kit counts virtual positions of 64 rows each, at the tempo (speed and BPM)
// of the last tick before the turn, starting at the highest position played plus one, row 0.
// So the reported position never goes back, it grows for as long as the song plays (up to
// 65,535, where it stays), and any wait for a position or for a row below 64 is met in
// finite time whatever module is loaded. The other fields (pattern, speed, BPM, loop count,
// channels) keep describing the music that is really playing; a song the player cannot go
// on with at all keeps time in silence.
//
// A stop takes effect at its sample too: what the song played up to that moment is kept
// until the machine has taken it, since the machine takes a retrace period's sound only once
// the period is over.
#include "platform/midas.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/host.h"
#include "platform/kit_ahead.h"
#include "platform/kit_player.h"
#include "platform/kit_testing.h"
#include "platform/machine.h"

ModulePlayer* MP = nullptr;

namespace {

constexpr int kRate = zox::kSampleRate;
// Samples per tick at BPM b are kRate * 5 / (2 * b); a row of speed s is s ticks.
constexpr int64_t kTickSamplesTimesBpm = int64_t{kRate} * 5 / 2;  // 110,250
constexpr int kDefaultSpeed = 6;
constexpr int kDefaultBpm = 125;
constexpr int kMaxEffectChannels = 32;

// The sample playing at emulated time ns (rounded, so that a retrace start maps exactly to
// the first sample of its period).
int64_t sample_at(int64_t ns) {
    const int64_t sec = ns / 1'000'000'000;
    const int64_t rest = ns % 1'000'000'000;
    return sec * kRate + (rest * kRate + 500'000'000) / 1'000'000'000;
}

// The first emulated time at which sample s is playing.
int64_t time_of_sample(int64_t s) {
    if (s <= 0) return 0;
    const int64_t q = s / kRate;
    const int64_t num = (s % kRate) * 1'000'000'000 - 500'000'000;
    int64_t t = q * 1'000'000'000 + (num >= 0 ? (num + kRate - 1) / kRate : -((-num) / kRate));
    while (sample_at(t - 1) >= s) --t;
    while (sample_at(t) < s) ++t;
    return t;
}

uint16_t clamp16(int v) { return static_cast<uint16_t>(std::clamp(v, 0, 65535)); }

mpChanInfo idle_channel() {
    mpChanInfo c{};
    c.commandname = "";
    return c;
}

// ---- The heap --------------------------------------------------------------------------
// Blocks are sized for the host: a request of n bytes (a DOS record size) gets room for
// n / 11 channel records or n / 20 information records, rounded up, whichever is more, and
// never less than n. Each block is followed by a guard; a damaged guard is reported as a
// damaged heap. The heap's capacity is accounted in DOS terms: each block costs its size
// rounded up to whole paragraphs plus one paragraph of header.

constexpr size_t kGuardBytes = 16;
constexpr uint8_t kGuardByte = 0xA5;
constexpr size_t kHeapBytes = 256u * 1024;

struct Block {
    std::unique_ptr<uint8_t[]> mem;
    size_t room = 0;
    uint16_t size = 0;
};

size_t room_for(uint16_t size) {
    const size_t chans = (size_t{size} + 10) / 11 * sizeof(mpChanInfo);
    const size_t infos = (size_t{size} + 19) / 20 * sizeof(mpInformation);
    const size_t room = std::max({size_t{size}, chans, infos});
    return (room + 15) & ~size_t{15};
}

size_t heap_cost(uint16_t size) { return ((size_t{size} + 15) & ~size_t{15}) + 16; }

bool guard_intact(const Block& b) {
    for (size_t i = 0; i < kGuardBytes; ++i)
        if (b.mem[b.room + i] != kGuardByte) return false;
    return true;
}

// ---- The kit ---------------------------------------------------------------------------

struct Tick {
    int64_t start = 0;
    int32_t length = 0;
    uint16_t set_frame = 0, speed = 0, bpm = 0, pos = 0, pattern = 0, row = 0, loop_cnt = 0;
};

class Kit final : public zox::SoundSource {
public:
    ~Kit() override { drop_player(); }

    // -- lifecycle
    void set_defaults();
    void init();
    mpModule* play(const char* file_name, int effect_channels);
    void stop(mpModule* module);
    void close();
    void reset();

    // -- heap
    int alloc(uint16_t size, void** block);
    int free_block(void* block);
    size_t block_room(const void* block) const;

    // -- module player
    int get_information(mpInformation* record);
    int set_master_volume(uint16_t volume);

    // -- sound slot
    void render(int64_t first, int count, int16_t* out) override;
    void mix_song(int64_t first, int count, int16_t* out);
    zox::SongState song_state(int64_t ns) override;

    bool fail_shutdown = false;
    void forget_kept_song() {
        if (!reader_) {
            song_.reset();
            song_bytes_ = {};
        }
    }

private:
    bool attached_here() const {
        return device_running_ && zox::machine_running() && zox::current_machine().id() == device_machine_;
    }
    void heap_for_this_machine();
    void forget_stale_run();
    void forget_device();
    void drop_player();
    void clear_song();
    void generate_tick();
    void ensure(int64_t sample);
    void prune();
    const Tick* tick_at(int64_t sample, size_t* index);
    bool heap_intact() const;
    // Room in bytes from `p` to the end of the heap block that holds it; nullopt if `p` is not
    // inside a heap block.
    std::optional<size_t> room_from(const void* p) const;

    // Device and player.
    bool device_running_ = false;
    uint64_t device_machine_ = 0;  // id of the machine the device runs on
    // The song of the module played last, kept for the next run that plays the same bytes
    // (a replay, a seek, a clip); reader_ reads it for the module playing now.
    std::vector<uint8_t> song_bytes_;
    std::shared_ptr<zox::KitAhead> song_;
    long song_process_ = 0;  // the process whose thread renders song_
    std::unique_ptr<zox::KitAhead::Reader> reader_;
    bool loaded_ = false;
    bool playing_ = false;
    mpModule module_{};
    int channels_ = 0;
    std::vector<mpChanInfo> tick_scratch_;  // the channels of the tick being rendered

    // The timeline.
    int64_t song_start_ = 0;  // first sample of the song
    int64_t gen_end_ = 0;     // end of what has been rendered
    bool song_over_ = false;  // the player cannot go on; silence at the last tempo follows
    std::deque<Tick> ticks_;
    std::deque<mpChanInfo> tick_chans_;  // channels_ records per tick, in tick order
    int64_t ticks_dropped_ = 0;          // absolute index of ticks_.front()
    int64_t cache_index_ = -1;           // absolute index of the tick the last query found

    // Forward path and virtual positions.
    bool have_prev_ = false;
    int max_pos_ = -1;
    int loops_ = 0;  // times the song reached its end
    int prev_speed_ = kDefaultSpeed, prev_bpm_ = kDefaultBpm;
    int32_t prev_length_ = 0;
    Tick prev_tick_{};
    bool virtual_ = false;
    int64_t virt_start_ = 0;
    int64_t virt_base_ = 0;
    int64_t virt_speed_ = kDefaultSpeed, virt_bpm_ = kDefaultBpm;

    // Sound waiting for the machine.
    std::vector<int16_t> pcm_;  // interleaved stereo, from sample pcm_first_ on
    size_t pcm_off_ = 0;        // values of pcm_ already taken
    int64_t pcm_first_ = 0;     // sample index of pcm_[pcm_off_]

    // The sound of stopped songs that the machine has not taken yet.
    struct Tail {
        int64_t first = 0;
        std::vector<int16_t> samples;
    };
    std::deque<Tail> tails_;
    uint64_t draining_machine_ = 0;  // a closed device still delivering its tails there

    // Master volume: (first sample, volume), in order.
    std::vector<std::pair<int64_t, uint16_t>> volumes_;

    // Heap.
    std::map<const uint8_t*, Block> blocks_;
    size_t heap_used_ = 0;
    uint64_t heap_machine_ = 0;  // id of the machine whose program owns the blocks

    // The last query, for folding idle polls.
    struct LastQuery {
        uint64_t machine = 0;
        int64_t done_at = -1;  // emulated time right after it
        int64_t tick = -1;     // absolute index of the tick it reported
        const mpInformation* record = nullptr;
        const mpChanInfo* chans = nullptr;
        uint16_t channels = 0;  // numChannels as the caller left it
    } last_query_;

public:
    // The poll loop running, if any.
    void poll_begin(const mpInformation* record) {
        poll_record_ = record;
        poll_machine_ = zox::machine_running() ? zox::current_machine().id() : 0;
        poll_queries_ = 0;
    }
    void poll_end() { poll_begin(nullptr); }

private:
    const mpInformation* poll_record_ = nullptr;
    uint64_t poll_machine_ = 0;
    int64_t poll_queries_ = 0;
};

Kit kit;

int mp_get_information(mpInformation* record) { return kit.get_information(record); }
int mp_set_master_volume(uint16_t volume) { return kit.set_master_volume(volume); }
ModulePlayer player{mp_get_information, mp_set_master_volume};

void Kit::drop_player() {
    reader_.reset();
    loaded_ = false;
    playing_ = false;
}

void Kit::clear_song() {
    ticks_.clear();
    tick_chans_.clear();
    ticks_dropped_ = 0;
    cache_index_ = -1;
    pcm_.clear();
    pcm_off_ = 0;
    volumes_.clear();
    song_over_ = false;
    have_prev_ = false;
    max_pos_ = -1;
    loops_ = 0;
    prev_speed_ = kDefaultSpeed;
    prev_bpm_ = kDefaultBpm;
    prev_length_ = 0;
    prev_tick_ = {};
    virtual_ = false;
    module_ = {};
    channels_ = 0;
}

void Kit::forget_device() {
    if (zox::machine_running()) {
        zox::Machine& machine = zox::current_machine();
        if (machine.id() == device_machine_ || machine.id() == draining_machine_) machine.detach_sound(this);
    }
    tails_.clear();
    draining_machine_ = 0;
    drop_player();
    clear_song();
    MP = nullptr;
    device_running_ = false;
    device_machine_ = 0;
    last_query_ = {};
    poll_end();
}

void Kit::reset() {
    forget_device();
    fail_shutdown = false;
    blocks_.clear();
    heap_used_ = 0;
    heap_machine_ = 0;
}

// Blocks handed to the program of an earlier machine died with that program.
void Kit::heap_for_this_machine() {
    const uint64_t id = zox::current_machine().id();
    if (heap_machine_ == id) return;
    blocks_.clear();
    heap_used_ = 0;
    heap_machine_ = id;
}

// A device that runs but not on the current machine belongs to a machine that is gone (its
// shutdown would have let it go; this is the second line of defence).
void Kit::forget_stale_run() {
    const uint64_t id = zox::machine_running() ? zox::current_machine().id() : 0;
    if ((device_running_ && device_machine_ != id) || (draining_machine_ != 0 && draining_machine_ != id))
        forget_device();
}

void Kit::set_defaults() {
    forget_stale_run();
    // The defaults are the kit's whole configuration (44,100 Hz stereo, the device found by
    // midasInit); there is nothing else to set.
}

void Kit::init() {
    forget_stale_run();
    if (device_running_) return;
    if (!zox::machine_running()) midasError("no machine to play on");
    zox::Machine& machine = zox::current_machine();
    device_running_ = true;
    device_machine_ = machine.id();
    draining_machine_ = 0;
    // The machine's sound slot is the device: a sound card when the front end has one,
    // otherwise the silent device; either way the machine's clock drives it.
    machine.attach_sound(this);
    // A program that ends without midasClose (a fatal exit elsewhere, a power-off) leaves
    // nothing running behind it.
    const uint64_t id = device_machine_;
    machine.add_shutdown_hook([this, id] {
        if ((device_running_ && device_machine_ == id) || draining_machine_ == id) forget_device();
    });
}

mpModule* Kit::play(const char* file_name, int effect_channels) {
    forget_stale_run();
    if (!device_running_ || !attached_here()) midasError("kit not initialised");
    if (loaded_) midasError("a module is already playing");
    if (!file_name) midasError("no module file name");
    if (effect_channels < 0 || effect_channels > kMaxEffectChannels)
        midasError("invalid number of effect channels");

    std::vector<uint8_t> data;
    {
        DosFile* f = dos_fopen(file_name);
        if (!f) midasError("module file not found");
        const uint64_t length = dos_filelength(f);
        if (length > zox::kMaxModuleBytes) {
            dos_fclose(f);
            midasError("module file too big");
        }
        data.resize(static_cast<size_t>(length));
        data.resize(dos_fread(f, data.data(), data.size()));
        dos_fclose(f);
    }
    // A child process (fork) has the parent's kept song but not the thread that renders it,
    // and perhaps a lock that thread held: it leaves that song alone, untouched.
    if (song_ && song_process_ != zox::host::process_id()) {
        static auto* const left_alone = new std::vector<std::shared_ptr<zox::KitAhead>>;
        left_alone->push_back(std::move(song_));
        song_bytes_ = {};
    }
    // The same bytes play the same song: a song kept whole from its first tick is read again
    // instead of loaded and rendered again.
    if (song_ && data == song_bytes_) reader_ = song_->read();
    if (!reader_) {
        song_.reset();
        song_bytes_ = {};
        zox::KitPlayer::LoadError error = zox::KitPlayer::LoadError::None;
        std::unique_ptr<zox::KitPlayer> player = zox::KitPlayer::load(data.data(), data.size(), &error);
        if (error == zox::KitPlayer::LoadError::OutOfMemory) midasError("out of memory");
        if (!player) midasError("unrecognised module");
        song_ = std::make_shared<zox::KitAhead>(std::move(player));
        song_bytes_ = std::move(data);
        song_process_ = zox::host::process_id();
        reader_ = song_->read();
    }
    const zox::KitPlayer& loaded = song_->player();
    loaded_ = true;
    playing_ = true;

    clear_song();
    channels_ = loaded.channels();
    module_.numChans = static_cast<uint16_t>(channels_);
    tick_scratch_.assign(static_cast<size_t>(channels_), idle_channel());
    // The tempo a song that cannot play at all keeps time at.
    prev_speed_ = loaded.initial_speed() > 0 ? loaded.initial_speed() : kDefaultSpeed;
    prev_bpm_ = loaded.initial_tempo() > 0 ? loaded.initial_tempo() : kDefaultBpm;

    const int64_t now = sample_at(zox::current_machine().now_ns());
    song_start_ = now;
    gen_end_ = now;
    pcm_first_ = now;
    volumes_.push_back({now, 64});
    MP = &player;
    return &module_;
}

void Kit::stop(mpModule* module) {
    if (!loaded_ || module != &module_) midasError("no such module playing");
    MP = nullptr;
    if (playing_) {
        // The machine takes a period's sound after the period: keep what the song plays up
        // to this moment for it.
        const int64_t stop_at = sample_at(zox::current_machine().now_ns());
        if (stop_at > pcm_first_ && stop_at > song_start_) {
            Tail t;
            t.first = std::max(pcm_first_, song_start_);
            t.samples.assign(2 * static_cast<size_t>(stop_at - t.first), int16_t{0});
            mix_song(t.first, static_cast<int>(stop_at - t.first), t.samples.data());
            tails_.push_back(std::move(t));
        }
    }
    playing_ = false;
    reader_.reset();
    loaded_ = false;
    clear_song();
}

void Kit::close() {
    forget_stale_run();
    if (!device_running_) return;
    if (fail_shutdown) {
        fail_shutdown = false;
        midasUninitError("sound device does not answer");
    }
    if (loaded_) stop(&module_);
    MP = nullptr;
    drop_player();
    device_running_ = false;
    last_query_ = {};
    // The slot stays taken until the sound of the last moments has been delivered.
    zox::Machine& machine = zox::current_machine();
    if (tails_.empty()) {
        machine.detach_sound(this);
    } else {
        draining_machine_ = device_machine_;
    }
    device_machine_ = 0;
}

// ---- Timeline --------------------------------------------------------------------------

void Kit::generate_tick() {
    Tick t;
    t.start = gen_end_;
    zox::KitTick kt;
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
        t.length = prev_length_ > 0 ? prev_length_ : static_cast<int32_t>(kTickSamplesTimesBpm / bpm);
        t.speed = clamp16(prev_speed_);
        t.bpm = clamp16(bpm);
        pcm_.insert(pcm_.end(), 2 * static_cast<size_t>(t.length), int16_t{0});
        for (int c = 0; c < channels_; ++c) tick_chans_.push_back(idle_channel());
    }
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
            virt_speed_ = std::max(prev_speed_, 1);
            virt_bpm_ = std::max(prev_bpm_, 1);
        } else {
            max_pos_ = std::max(max_pos_, real_pos);
            t.pos = clamp16(real_pos);
            t.row = clamp16(real_row);
        }
    }
    if (virtual_) {
        const int64_t rows = (t.start - virt_start_) * virt_bpm_ / (virt_speed_ * kTickSamplesTimesBpm);
        const int64_t pos = virt_base_ + rows / 64;
        t.pos = static_cast<uint16_t>(std::min<int64_t>(pos, 65535));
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
    gen_end_ += t.length;
}

void Kit::prune() {
    // Keep a second of history behind the present for late questions about the song.
    const int64_t keep_from = sample_at(zox::current_machine().now_ns()) - kRate;
    while (ticks_.size() > 1 && ticks_.front().start + ticks_.front().length <= keep_from) {
        ticks_.pop_front();
        for (int c = 0; c < channels_; ++c) tick_chans_.pop_front();
        ++ticks_dropped_;
    }
}

void Kit::ensure(int64_t sample) {
    if (gen_end_ > sample) return;
    while (gen_end_ <= sample) generate_tick();
    prune();
}

const Tick* Kit::tick_at(int64_t sample, size_t* index) {
    ensure(sample);
    if (cache_index_ >= ticks_dropped_) {
        const size_t i = static_cast<size_t>(cache_index_ - ticks_dropped_);
        if (i < ticks_.size()) {
            const Tick& t = ticks_[i];
            if (sample >= t.start && sample < t.start + t.length) {
                *index = i;
                return &t;
            }
        }
    }
    auto it = std::upper_bound(ticks_.begin(), ticks_.end(), sample,
                               [](int64_t s, const Tick& t) { return s < t.start; });
    if (it != ticks_.begin()) --it;  // older than the history kept: the oldest tick left
    const size_t i = static_cast<size_t>(it - ticks_.begin());
    cache_index_ = ticks_dropped_ + static_cast<int64_t>(i);
    *index = i;
    return &*it;
}

// ---- Module player ---------------------------------------------------------------------

std::optional<size_t> Kit::room_from(const void* p) const {
    const auto* b = static_cast<const uint8_t*>(p);
    auto it = blocks_.upper_bound(b);
    if (it == blocks_.begin()) return std::nullopt;
    --it;
    const uint8_t* start = it->first;
    const size_t room = it->second.room;
    if (std::less<const uint8_t*>()(b, start + room)) return room - static_cast<size_t>(b - start);
    return std::nullopt;
}

int Kit::get_information(mpInformation* record) {
    zox::Machine& machine = zox::current_machine();
    const int64_t cost = machine.config().costs.song_query_ns;
    const int64_t now = machine.now_ns();
    int64_t charge = cost;
    int result = 1;
    const bool fits = record && room_from(record).value_or(sizeof(mpInformation)) >= sizeof(mpInformation);
    if (playing_ && attached_here() && fits) {
        const uint16_t channels_in = record->numChannels;
        size_t index = 0;
        const Tick& t = *tick_at(sample_at(now), &index);
        const int64_t tick = ticks_dropped_ + static_cast<int64_t>(index);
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
            if (auto bytes = room_from(record->chans)) room = std::min(room, *bytes / sizeof(mpChanInfo));
        }
        const size_t filled = std::min(room, static_cast<size_t>(channels_));
        const size_t first = index * static_cast<size_t>(channels_);
        for (size_t c = 0; c < filled; ++c) record->chans[c] = tick_chans_[first + c];
        record->numChannels = static_cast<uint16_t>(filled);
        result = 0;

        // Inside a poll loop, a query that reports the same tick as the loop's query before it,
        // into the same record, with nothing in between, would be followed by identical
        // queries until the tick ends (the loop goes on while the answer stays): they are
        // charged all at once, so the next query is the first to see the next tick.
        const LastQuery& last = last_query_;
        if (machine.config().fold_idle_polls && cost > 0 && poll_record_ == record &&
            poll_machine_ == machine.id() && poll_queries_ > 0 && last.machine == machine.id() &&
            last.done_at == now && last.tick == tick && last.record == record &&
            last.chans == record->chans && last.channels == channels_in) {
            const int64_t change = time_of_sample(t.start + t.length);
            const int64_t polls = (change - now + cost - 1) / cost;
            if (polls > 1) charge = polls * cost;
        }
        if (poll_record_ == record) ++poll_queries_;
        last_query_ = {machine.id(), now + charge, tick, record, record->chans, record->numChannels};
    } else {
        last_query_ = {};
    }
    machine.advance(charge);
    return result;
}

// The new volume holds from the sample playing at the moment of the call; setting it costs
// what a write to the sound card's port costs.
int Kit::set_master_volume(uint16_t volume) {
    zox::Machine& machine = zox::current_machine();
    int result = 1;
    if (playing_ && attached_here()) {
        const uint16_t v = std::min<uint16_t>(volume, 64);
        const int64_t at = sample_at(machine.now_ns());
        if (!volumes_.empty() && volumes_.back().first >= at)
            volumes_.back().second = v;
        else
            volumes_.push_back({at, v});
        result = 0;
    }
    last_query_ = {};
    poll_end();
    machine.advance(machine.config().costs.port_ns);
    return result;
}

// ---- Sound slot ------------------------------------------------------------------------

// Mixes the song's samples [first, first + count) into out (already cleared), at the master
// volume in force at each sample, and lets go of what lies before first + count.
void Kit::mix_song(int64_t first, int count, int16_t* out) {
    const int64_t end = first + count;
    if (end <= song_start_) return;
    ensure(end - 1);

    int64_t s = std::max(first, pcm_first_);
    size_t vi = 0;
    while (vi + 1 < volumes_.size() && volumes_[vi + 1].first <= s) ++vi;
    while (s < end) {
        const int32_t vol = volumes_.empty() ? 64 : volumes_[vi].second;
        const int64_t seg_end = vi + 1 < volumes_.size() ? std::min(end, volumes_[vi + 1].first) : end;
        const int16_t* src = pcm_.data() + pcm_off_ + 2 * static_cast<size_t>(s - pcm_first_);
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
    if (end > pcm_first_) {
        const int64_t upto = std::min(end, gen_end_);
        pcm_off_ += 2 * static_cast<size_t>(upto - pcm_first_);
        pcm_first_ = upto;
        if (pcm_off_ > (size_t{1} << 17)) {
            pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<std::ptrdiff_t>(pcm_off_));
            pcm_off_ = 0;
        }
    }
    size_t keep = 0;
    while (keep + 1 < volumes_.size() && volumes_[keep + 1].first <= end) ++keep;
    if (keep > 0) volumes_.erase(volumes_.begin(), volumes_.begin() + static_cast<std::ptrdiff_t>(keep));
}

void Kit::render(int64_t first, int count, int16_t* out) {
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
    if (!device_running_ && tails_.empty() && draining_machine_ != 0 && zox::machine_running() &&
        zox::current_machine().id() == draining_machine_) {
        draining_machine_ = 0;
        zox::current_machine().detach_sound(this);
    }
}

zox::SongState Kit::song_state(int64_t ns) {
    if (!playing_) return std::nullopt;
    const int64_t s = sample_at(ns);
    if (s < song_start_) return std::nullopt;
    // Questions about the future are answered only up to a few seconds ahead of the present.
    const int64_t horizon = sample_at(zox::current_machine().now_ns()) + 4 * kRate;
    size_t index = 0;
    const Tick& t = *tick_at(std::min(s, horizon), &index);
    return std::make_pair(t.pos, t.row);
}

// ---- Heap ------------------------------------------------------------------------------

bool Kit::heap_intact() const {
    for (const auto& [start, b] : blocks_)
        if (!guard_intact(b)) return false;
    return true;
}

int Kit::alloc(uint16_t size, void** block) {
    heap_for_this_machine();
    if (!block) return 4;
    *block = nullptr;
    if (size == 0) return 4;
    if (!heap_intact()) return 3;
    if (heap_used_ + heap_cost(size) > kHeapBytes) return 2;
    Block b;
    b.room = room_for(size);
    b.size = size;
    b.mem.reset(new (std::nothrow) uint8_t[b.room + kGuardBytes]);
    if (!b.mem) return 2;
    std::memset(b.mem.get(), 0, b.room);
    std::memset(b.mem.get() + b.room, kGuardByte, kGuardBytes);
    uint8_t* p = b.mem.get();
    blocks_.emplace(p, std::move(b));
    heap_used_ += heap_cost(size);
    *block = p;
    return 0;
}

int Kit::free_block(void* block) {
    heap_for_this_machine();
    auto it = blocks_.find(static_cast<const uint8_t*>(block));
    if (it == blocks_.end() || !guard_intact(it->second)) return 3;
    heap_used_ -= heap_cost(it->second.size);
    blocks_.erase(it);
    return 0;
}

size_t Kit::block_room(const void* block) const {
    auto it = blocks_.find(static_cast<const uint8_t*>(block));
    return it == blocks_.end() ? 0 : it->second.room;
}

}  // namespace

// ---- The kit's functions ---------------------------------------------------------------

void midasSetDefaults() { kit.set_defaults(); }
void midasInit() { kit.init(); }
mpModule* midasPlayModule(const char* fileName, int numEffectChns) { return kit.play(fileName, numEffectChns); }
int memAlloc(uint16_t size, void** block) { return kit.alloc(size, block); }
int memFree(void* block) { return kit.free_block(block); }
void midasStopModule(mpModule* module) { kit.stop(module); }
void midasClose() { kit.close(); }
void reset_midas() { kit.reset(); }
void midasPollBegin(const mpInformation* record) { kit.poll_begin(record); }
void midasPollEnd() { kit.poll_end(); }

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
void fail_next_shutdown() { kit.fail_shutdown = true; }
void forget_kept_song() { kit.forget_kept_song(); }
std::size_t block_room(const void* block) { return kit.block_room(block); }
}  // namespace zox::kit_testing

// ---- The kit's player ------------------------------------------------------------------

namespace zox {

namespace {

// Names of the commands, in each format's own numbering: a MOD's 0..F, an S3M's letters
// A..Z as 1..26. Commands without a name here get an empty one.
const char* mod_command_name(uint8_t command) {
    static const char* const names[] = {
        "Arpeggio",      "Slide up",       "Slide down",   "Tone portamento", "Vibrato",      "Tone+Vol slide",
        "Vibr+Vol slide", "Tremolo",       "Set panning",  "Sample offset",   "Volume slide", "Position jump",
        "Set volume",    "Pattern break",  "Extended",     "Set speed",
    };
    return command < std::size(names) ? names[command] : "";
}

const char* s3m_command_name(uint8_t command) {
    static const char* const names[] = {
        "",              "Set speed",       "Jump to order",  "Break pattern",  "Volume slide",  "Slide down",
        "Slide up",      "Tone portamento", "Vibrato",        "Tremor",         "Arpeggio",      "Vibr+Vol slide",
        "Tone+Vol slide", "Channel volume", "Channel vol slide", "Sample offset", "Panning slide", "Retrigger",
        "Tremolo",       "Special",         "Set tempo",      "Fine vibrato",   "Global volume", "Global vol slide",
        "Set panning",   "Panbrello",       "MIDI macro",
    };
    return command < std::size(names) ? names[command] : "";
}

// Samples per tick at tempo t: 2.5 ms * 125 / t, in whole samples as the player counts them.
int32_t tick_samples(int tempo) {
    return static_cast<int32_t>(std::max<int64_t>(1, kTickSamplesTimesBpm / std::max(tempo, 1)));
}

uint16_t field16(int32_t v) { return static_cast<uint16_t>(std::clamp<int32_t>(v, 0, 65535)); }

}  // namespace

struct KitPlayer::Impl {
    openmpt_module* mod = nullptr;
    ~Impl() {
        if (mod) openmpt_module_destroy(mod);
    }
};

KitPlayer::KitPlayer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
KitPlayer::~KitPlayer() = default;

std::unique_ptr<KitPlayer> KitPlayer::load(const uint8_t* data, size_t size, LoadError* error) {
    LoadError ignored;
    LoadError& why = error ? *error : ignored;
    why = LoadError::NotAModule;
    if (!data || size == 0) return nullptr;
    // At the song's end the player says so once and plays on (see next_tick).
    const openmpt_module_initial_ctl ctls[] = {{"play.at_end", "continue"}, {nullptr, nullptr}};
    int code = OPENMPT_ERROR_OK;
    auto impl = std::make_unique<Impl>();
    impl->mod = openmpt_module_create_from_memory2(data, size, openmpt_log_func_silent, nullptr,
                                                   openmpt_error_func_ignore, nullptr, &code, nullptr, ctls);
    if (!impl->mod) {
        if (code == OPENMPT_ERROR_OUT_OF_MEMORY) why = LoadError::OutOfMemory;
        return nullptr;
    }
    // The player tries its formats S3M before MOD; the kit takes these two and nothing else.
    const char* type = openmpt_module_get_metadata(impl->mod, "type");
    const std::string format = type ? type : "";
    openmpt_free_string(type);
    if (format != "s3m" && format != "mod") return nullptr;

    // Fixed mixer settings: the sound depends on nothing but the module. Linear
    // interpolation, as the Gravis Ultrasound mixes; a 70 % stereo width; short volume
    // ramps; no dither; no Amiga filter emulation.
    openmpt_module* m = impl->mod;
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT, 70);
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 1);
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_MASTERGAIN_MILLIBEL, 0);
    openmpt_module_ctl_set_integer(m, "dither", 0);
    openmpt_module_ctl_set_boolean(m, "render.resampler.emulate_amiga", 0);
    openmpt_module_set_repeat_count(m, 0);

    std::unique_ptr<KitPlayer> p(new (std::nothrow) KitPlayer(std::move(impl)));
    if (!p) {
        why = LoadError::OutOfMemory;
        return nullptr;
    }
    p->s3m_ = format == "s3m";
    p->channels_ = std::max(0, openmpt_module_get_num_channels(m));
    // An S3M whose every channel is switched off has no channels, though the player keeps
    // a few silent ones for it.
    if (p->s3m_ && size >= 96 && std::all_of(data + 64, data + 96, [](uint8_t c) { return c == 0xFF; }))
        p->channels_ = 0;
    p->initial_speed_ = openmpt_module_get_current_speed(m);
    p->initial_tempo_ = openmpt_module_get_current_tempo(m);
    p->cells_.assign(static_cast<size_t>(p->channels_), Cell{});
    p->last_note_.assign(static_cast<size_t>(p->channels_), 0);
    p->last_instrument_.assign(static_cast<size_t>(p->channels_), 0);
    why = LoadError::None;
    return p;
}

void KitPlayer::read_row_cells(int pattern, int row) {
    openmpt_module* m = impl_->mod;
    for (int c = 0; c < channels_; ++c) {
        Cell& cell = cells_[static_cast<size_t>(c)];
        cell.note = openmpt_module_get_pattern_row_channel_command(m, pattern, row, c, OPENMPT_MODULE_COMMAND_NOTE);
        cell.instrument =
            openmpt_module_get_pattern_row_channel_command(m, pattern, row, c, OPENMPT_MODULE_COMMAND_INSTRUMENT);
        cell.param = openmpt_module_get_pattern_row_channel_command(m, pattern, row, c, OPENMPT_MODULE_COMMAND_PARAMETER);
        // The effect as the module's own format writes it: a MOD's hex digit, an S3M's letter.
        const char* text = openmpt_module_format_pattern_row_channel_command(m, pattern, row, c, OPENMPT_MODULE_COMMAND_EFFECT);
        const char letter = text && text[0] && !text[1] ? text[0] : '\0';
        openmpt_free_string(text);
        cell.has_effect = true;
        if (!s3m_ && letter >= '0' && letter <= '9') {
            cell.effect = static_cast<uint8_t>(letter - '0');
        } else if (!s3m_ && letter >= 'A' && letter <= 'F') {
            cell.effect = static_cast<uint8_t>(letter - 'A' + 10);
        } else if (s3m_ && letter >= 'A' && letter <= 'Z') {
            cell.effect = static_cast<uint8_t>(letter - 'A' + 1);
        } else {
            cell.has_effect = false;
            cell.effect = 0;
            cell.param = 0;
        }
        // Notes 1..120 (1 is C-0); the values above are note-off and cut marks.
        if (cell.note >= 1 && cell.note <= 120) last_note_[static_cast<size_t>(c)] = cell.note;
        else cell.note = 0;
        if (cell.instrument != 0) last_instrument_[static_cast<size_t>(c)] = cell.instrument;
    }
}

bool KitPlayer::next_tick(std::vector<int16_t>& pcm, KitTick& tick, mpChanInfo* chans) {
    const size_t at = pcm.size();
    const bool played = next_tick(
        [&](size_t n) {
            pcm.resize(at + 2 * n);
            return pcm.data() + at;
        },
        tick, chans);
    if (played) pcm.resize(at + 2 * static_cast<size_t>(tick.length));
    return played;
}

bool KitPlayer::next_tick(const std::function<int16_t*(size_t)>& room, KitTick& tick, mpChanInfo* chans) {
    openmpt_module* m = impl_->mod;
    tick = {};
    // The first sample of a tick makes the player take the tick's row and effects; when it
    // finds the song's end instead it renders nothing once, and plays on at the next call.
    int16_t first[2] = {0, 0};
    size_t n = openmpt_module_read_interleaved_stereo(m, kRate, 1, first);
    if (n == 0 && ended_before_) return false;  // nothing to play after the end either
    if (n == 0) {
        tick.turned = true;
        ended_before_ = true;
        openmpt_module_set_repeat_count(m, -1);  // from here on the song loops by itself
        n = openmpt_module_read_interleaved_stereo(m, kRate, 1, first);
        if (n == 0) return false;
    }
    if (!tick.turned) ended_before_ = false;

    const int order = openmpt_module_get_current_order(m);
    const int row = openmpt_module_get_current_row(m);
    const int pattern = openmpt_module_get_current_pattern(m);
    const int speed = openmpt_module_get_current_speed(m);
    const int tempo = openmpt_module_get_current_tempo(m);
    tick.order = field16(order);
    tick.row = field16(row);
    tick.pattern = field16(pattern);
    tick.speed = field16(speed);
    tick.tempo = field16(tempo);
    const bool new_row = order != cells_order_ || row != cells_row_ || pattern != cells_pattern_ ||
                         ticks_on_row_ >= std::max(speed, 1);
    tick.row_start = new_row;
    if (new_row) {
        cells_order_ = order;
        cells_row_ = row;
        cells_pattern_ = pattern;
        ticks_on_row_ = 0;
        read_row_cells(pattern, row);
    }
    ++ticks_on_row_;

    // The rest of the tick.
    const int32_t want = tick_samples(tempo);
    int16_t* out = room(static_cast<size_t>(want));
    out[0] = first[0];
    out[1] = first[1];
    const size_t rest =
        want > 1 ? openmpt_module_read_interleaved_stereo(m, kRate, static_cast<size_t>(want - 1), out + 2) : 0;
    tick.length = static_cast<int32_t>(1 + rest);

    if (chans) {
        for (int c = 0; c < channels_; ++c) {
            const Cell& cell = cells_[static_cast<size_t>(c)];
            mpChanInfo& ci = chans[c];
            ci = {};
            // The channel's level as the player's meter shows it, on the 0..64 volume scale.
            const float level = std::max(openmpt_module_get_current_channel_vu_left(m, c),
                                         openmpt_module_get_current_channel_vu_right(m, c));
            const int volume = std::clamp(static_cast<int>(level * 64.0f + 0.5f), 0, 64);
            if (cell.note != 0) ci.flags |= mpChanNote;
            if (cell.instrument != 0) ci.flags |= mpChanInstrument;
            if (cell.has_effect) ci.flags |= mpChanCommand;
            if (volume != 0) ci.flags |= mpChanPlaying;
            ci.note = last_note_[static_cast<size_t>(c)];
            ci.instrument = last_instrument_[static_cast<size_t>(c)];
            ci.volume = static_cast<uint8_t>(volume);
            ci.command = cell.effect;
            ci.infobyte = cell.param;
            ci.volumebar = static_cast<uint8_t>(volume);
            ci.commandname = !cell.has_effect ? "" : s3m_ ? s3m_command_name(cell.effect) : mod_command_name(cell.effect);
        }
    }
    return true;
}

double KitPlayer::song_seconds() { return openmpt_module_get_duration_seconds(impl_->mod); }

std::optional<int64_t> module_length_ns(const std::filesystem::path& dir, const char* name) {
    std::vector<uint8_t> data;
    if (!read_data_file(dir, name, kMaxModuleBytes, &data)) return std::nullopt;
    if (data.empty()) return std::nullopt;
    auto player = KitPlayer::load(data.data(), data.size(), nullptr);
    if (!player) return std::nullopt;
    const double seconds = player->song_seconds();
    if (!(seconds > 0) || seconds > 1e6) return std::nullopt;
    return static_cast<int64_t>(seconds * 1e9);
}

}  // namespace zox
