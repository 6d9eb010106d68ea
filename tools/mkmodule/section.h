// One pattern of the song written in musical time: events are placed by tick (six ticks to
// a sixteenth note) and the pattern's rows may last different numbers of ticks, so that a
// given row can be made to start on a chosen beat. Encoding turns the events into cells,
// adds the speed changes and the pattern break on the control channel, and uses a note
// delay for an event that falls inside a row.
#pragma once

#include <string>
#include <vector>

#include "tools/mkmodule/s3m.h"

namespace zoxmod {

constexpr int kTicksPer16th = 6;
constexpr int kTicksPerBar = 16 * kTicksPer16th;

// Tick of sixteenth `step` of bar `bar`.
constexpr int at(int bar, int step = 0) { return (bar * 16 + step) * kTicksPer16th; }

constexpr int kRest = -1;   // no note
constexpr int kCut = -2;    // note cut

struct Event {
    int tick = 0;
    int channel = 0;
    int note = kRest;      // note number (C-4 = 48), kRest or kCut
    int instrument = 0;
    int volume = -1;       // 0..64, or -1 for none
    uint8_t command = kCmdNone;
    uint8_t info = 0;
    bool optional = false;  // an echo or ornament: gives way to anything else in its cell
};

class Section {
public:
    // `row_ticks[r]` is the length of row r in ticks (1..31), at most 64 rows.
    explicit Section(std::vector<int> row_ticks);
    // `bars` bars of sixteenth-note rows.
    static Section bars(int bars);

    int rows() const { return static_cast<int>(row_ticks_.size()); }
    int ticks() const { return total_; }
    int row_start(int row) const { return starts_.at(row); }
    const std::vector<int>& row_ticks() const { return row_ticks_; }

    // Ticks added to every event placed from now on.
    void set_origin(int tick) { origin_ = tick; }
    // Notes placed from now on, on the channels in `mask` (bit per channel), that fall on
    // the second sixteenth of an eighth come `ticks` late: a swing.
    void set_swing(int ticks, unsigned mask) {
        swing_ = ticks;
        swing_mask_ = mask;
    }

    void add(const Event& e);
    void note(int tick, int channel, int note, int instrument, int volume, bool optional = false);
    void command(int tick, int channel, uint8_t command, uint8_t info, bool optional = false);
    void volume(int tick, int channel, int volume);

    // The pattern for a module of `channels` channels; speed changes and the pattern break
    // go on `control_channel`.
    Pattern encode(int control_channel, int channels) const;

private:
    std::vector<int> row_ticks_;
    std::vector<int> starts_;
    int total_ = 0;
    int origin_ = 0;
    int swing_ = 0;
    unsigned swing_mask_ = 0;
    std::vector<Event> events_;
};

}  // namespace zoxmod
