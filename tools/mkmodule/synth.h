// Sample synthesis for the show's module: a fixed-seed random source, filters, and the
// instruments themselves. Pitched instruments are built from whole numbers of cycles per
// loop, so their loops join without a step, and carry no harmonic above what the highest
// note they play can take without folding back.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/mkmodule/s3m.h"

namespace zoxmod {

// Frames per cycle of every pitched sample: C-4 plays at 261.63 Hz, so their C-4 rate is
// 261.63 * kPeriod.
constexpr int kPeriod = 192;
// Playback rate of the one-shot drum and effect samples at C-4.
constexpr int kDrumRate = 44100;
// The note at which one-shot samples play at their own rate.
constexpr int kNoteC4 = 48;

// splitmix64: the only source of noise; every instrument seeds its own.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next();
    double uniform();  // [-1, 1)
private:
    uint64_t state_;
};

// Direct-form biquad sections (lowpass, highpass, bandpass), as in the usual cookbook.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double run(double x);
    void set_lowpass(double hz, double q, double rate);
    void set_highpass(double hz, double q, double rate);
    void set_bandpass(double hz, double q, double rate);
};

// The instruments of the module, in sample order (the instrument number is index + 1).
enum Instrument : int {
    kKick = 1,
    kSnare,
    kClosedHat,
    kOpenHat,
    kCrash,
    kTom,
    kClap,
    kImpact,
    kRiser,
    kSwell,
    kBass,
    kPad,
    kLead,
    kPluck,
    kPiano,
    kSubBass,
    kSawLead,
    kInstrumentCount = kSawLead
};

// The highest note `instrument` may play without folding back (-1 for no such instrument).
int top_note(int instrument);

// All samples, synthesised; the same values on every run.
std::vector<Sample> make_samples();

}  // namespace zoxmod
