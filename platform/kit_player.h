// The music kit's module player on its own, off any machine: loads a MOD or S3M module with
// libopenmpt and renders it tick by tick at 44,100 Hz, 16-bit stereo, always with the same
// mixer settings, so the same module gives the same samples on every run. The kit plays
// through it; tools and tests use it to look at a module exactly as the kit plays it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/midas.h"

namespace zox {

// The largest module file the kit takes; a bigger one is refused before it is read.
constexpr uint64_t kMaxModuleBytes = 32u << 20;

// The player's rate, stereo samples a second, and its tick: at tempo (BPM) t a tick is
// kTickSamplesTimesBpm / t samples long (2.5 ms * 125 / t); a row of speed s is s ticks.
constexpr int kPlayerRate = 44100;
constexpr int64_t kTickSamplesTimesBpm = int64_t{kPlayerRate} * 5 / 2;  // 110,250

// One rendered tick and the song state it played.
struct KitTick {
    int32_t length = 0;  // samples
    uint16_t order = 0, row = 0, pattern = 0, speed = 0, tempo = 0;
    bool row_start = false;  // the first tick of a row
    // The song reached its end (it had played its last order, or a jump would have taken it
    // back to a row it had played) just before this tick; this tick goes on as the module
    // says, from the row it loops to.
    bool turned = false;
};

class KitPlayer {
public:
    enum class LoadError { None, OutOfMemory, NotAModule };

    // Loads a module from memory. Only MOD and S3M are taken (S3M tried before MOD); anything
    // else, or a file the player cannot read, gives nullptr and NotAModule.
    static std::unique_ptr<KitPlayer> load(const uint8_t* data, size_t size, LoadError* error);
    ~KitPlayer();
    KitPlayer(const KitPlayer&) = delete;
    KitPlayer& operator=(const KitPlayer&) = delete;

    int channels() const { return channels_; }
    // The song's opening speed and tempo.
    int initial_speed() const { return initial_speed_; }
    int initial_tempo() const { return initial_tempo_; }
    // "mod" or "s3m".
    const char* format() const { return s3m_ ? "s3m" : "mod"; }

    // Renders the next tick: appends its samples (interleaved L, R) to `pcm` and, when
    // `chans` is given, writes channels() records of its channels there. Returns false,
    // with nothing appended, once the song cannot go on at all.
    bool next_tick(std::vector<int16_t>& pcm, KitTick& tick, mpChanInfo* chans);
    // The same into the caller's memory: once the tick's length is known, `room(n)` says
    // where room for n stereo samples lies (the tick may come out shorter; tick.length says).
    // Asks for no room when it returns false.
    bool next_tick(const std::function<int16_t*(size_t)>& room, KitTick& tick, mpChanInfo* chans);

    // The length of the song's way from its first order to its end, in seconds.
    double song_seconds();

private:
    struct Impl;
    explicit KitPlayer(std::unique_ptr<Impl> impl);
    void read_row_cells(int pattern, int row);

    std::unique_ptr<Impl> impl_;
    int channels_ = 0;
    int initial_speed_ = 6, initial_tempo_ = 125;
    bool s3m_ = false;
    bool ended_before_ = false;  // the last read found the song's end
    // Per channel: the cells of the row now playing and the note and instrument it last played.
    struct Cell {
        uint8_t note = 0, instrument = 0, effect = 0, param = 0;
        bool has_effect = false;
    };
    std::vector<Cell> cells_;
    std::vector<uint8_t> last_note_, last_instrument_;
    int cells_pattern_ = -1, cells_row_ = -1, cells_order_ = -1;
    int ticks_on_row_ = 0;
};

// The length of the module `name` in `dir`, opened as the demo's own open finds and refuses
// files, in nanoseconds; nullopt when there is no playable module there.
std::optional<int64_t> module_length_ns(const std::filesystem::path& dir, const char* name);

}  // namespace zox
