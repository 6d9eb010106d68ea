#include "tools/mkmodule/synth.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>
#include <string>

namespace zoxmod {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kC4 = 261.6255653005986;
// The C-4 rate of the pitched samples.
constexpr double kToneRate = kC4 * kPeriod;

using Signal = std::vector<double>;

// Frames of a pitched sample that last `seconds` when it plays at note `note`.
size_t tone_frames(double seconds, int note) {
    return static_cast<size_t>(std::lround(seconds * kToneRate * std::exp2((note - kNoteC4) / 12.0)));
}
size_t drum_frames(double seconds, double rate = kDrumRate) { return static_cast<size_t>(std::lround(seconds * rate)); }

double raised_cosine(double x) {  // 0 at x <= 0, 1 at x >= 1
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    return 0.5 - 0.5 * std::cos(kPi * x);
}

// Fades the first `in` and the last `out` frames so the sample starts and ends at rest.
void fade_ends(Signal& s, size_t in, size_t out) {
    in = std::min(in, s.size());
    out = std::min(out, s.size());
    for (size_t i = 0; i < in; ++i) s[i] *= raised_cosine((i + 0.5) / static_cast<double>(in));
    for (size_t i = 0; i < out; ++i) s[s.size() - 1 - i] *= raised_cosine((i + 0.5) / static_cast<double>(out));
}

Sample finish(const char* name, const Signal& s, double peak, uint32_t c2spd, uint8_t volume) {
    double max = 0;
    for (double v : s) max = std::max(max, std::abs(v));
    if (max <= 0) throw std::logic_error(std::string("silent sample ") + name);
    const double gain = peak * 32767.0 / max;
    Sample out;
    out.name = name;
    out.c2spd = c2spd;
    out.volume = volume;
    out.data.reserve(s.size());
    for (double v : s) out.data.push_back(static_cast<int16_t>(std::lround(std::clamp(v * gain, -32767.0, 32767.0))));
    return out;
}

// One partial of a periodic tone: `cycles` whole cycles over the loop.
struct Partial {
    long cycles;
    double amp;
    double phase;
};

// Sums partials over `frames` frames; each partial is periodic over `loop` frames.
void add_partials(Signal& out, size_t loop, const std::vector<Partial>& partials) {
    for (const Partial& p : partials) {
        const double w = 2 * kPi * static_cast<double>(p.cycles) / static_cast<double>(loop);
        if (w >= kPi) continue;  // above the sample's own Nyquist limit
        // Exact angles every 1024 frames keep the rotation from drifting.
        for (size_t base = 0; base < out.size(); base += 1024) {
            std::complex<double> z = std::polar(1.0, p.phase + w * static_cast<double>(base % loop));
            const std::complex<double> step = std::polar(1.0, w);
            const size_t end = std::min(out.size(), base + 1024);
            for (size_t i = base; i < end; ++i) {
                out[i] += p.amp * z.imag();
                z *= step;
            }
        }
    }
}

// A looped tone: `attack` frames of onset, then one loop of kPeriod * m frames in which
// every partial has a whole number of cycles. `harmonic(k)` is the amplitude of harmonic k
// (1-based) up to `top`; `voices` are detuned copies, each offset by whole cycles per loop.
struct Voice {
    int offset;
    double gain;
};
template <class Harmonic>
Signal looped_tone(int m, int top, const std::vector<Voice>& voices, Harmonic harmonic,
                   size_t attack, Rng* random_phase) {
    const size_t loop = static_cast<size_t>(kPeriod) * static_cast<size_t>(m);
    Signal s(attack + loop, 0.0);
    std::vector<Partial> partials;
    for (const Voice& v : voices)
        for (int k = 1; k <= top; ++k) {
            const double phase = random_phase ? kPi * random_phase->uniform() : 0.0;
            partials.push_back({static_cast<long>(k) * (m + v.offset), v.gain * harmonic(k), phase});
        }
    add_partials(s, loop, partials);
    return s;
}

// The onset rises from rest over `fade_in` frames; the loop is the periodic part after the
// `attack` frames of onset.
Sample looped_sample(const char* name, Signal s, size_t attack, size_t fade_in, uint8_t volume) {
    fade_in = std::min(fade_in, attack);
    for (size_t i = 0; i < fade_in; ++i) s[i] *= raised_cosine((i + 0.5) / static_cast<double>(fade_in));
    Sample out = finish(name, s, 0.97, static_cast<uint32_t>(std::lround(kToneRate)), volume);
    out.loop = true;
    out.loop_start = static_cast<uint32_t>(attack);
    out.loop_end = static_cast<uint32_t>(s.size());
    return out;
}

// The highest note each instrument is built for: its partials stay below 19 kHz up to
// there. The one-shot drums play only at C-4, their own rate; the riser also an octave up.
constexpr int kTopNote[kInstrumentCount + 1] = {
    0,
    kNoteC4, kNoteC4, kNoteC4, kNoteC4, kNoteC4, kNoteC4, kNoteC4, kNoteC4,  // kick .. impact
    kNoteC4 + 12,                                                           // riser
    kNoteC4,                                                                // swell
    38,                                                                     // bass
    57,                                                                     // pad
    74,                                                                     // lead
    79,                                                                     // pluck
    72,                                                                     // piano
    72,                                                                     // sub bass
    74,                                                                     // saw lead
};

// The highest harmonic a sample may carry when its highest note is `note`: everything
// stays below 19 kHz.
int top_harmonic(int note, int cap) {
    const double f = kC4 * std::exp2((note - kNoteC4) / 12.0);
    return std::clamp(static_cast<int>(19000.0 / f), 1, std::min(cap, kPeriod / 2 - 1));
}

// ---- Drums and effects, at 44.1 kHz ----

Sample kick() {
    Signal s(drum_frames(0.45));
    Rng rng(0x6b69636bULL);
    Biquad click;
    click.set_lowpass(3500, 0.7, kDrumRate);
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = i / static_cast<double>(kDrumRate);
        const double f = 48 + 110 * std::exp(-t / 0.03) + 60 * std::exp(-t / 0.006);
        phase += 2 * kPi * f / kDrumRate;
        // A short boom, so the bass line under it stays clear.
        const double body = std::sin(phase) * std::exp(-t / 0.22) * (t < 0.1 ? 1.0 : std::exp(-(t - 0.1) / 0.1) * 0.5 + 0.5);
        const double snap = click.run(rng.uniform()) * std::exp(-t / 0.004) * 0.5;
        s[i] = std::tanh(1.8 * (body + snap)) / std::tanh(1.8);
    }
    fade_ends(s, 8, drum_frames(0.04));
    return finish("kick", s, 0.97, kDrumRate, 64);
}

Sample snare() {
    Signal s(drum_frames(0.38));
    Rng rng(0x736e617265ULL);
    Biquad hp, bp;
    hp.set_highpass(900, 0.7, kDrumRate);
    bp.set_bandpass(4200, 0.6, kDrumRate);
    double p1 = 0, p2 = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = i / static_cast<double>(kDrumRate);
        p1 += 2 * kPi * (180 + 60 * std::exp(-t / 0.01)) / kDrumRate;
        p2 += 2 * kPi * 330 / kDrumRate;
        const double tone = 0.7 * std::sin(p1) * std::exp(-t / 0.055) + 0.3 * std::sin(p2) * std::exp(-t / 0.03);
        const double n = rng.uniform();
        const double noise = (0.6 * hp.run(n) + 0.7 * bp.run(n)) * std::exp(-t / 0.13);
        s[i] = std::tanh(1.4 * (tone + noise));
    }
    fade_ends(s, 12, drum_frames(0.05));
    return finish("snare", s, 0.97, kDrumRate, 64);
}

Signal hat_signal(double seconds, double decay, uint64_t seed) {
    Signal s(drum_frames(seconds));
    Rng rng(seed);
    Biquad h1, h2, bp;
    h1.set_highpass(6500, 0.7, kDrumRate);
    h2.set_highpass(6500, 0.7, kDrumRate);
    bp.set_bandpass(10500, 1.2, kDrumRate);
    // A few inharmonic partials give the metal; the noise gives the air.
    const double metal[6] = {3150.0, 4260.0, 5380.0, 6720.0, 8110.0, 9430.0};
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = i / static_cast<double>(kDrumRate);
        double m = 0;
        for (double f : metal) m += std::sin(2 * kPi * f * t + f);
        const double n = h2.run(h1.run(rng.uniform() + 0.08 * m));
        s[i] = (0.8 * n + 0.5 * bp.run(n)) * std::exp(-t / decay);
    }
    fade_ends(s, 10, drum_frames(0.02));
    return s;
}

Sample closed_hat() { return finish("closed hat", hat_signal(0.15, 0.035, 0x686174ULL), 0.97, kDrumRate, 64); }
Sample open_hat() { return finish("open hat", hat_signal(0.5, 0.2, 0x6f68617469ULL), 0.97, kDrumRate, 64); }

Signal crash_signal(double seconds, double rate) {
    Signal s(drum_frames(seconds, rate));
    Rng rng(0x6372617368ULL);
    Biquad hp, hp2, lp;
    hp.set_highpass(2500, 0.7, rate);
    hp2.set_highpass(2500, 0.7, rate);
    lp.set_lowpass(std::min(15000.0, 0.4 * rate), 0.7, rate);
    std::vector<double> freq, dec;
    for (int k = 0; k < 24; ++k) {
        freq.push_back((2800 + 7000 * (0.5 + 0.5 * rng.uniform())) * std::min(1.0, rate / kDrumRate));
        dec.push_back(0.5 + 0.8 * (0.5 + 0.5 * rng.uniform()));
    }
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = i / rate;
        double m = 0;
        for (size_t k = 0; k < freq.size(); ++k) m += std::sin(2 * kPi * freq[k] * t + k) * std::exp(-t / dec[k]);
        const double n = hp2.run(hp.run(rng.uniform()));
        const double env = std::exp(-t / 0.9) * (1 + 1.5 * std::exp(-t / 0.03));
        s[i] = lp.run(0.9 * n * env + 0.04 * m);
    }
    fade_ends(s, 20, drum_frames(0.3, rate));
    return s;
}

Sample crash() { return finish("crash", crash_signal(1.5, kDrumRate), 0.97, kDrumRate, 64); }

Sample swell() {
    // The crash backwards, one bar long at the song's tempo, ending on its loudest moment.
    constexpr double rate = kDrumRate / 2;
    const size_t len = drum_frames(1.92, rate);
    const Signal c = crash_signal(1.92, rate);
    Signal s(len);
    for (size_t i = 0; i < len; ++i) s[i] = c[len - 1 - i];
    fade_ends(s, drum_frames(0.2, rate), drum_frames(0.006, rate));
    return finish("swell", s, 0.97, static_cast<uint32_t>(rate), 64);
}

// A tom at its highest pitch; fills play it at C-4 and below.
Sample tom() {
    Signal s(drum_frames(0.45));
    Rng rng(0x746f6dULL);
    Biquad lp;
    lp.set_lowpass(2000, 0.7, kDrumRate);
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = i / static_cast<double>(kDrumRate);
        phase += 2 * kPi * (195 + 100 * std::exp(-t / 0.04)) / kDrumRate;
        s[i] = std::tanh(1.5 * (std::sin(phase) * std::exp(-t / 0.22) + 0.25 * lp.run(rng.uniform()) * std::exp(-t / 0.02)));
    }
    fade_ends(s, 8, drum_frames(0.05));
    return finish("tom", s, 0.97, kDrumRate, 64);
}

Sample clap() {
    Signal s(drum_frames(0.35));
    Rng rng(0x636c6170ULL);
    Biquad bp, bp2;
    bp.set_bandpass(1300, 1.1, kDrumRate);
    bp2.set_bandpass(2400, 1.0, kDrumRate);
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = i / static_cast<double>(kDrumRate);
        double env = 0;
        for (int b = 0; b < 3; ++b) {
            const double tb = t - 0.011 * b;
            if (tb >= 0) env = std::max(env, std::exp(-tb / 0.006));
        }
        if (t >= 0.022) env = std::max(env, 0.8 * std::exp(-(t - 0.022) / 0.11));
        const double n = rng.uniform();
        s[i] = (bp.run(n) + 0.6 * bp2.run(n)) * env;
    }
    fade_ends(s, 10, drum_frames(0.04));
    return finish("clap", s, 0.97, kDrumRate, 64);
}

Sample impact() {
    // A deep boom under the cues; the crash that goes with it is a sample of its own.
    constexpr double rate = kDrumRate / 2;
    Signal s(drum_frames(2.0, rate));
    Rng rng(0x696d70616374ULL);
    Biquad lp;
    lp.set_lowpass(700, 0.7, rate);
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = i / rate;
        phase += 2 * kPi * (34 + 60 * std::exp(-t / 0.09)) / rate;
        const double boom = std::sin(phase) * std::exp(-t / 0.6);
        const double thud = lp.run(rng.uniform()) * std::exp(-t / 0.2) * 1.5;
        s[i] = std::tanh(1.3 * (boom + thud));
    }
    fade_ends(s, 6, drum_frames(0.4, rate));
    return finish("impact", s, 0.97, static_cast<uint32_t>(rate), 64);
}

Sample riser() {
    // Noise through a band that sweeps up over two bars, growing as it climbs.
    // Stored at 16 kHz: played an octave up for one bar, it climbs to twice as high.
    constexpr double rate = 16000;
    const double len = 3.84;
    Signal s(drum_frames(len, rate));
    Rng rng(0x7269736572ULL);
    Biquad bp1, bp2;
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = i / rate;
        const double x = t / len;
        const double fc = 250 * std::pow(6500.0 / 250.0, x);
        if (i % 16 == 0) {
            bp1.set_bandpass(fc, 2.0, rate);
            bp2.set_bandpass(fc, 2.0, rate);
        }
        phase += 2 * kPi * (120 * std::pow(8.0, x)) / rate;
        const double n = bp2.run(bp1.run(rng.uniform()));
        s[i] = (n * 3 + 0.15 * std::sin(phase)) * (0.05 + 0.95 * x * x);
    }
    fade_ends(s, drum_frames(0.05, rate), drum_frames(0.008, rate));
    return finish("riser", s, 0.97, static_cast<uint32_t>(rate), 64);
}

// ---- Pitched instruments ----

Sample bass() {
    // A low-passed sawtooth with a bright pluck at the start that settles into the loop.
    const int top = top_harmonic(kTopNote[kBass], 60);
    const size_t attack = tone_frames(0.18, 21);
    auto steady = [](int k) { return (1.0 / k) / (1.0 + std::pow(k / 7.0, 3.0)) * (k == 1 ? 1.6 : 1.0); };
    auto bright = [](int k) { return (1.0 / k) / (1.0 + std::pow(k / 22.0, 2.5)) * (k == 1 ? 1.6 : 1.0); };
    Signal base = looped_tone(4, top, {{0, 1.0}}, steady, attack, nullptr);
    Signal extra = looped_tone(4, top, {{0, 1.0}}, [&](int k) { return bright(k) - steady(k); }, attack, nullptr);
    for (size_t i = 0; i < attack; ++i) {
        const double x = static_cast<double>(i) / attack;
        base[i] += extra[i] * (1 - x) * (1 - x) * std::exp(-4 * x);
    }
    return looped_sample("bass", base, attack, tone_frames(0.003, 21), 64);
}

Sample sub_bass() {
    const size_t attack = tone_frames(0.01, 33);
    Signal s = looped_tone(4, 3, {{0, 1.0}}, [](int k) { return k == 1 ? 1.0 : (k == 2 ? 0.18 : 0.06); }, attack, nullptr);
    return looped_sample("sub bass", s, attack, attack, 64);
}

Sample pad() {
    // Five detuned saw voices with soft highs: a slow chorus inside a seamless loop.
    Rng rng(0x706164ULL);
    const int top = top_harmonic(kTopNote[kPad], 40);
    const size_t attack = tone_frames(0.16, 45);
    auto harmonic = [](int k) { return (1.0 / k) / (1.0 + std::pow(k / 9.0, 2.0)); };
    Signal s = looped_tone(160, top, {{-2, 0.7}, {-1, 0.9}, {0, 1.0}, {1, 0.9}, {2, 0.7}}, harmonic, attack, &rng);
    return looped_sample("pad", s, attack, attack, 64);
}

Sample lead() {
    // A pulse wave, slightly thinned at the top, with a second voice a few cents sharp.
    const int top = top_harmonic(kTopNote[kLead], 40);
    const size_t attack = tone_frames(0.004, 72);
    auto harmonic = [](int k) {
        return std::abs(std::sin(kPi * k * 0.38)) / k / (1.0 + std::pow(k / 14.0, 2.0));
    };
    Signal s = looped_tone(128, top, {{0, 1.0}, {1, 0.6}}, harmonic, attack, nullptr);
    return looped_sample("lead", s, attack, attack, 64);
}

Sample saw_lead() {
    // Three sawtooth voices a few cents apart: the brighter lead of the climaxes.
    Rng rng(0x7361776c656164ULL);
    const int top = top_harmonic(kTopNote[kSawLead], 40);
    const size_t attack = tone_frames(0.006, 72);
    auto harmonic = [](int k) { return (1.0 / k) / (1.0 + std::pow(k / 12.0, 2.0)); };
    Signal s = looped_tone(96, top, {{-1, 0.8}, {0, 1.0}, {1, 0.8}}, harmonic, attack, &rng);
    return looped_sample("saw lead", s, attack, attack, 64);
}

// A struck tone: partials at any frequency ratio, each dying away on its own. It never
// loops, so it is stored with half the frames per cycle of the looped tones.
constexpr int kStruckPeriod = kPeriod / 2;
constexpr double kStruckRate = kC4 * kStruckPeriod;
struct Struck {
    double ratio;
    double amp;
    double decay;  // seconds at C-4
};
Sample struck(const char* name, double seconds, const std::vector<Struck>& partials, int top_note) {
    Signal s(static_cast<size_t>(std::lround(seconds * kStruckRate)));
    const double ceiling = 19000.0 / std::exp2((top_note - kNoteC4) / 12.0);  // at C-4
    for (const Struck& p : partials) {
        if (p.ratio * kC4 >= std::min(ceiling, 0.45 * kStruckRate)) continue;
        const double w = 2 * kPi * p.ratio / kStruckPeriod;
        for (size_t i = 0; i < s.size(); ++i) {
            const double t = i / kStruckRate;
            s[i] += p.amp * std::sin(w * static_cast<double>(i)) * std::exp(-t / p.decay);
        }
    }
    fade_ends(s, static_cast<size_t>(0.002 * kStruckRate), static_cast<size_t>(0.08 * kStruckRate));
    return finish(name, s, 0.97, static_cast<uint32_t>(std::lround(kStruckRate)), 64);
}

Sample pluck() {
    std::vector<Struck> partials;
    for (int k = 1; k <= 24; ++k)
        partials.push_back({static_cast<double>(k), (k % 2 ? 1.0 : 0.6) / k, 0.55 / (1.0 + 0.35 * (k - 1))});
    return struck("pluck", 0.9, partials, kTopNote[kPluck]);
}

Sample piano() {
    // An electric piano: a clean fundamental, a softer octave, and a short bell-like tine.
    const std::vector<Struck> partials = {
        {1.0, 1.0, 1.6}, {2.0, 0.35, 0.9}, {3.0, 0.12, 0.5}, {4.0, 0.06, 0.3},
        {7.02, 0.10, 0.06}, {13.9, 0.04, 0.03},
    };
    return struck("piano", 2.2, partials, kTopNote[kPiano]);
}

}  // namespace

int top_note(int instrument) {
    return instrument >= 1 && instrument <= kInstrumentCount ? kTopNote[instrument] : -1;
}

uint64_t Rng::next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double Rng::uniform() { return static_cast<double>(next() >> 11) * (2.0 / 9007199254740992.0) - 1.0; }

double Biquad::run(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

namespace {
void set_coeffs(Biquad& f, double b0, double b1, double b2, double a0, double a1, double a2) {
    f.b0 = b0 / a0;
    f.b1 = b1 / a0;
    f.b2 = b2 / a0;
    f.a1 = a1 / a0;
    f.a2 = a2 / a0;
}
}  // namespace

void Biquad::set_lowpass(double hz, double q, double rate) {
    const double w = 2 * kPi * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    set_coeffs(*this, (1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}
void Biquad::set_highpass(double hz, double q, double rate) {
    const double w = 2 * kPi * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    set_coeffs(*this, (1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}
void Biquad::set_bandpass(double hz, double q, double rate) {
    const double w = 2 * kPi * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    set_coeffs(*this, alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha);
}

std::vector<Sample> make_samples() {
    std::vector<Sample> s;
    s.push_back(kick());
    s.push_back(snare());
    s.push_back(closed_hat());
    s.push_back(open_hat());
    s.push_back(crash());
    s.push_back(tom());
    s.push_back(clap());
    s.push_back(impact());
    s.push_back(riser());
    s.push_back(swell());
    s.push_back(bass());
    s.push_back(pad());
    s.push_back(lead());
    s.push_back(pluck());
    s.push_back(piano());
    s.push_back(sub_bass());
    s.push_back(saw_lead());
    if (s.size() != kInstrumentCount) throw std::logic_error("instrument table out of step");
    return s;
}

}  // namespace zoxmod
