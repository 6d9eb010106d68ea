// A Scream Tracker 3 module in memory and its file form: the header, the order list, the
// sample headers with their 16-bit sample data, and the packed patterns.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zoxmod {

constexpr int kMaxChannels = 16;
constexpr int kRowsPerPattern = 64;

// Commands, by letter (A = 1).
enum Command : uint8_t {
    kCmdNone = 0,
    kCmdSpeed = 'A' - '@',       // Axx ticks per row
    kCmdBreak = 'C' - '@',       // Cxx pattern break
    kCmdVolSlide = 'D' - '@',    // Dxy volume slide
    kCmdPortaDown = 'E' - '@',
    kCmdPortaUp = 'F' - '@',
    kCmdTonePorta = 'G' - '@',
    kCmdVibrato = 'H' - '@',
    kCmdVibVolSlide = 'K' - '@',
    kCmdOffset = 'O' - '@',      // Oxx sample offset, xx * 256 frames
    kCmdSpecial = 'S' - '@',     // S8x pan, SCx note cut, SDx note delay
    kCmdTempo = 'T' - '@',       // Txx beats per minute
    kCmdGlobalVol = 'V' - '@',
};

constexpr uint8_t kNoNote = 255;
constexpr uint8_t kNoteOff = 254;
constexpr uint8_t kNoVolume = 255;

struct Cell {
    uint8_t note = kNoNote;     // (octave << 4) | semitone, or kNoteOff
    uint8_t instrument = 0;     // 1-based, 0 = none
    uint8_t volume = kNoVolume; // 0..64
    uint8_t command = kCmdNone;
    uint8_t info = 0;
    bool empty() const {
        return note == kNoNote && instrument == 0 && volume == kNoVolume && command == kCmdNone;
    }
};

struct Pattern {
    std::array<std::array<Cell, kMaxChannels>, kRowsPerPattern> rows{};
};

struct Sample {
    std::string name;            // up to 27 characters
    std::vector<int16_t> data;   // signed 16-bit, mono
    bool loop = false;
    uint32_t loop_start = 0;     // in sample frames
    uint32_t loop_end = 0;       // one past the last looped frame
    uint8_t volume = 64;         // default volume 0..64
    uint32_t c2spd = 8363;       // playback rate of note C-4
};

struct Module {
    std::string title;                 // up to 27 characters
    int channels = 0;                  // 1..kMaxChannels
    std::array<uint8_t, kMaxChannels> pan{};  // 0 (left) .. 15 (right)
    uint8_t global_volume = 64;
    uint8_t master_volume = 48;        // 16..127
    uint8_t initial_speed = 6;
    uint8_t initial_tempo = 125;
    std::vector<uint8_t> orders;       // pattern numbers in playing order
    std::vector<Pattern> patterns;
    std::vector<Sample> samples;
};

// Tracker note byte for a note number counted in semitones from C-0 (C-4 is 48).
uint8_t note_byte(int note);

// The module as an .S3M file. Throws std::invalid_argument on a module that cannot be
// written (too many channels, patterns or samples, a loop outside its sample).
std::vector<uint8_t> write_s3m(const Module& module);

}  // namespace zoxmod
