#include "tools/mkmodule/section.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace zoxmod {

Section::Section(std::vector<int> row_ticks) : row_ticks_(std::move(row_ticks)) {
    if (row_ticks_.empty() || row_ticks_.size() > kRowsPerPattern)
        throw std::invalid_argument("a pattern has 1 to 64 rows");
    for (int t : row_ticks_) {
        if (t < 1 || t > 31) throw std::invalid_argument("a row lasts 1 to 31 ticks");
        starts_.push_back(total_);
        total_ += t;
    }
    starts_.push_back(total_);
}

Section Section::bars(int bars) { return Section(std::vector<int>(static_cast<size_t>(bars) * 16, kTicksPer16th)); }

void Section::add(const Event& event) {
    Event e = event;
    e.tick += origin_;
    if (swing_ != 0 && e.note != kRest && e.channel >= 0 && e.channel < 32 && (swing_mask_ >> e.channel & 1) &&
        e.tick % (2 * kTicksPer16th) == kTicksPer16th)
        e.tick += swing_;
    if (e.tick < 0 || e.tick >= total_) {
        // An echo or an ornament may run past the pattern's end; nothing else may.
        if (e.optional) return;
        throw std::logic_error("an event outside its pattern (channel " + std::to_string(e.channel) + ", tick " +
                               std::to_string(e.tick) + ")");
    }
    events_.push_back(e);
}

void Section::note(int tick, int channel, int note, int instrument, int volume, bool optional) {
    Event e;
    e.optional = optional;
    e.tick = tick;
    e.channel = channel;
    e.note = note;
    e.instrument = note == kCut ? 0 : instrument;
    e.volume = volume;
    add(e);
}

void Section::command(int tick, int channel, uint8_t command, uint8_t info, bool optional) {
    Event e;
    e.optional = optional;
    e.tick = tick;
    e.channel = channel;
    e.command = command;
    e.info = info;
    add(e);
}

void Section::volume(int tick, int channel, int volume) {
    Event e;
    e.tick = tick;
    e.channel = channel;
    e.volume = volume;
    add(e);
}

Pattern Section::encode(int control_channel, int channels) const {
    if (control_channel < 0 || control_channel >= channels || channels > kMaxChannels)
        throw std::invalid_argument("no such control channel");
    Pattern p;
    std::array<std::array<bool, kMaxChannels>, kRowsPerPattern> optional{}, soft_note{};
    auto fail = [](const std::string& why, const Event& e) {
        throw std::logic_error(why + " (channel " + std::to_string(e.channel) + ", tick " + std::to_string(e.tick) + ")");
    };
    for (const Event& e : events_) {
        if (e.channel < 0 || e.channel >= kMaxChannels) fail("no such channel", e);
        const auto it = std::upper_bound(starts_.begin(), starts_.end(), e.tick);
        const int row = static_cast<int>(it - starts_.begin()) - 1;
        const int delay = e.tick - starts_[row];
        Cell& c = p.rows[row][e.channel];
        // Inside a row an ornament has no place, and an echo only in a cell of its own.
        if (delay > 0 && e.optional && (e.note == kRest || c.note != kNoNote || c.command != kCmdNone)) continue;
        if (e.note != kRest) {
            const uint8_t note = e.note == kCut ? kNoteOff : note_byte(e.note);
            if (c.note == kNoteOff && note != kNoteOff) c.note = kNoNote;  // a new note ends the old anyway
            if (note == kNoteOff && c.note != kNoNote) continue;
            if (c.note != kNoNote && e.optional) continue;  // an echo gives way
            if (c.note != kNoNote && soft_note[row][e.channel]) {
                c.note = kNoNote;  // a note replaces an echo
                c.volume = kNoVolume;
            }
            soft_note[row][e.channel] = e.optional;
            if (c.note != kNoNote) {
                // The same stroke written twice (a fill over a beat) sounds once, the louder.
                if (c.note != note || c.instrument != e.instrument) fail("two notes in one cell", e);
                if (e.volume > c.volume || c.volume == kNoVolume) c.volume = static_cast<uint8_t>(std::min(e.volume, 64));
                continue;
            }
            c.note = note;
            c.instrument = static_cast<uint8_t>(e.instrument);
        }
        if (e.volume >= 0) {
            if (c.volume != kNoVolume && c.volume != e.volume) fail("two volumes in one cell", e);
            c.volume = static_cast<uint8_t>(std::min(e.volume, 64));
        }
        if (e.command != kCmdNone) {
            bool& soft = optional[row][e.channel];
            if (c.command == kCmdNone || (soft && !e.optional)) {
                c.command = e.command;
                c.info = e.info;
                soft = e.optional;
            } else if (!e.optional) {
                fail("two commands in one cell", e);
            }
        }
        if (delay > 0) {
            // The event falls inside the row: its note waits for its own tick.
            if (e.note == kRest || delay > 15) fail("an event inside a row must be a note", e);
            if (c.command != kCmdNone && !optional[row][e.channel] &&
                !(c.command == kCmdSpecial && c.info == (0xD0 | delay)))
                fail("no room for a note delay", e);
            optional[row][e.channel] = false;
            c.command = kCmdSpecial;
            c.info = static_cast<uint8_t>(0xD0 | delay);
        }
    }
    // Every pattern states its speed on its first row, and wherever it changes.
    for (int r = 0; r < rows(); ++r) {
        if (r == 0 || row_ticks_[r] != row_ticks_[r - 1]) {
            Cell& c = p.rows[r][control_channel];
            if (c.command != kCmdNone) throw std::logic_error("control channel is busy");
            c.command = kCmdSpeed;
            c.info = static_cast<uint8_t>(row_ticks_[r]);
        }
    }
    // A short pattern breaks on its last row: on the control channel, or if that row
    // changes the speed, on the last channel with room for it.
    if (rows() < kRowsPerPattern) {
        auto& last = p.rows[rows() - 1];
        int ch = control_channel;
        for (int c = channels - 1; last[ch].command != kCmdNone; --c) {
            if (c < 0) throw std::logic_error("no room for the pattern break");
            ch = c;
        }
        last[ch].command = kCmdBreak;
        last[ch].info = 0;
    }
    return p;
}

}  // namespace zoxmod
