// The composition and its timeline.
//
// Tempo 125 throughout: a tick is 20 ms, a sixteenth-note row 6 ticks (0.12 s), a bar of
// 16 rows 1.92 s. The song plays its positions in order, one pattern each.
//
// Where a scene acts on a row rather than a position, the pattern is written so that row
// starts on a downbeat: the rows before it are shortened or lengthened (1, 2, 3 or 12
// ticks instead of 6) while the music keeps its sixteenth-note grid. Positions 26 and 28
// open with a short bar (two and three beats), so the cut comes as soon as the object has
// shrunk away; position 24 opens with a lead-in as long as the first picture's fade-out,
// so the web cube arrives on the downbeat of its groove, as the torus does at row 41 of
// position 26.
//
// The table of positions is kTimeline below; `mkmodule --timeline` prints it together with
// the time each scene needs.
#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "tools/mkmodule/module.h"
#include "tools/mkmodule/section.h"
#include "tools/mkmodule/synth.h"

namespace zoxmod {

namespace {

constexpr int kTempo = 125;
constexpr double kTickSeconds = 2.5 / kTempo;
// Scale of every volume in the song; with the header's master volume it sets the mix's
// peaks near -1 dBFS in the music kit.
constexpr double kMixLevel = 0.97;
// The first picture's fade-out at the start of position 24, in ticks (63 retraces).
constexpr int kWebLeadIn = 45;

const std::vector<TimelineEntry> kTimeline = {
    {0, 0, "logo intro (black)", "pad swell, reverse cymbal", 12, "6", kTempo, 1.44},
    {1, 1, "logo intro (black)", "one-beat pickup", 4, "6", kTempo, 0.48},
    {2, 2, "caption 1 unfolds", "phrase 1: Am F G", 48, "6", kTempo, 5.76},
    {3, 3, "caption 1 melts", "E, fill", 16, "6", kTempo, 1.92},
    {4, 4, "caption 2 unfolds", "phrase 2, kick and arpeggio", 48, "6", kTempo, 5.76},
    {5, 5, "caption 2 melts", "E, snare fill", 16, "6", kTempo, 1.92},
    {6, 6, "caption 3 unfolds", "phrase 3, backbeat", 48, "6", kTempo, 5.76},
    {7, 7, "caption 3 melts", "E, fill and riser", 16, "6", kTempo, 1.92},
    {8, 8, "caption 4 unfolds", "phrase 4, lead motif", 48, "6", kTempo, 5.76},
    {9, 9, "caption 4 melts", "E, fill", 16, "6", kTempo, 1.92},
    {10, 10, "title; melts at row 48", "title phrase; fill from row 48", 64, "6", kTempo, 7.68},
    {11, 11, "fire cube", "drive: theme A", 64, "6", kTempo, 7.68},
    {12, 12, "fire cube", "drive: theme B", 64, "6", kTempo, 7.68},
    {13, 13, "fire cube", "build-up: Dm E, riser", 32, "6", kTempo, 3.84},
    {14, 14, "fire cube shrinks, ends at row 31", "32nd roll; hit at row 31", 47, "3/6", kTempo, 3.84},
    {15, 15, "texture cube fades in", "calm: Am7 Fmaj7 Dm7 Esus4", 64, "6", kTempo, 7.68},
    {16, 16, "texture cube turns", "calm, piano melody", 64, "6", kTempo, 7.68},
    {17, 17, "texture cube shrinks", "build-up: Dm E", 32, "6", kTempo, 3.84},
    {18, 18, "shield drops in", "shield groove: theme C", 64, "6", kTempo, 7.68},
    {19, 19, "shield", "shield groove: theme C'", 64, "6", kTempo, 7.68},
    {20, 20, "shield shrinks, ends at row 31", "breakdown, stop, drop at row 31", 63, "6/12", kTempo, 7.68},
    {21, 21, "plasma cube", "climax", 64, "6", kTempo, 7.68},
    {22, 22, "plasma cube shrinks, ends at row 31", "32nd roll; breath from row 31", 47, "3/6", kTempo, 3.84},
    {23, 23, "first picture", "breath: piano over pads", 64, "6", kTempo, 7.68},
    {24, 24, "picture fades; web cube rises, row 8", "lead-in; half-time groove from row 8", 56, "6/3", kTempo, 6.66},
    {25, 25, "web cube", "half-time groove", 64, "6", kTempo, 7.68},
    {26, 26, "web cube shrinks, ends at row 41", "groove on, fill; torus groove, row 41", 57, "2/1/6", kTempo, 2.88},
    {27, 27, "torus", "theme B on the saw lead", 64, "6", kTempo, 7.68},
    {28, 28, "torus shrinks, ends at row 41", "3/4 fill; picture theme from row 41", 57, "2/1/6", kTempo, 3.36},
    {29, 29, "second picture", "theme on piano", 64, "6", kTempo, 7.68},
    {30, 30, "end scroller", "outro: theme A", 64, "6", kTempo, 7.68},
    {31, 31, "end scroller; volume fade", "cadence; last chord rings from row 24", 64, "6", kTempo, 7.68},
    {32, 32, "(after the show)", "the chord dies away", 32, "6", kTempo, 3.84},
};

// ---- What the scenes cost on the machine ----

constexpr double kRetrace = 1.0 / 70;
constexpr double kVideoByte = 0.2e-6;
constexpr double kPort = 1e-6;
constexpr double kModeSet = 0.005;
constexpr double kPageCopy = 64000 * kVideoByte;           // a whole frame to video memory
constexpr double kFrame3d = kPageCopy + 256 * 4 * kPort;   // plus, at worst, a DAC load
constexpr double kZoom = 0.27;                             // the 80 zoom steps of a caption
constexpr double kMeltStep = 70 * 320 * 5 * kVideoByte;    // one melt step
constexpr double kFadeUp = 512 * kRetrace;                 // a complete fade-up
constexpr double kFadeDown = 64 * kRetrace;
constexpr double kPlotPictures = 2 * 64000 * (2 * kPort + kVideoByte);  // the scroller's set-up

double with_margin(double seconds) { return seconds * 1.1 + 0.15; }

// Trims of the instruments (by instrument number), for the balance of the mix.
const double kTrim[kInstrumentCount + 1] = {
    1.0,
    0.82,  // kick: the peaks of the mix are its; held back so the rest can be louder
    1.0,   // snare
    1.0,   // closed hat
    1.0,   // open hat
    1.0,   // crash
    1.0,   // tom
    1.0,   // clap
    0.9,   // impact
    1.0,   // riser
    1.0,   // swell
    0.8,   // bass: under the kick
    1.35,  // pad
    1.0,   // lead
    1.0,   // pluck
    1.0,   // piano
    1.0,   // sub bass
    0.9,   // saw lead
};

// ---- Channels ----

enum Channel : int {
    kChKick, kChSnare, kChHat, kChPerc, kChBass, kChPad1, kChPad2, kChPad3,
    kChLead, kChEcho, kChArp, kChFx, kChFx2, kChArpEcho, kChControl, kChannels
};
// Panned as the trackers of the time panned: the kick, the snare and the bass in the
// middle, the lead right with its echo far left, the arpeggio left with its echo right,
// the hats and the percussion at the two edges, the pad's voices spread; both sides sound
// equally loud.
const int kPan[kChannels] = {8, 7, 14, 0, 7, 0, 15, 1, 12, 0, 1, 12, 14, 14, 8};

// A small, fixed variation of a note's volume (-3..+3), so repeated strokes are not all
// alike; the same on every run.
int jitter(int tick, int channel) {
    Rng rng(static_cast<uint64_t>(tick) * 64 + static_cast<uint64_t>(channel) + 0x7a6f78ULL);
    return static_cast<int>(rng.next() % 7) - 3;
}

// ---- Harmony ----

struct Chord {
    int bass;      // root, in the bass register
    int tones[3];  // pad voicing around middle C
};
// Note numbers: C-4 = 48.
const Chord Am{21, {45, 48, 52}};
const Chord F{17, {45, 48, 53}};
const Chord C{24, {43, 48, 52}};
const Chord G{19, {43, 47, 50}};
const Chord E{16, {44, 47, 52}};
const Chord Dm{26, {45, 50, 53}};
const Chord Em{16, {43, 47, 52}};
const Chord Am7{21, {43, 48, 52}};
const Chord Fmaj7{17, {45, 48, 52}};
const Chord Dm7{26, {45, 48, 53}};
const Chord Em7{16, {43, 47, 50}};
const Chord Esus4{16, {45, 47, 52}};

bool same(const Chord& a, const Chord& b) {
    return a.bass == b.bass && a.tones[0] == b.tones[0] && a.tones[1] == b.tones[1] && a.tones[2] == b.tones[2];
}

// ---- Melodies: "A4:2 C5:2 r:4 ..." (note and octave, then length in sixteenths) ----

struct Tone {
    int step;    // start, in sixteenths from the phrase start
    int length;  // in sixteenths
    int note;    // kRest for a rest
};

std::vector<Tone> melody(const std::string& text) {
    std::vector<Tone> out;
    int step = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '|') {
            ++i;
            continue;
        }
        const size_t end = text.find_first_of(" |", i);
        const std::string tok = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? text.size() : end;
        const size_t colon = tok.find(':');
        if (colon == std::string::npos) throw std::invalid_argument("melody token " + tok);
        const int length = std::stoi(tok.substr(colon + 1));
        const std::string name = tok.substr(0, colon);
        int note = kRest;
        if (name != "r") {
            static const int semis[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
            if (name[0] < 'A' || name[0] > 'G') throw std::invalid_argument("melody note " + tok);
            int semi = semis[name[0] - 'A'];
            size_t k = 1;
            if (name[k] == '#') ++semi, ++k;
            else if (name[k] == 'b') --semi, ++k;
            note = std::stoi(name.substr(k)) * 12 + semi;
        }
        out.push_back({step, length, note});
        step += length;
    }
    return out;
}

// ---- Parts ----

// A melodic line on the lead with its echo three sixteenths later, softer, on the other
// side. Long notes get a gentle vibrato; rests let the note die with a quick slide.
void lead_line(Section& s, int bar, const std::string& text, int volume, int instrument = kLead,
               bool echo = true) {
    for (const Tone& t : melody(text)) {
        for (int pass = 0; pass < (echo ? 2 : 1); ++pass) {
            const int ch = pass == 0 ? kChLead : kChEcho;
            const int delay = pass == 0 ? 0 : 3;
            const int vol = pass == 0 ? volume : volume * 2 / 5;
            const int start = at(bar, t.step + delay);
            if (t.note == kRest) {
                s.command(start, ch, kCmdVolSlide, 0x0C, pass == 1);
                continue;
            }
            s.note(start, ch, t.note, instrument, vol, pass == 1);
            if ((instrument == kLead || instrument == kSawLead) && t.length >= 4)
                for (int k = 2; k < t.length; ++k) s.command(at(bar, t.step + delay + k), ch, kCmdVibrato, 0x62, true);
        }
    }
}

// Pad chords, one per bar: the first is struck, and the voices glide to each next chord in
// a tick or two (tone portamento), so the pad changes without a break in its waves; a
// chord that repeats is held.
void pads(Section& s, int bar, const std::vector<Chord>& chords, int volume) {
    for (size_t b = 0; b < chords.size(); ++b) {
        if (b > 0 && same(chords[b], chords[b - 1])) continue;
        const int tick = at(bar + static_cast<int>(b));
        for (int v = 0; v < 3; ++v) {
            if (b == 0) {
                s.note(tick, kChPad1 + v, chords[b].tones[v], kPad, volume);
            } else if (chords[b].tones[v] != chords[b - 1].tones[v]) {
                s.note(tick, kChPad1 + v, chords[b].tones[v], 0, -1);
                s.command(tick, kChPad1 + v, kCmdTonePorta, 0xFF);
            }
        }
    }
}

// Slides the pads (and whatever else is named) down to silence over `rows` rows.
void fade_out(Section& s, int tick, int rows, std::initializer_list<int> channels, uint8_t rate = 0x02) {
    for (int ch : channels)
        for (int r = 0; r < rows; ++r) s.command(tick + r * kTicksPer16th, ch, kCmdVolSlide, rate);
}

enum BassStyle { kBassPulse, kBassDrive, kBassSynco, kBassHalf };

void bass_bar(Section& s, int bar, const Chord& c, BassStyle style, int volume) {
    const int r = c.bass;
    switch (style) {
    case kBassHalf:
        s.note(at(bar), kChBass, r, kBass, volume);
        s.note(at(bar, 8), kChBass, r, kBass, volume - 8);
        break;
    // The bass gives way where the kick falls on the beat and leans on the steps between:
    // the pump of a sidechained bass, and headroom for both.
    case kBassPulse:
        for (int k = 0; k < 8; ++k) s.note(at(bar, 2 * k), kChBass, k % 2 ? r + 12 : r, kBass, k % 2 ? volume : volume - 12);
        break;
    case kBassDrive: {
        static const int oct[16] = {0, 0, 12, 0, 0, 12, 0, 12, 0, 0, 12, 0, 0, 12, 0, 12};
        static const int lean[16] = {-14, -6, 0, -4, -14, -6, 0, -4, -14, -6, 0, -4, -14, -6, 0, -4};
        for (int k = 0; k < 16; ++k) s.note(at(bar, k), kChBass, r + oct[k], kBass, volume + lean[k]);
        break;
    }
    case kBassSynco: {
        static const int steps[] = {0, 3, 6, 8, 11, 14};
        static const int oct[] = {0, 0, 12, 0, 0, 12};
        for (int k = 0; k < 6; ++k) s.note(at(bar, steps[k]), kChBass, r + oct[k], kBass, k == 0 ? volume : volume - 8);
        break;
    }
    }
}

enum DrumStyle { kDrumsHats, kDrumsPulse, kDrumsFour, kDrumsDrive, kDrumsHalf, kDrumsShield };

void drum_bar(Section& s, int bar, DrumStyle style, int volume = 64, bool fill_end = false) {
    auto v = [&](int x) { return x * volume / 64; };
    // Hats vary a little from stroke to stroke.
    auto hat = [&](int k, int instrument, int vol) {
        s.note(at(bar, k), kChHat, kNoteC4, instrument, vol + jitter(at(bar, k), kChHat));
    };
    const int end = fill_end ? 12 : 16;  // a fill takes the last beat
    switch (style) {
    case kDrumsHats:
        for (int k = 2; k < end; k += 4) hat(k, kClosedHat, v(44));
        break;
    case kDrumsPulse:
        s.note(at(bar), kChKick, kNoteC4, kKick, v(56));
        s.note(at(bar, 8), kChKick, kNoteC4, kKick, v(48));
        for (int k = 2; k < end; k += 4) hat(k, kClosedHat, v(48));
        break;
    case kDrumsFour:
        for (int k = 0; k < 16; k += 4) s.note(at(bar, k), kChKick, kNoteC4, kKick, v(60));
        s.note(at(bar, 4), kChSnare, kNoteC4, kSnare, v(48));
        if (end > 12) s.note(at(bar, 12), kChSnare, kNoteC4, kSnare, v(48));
        for (int k = 0; k < end; k += 2) hat(k, kClosedHat, k % 4 ? v(54) : v(32));
        break;
    case kDrumsDrive:
        for (int k = 0; k < 16; k += 4) s.note(at(bar, k), kChKick, kNoteC4, kKick, v(62));
        s.note(at(bar, 4), kChSnare, kNoteC4, kSnare, v(52));
        if (end > 12) s.note(at(bar, 12), kChSnare, kNoteC4, kSnare, v(52));
        for (int k = 0; k < end; ++k) {
            if (k % 4 == 2) hat(k, kOpenHat, v(40));
            else hat(k, kClosedHat, k % 2 ? v(32) : v(46));
        }
        break;
    case kDrumsHalf:
        s.note(at(bar), kChKick, kNoteC4, kKick, v(62));
        s.note(at(bar, 10), kChKick, kNoteC4, kKick, v(52));
        s.note(at(bar, 8), kChSnare, kNoteC4, kSnare, v(54));
        for (int k = 0; k < end; k += 2) hat(k, kClosedHat, k % 4 ? v(48) : v(36));
        if (end > 14) s.note(at(bar, 14), kChPerc, kNoteC4, kOpenHat, v(38));
        break;
    case kDrumsShield:
        for (int k = 0; k < 16; k += 4) s.note(at(bar, k), kChKick, kNoteC4, kKick, v(60));
        s.note(at(bar, 4), kChPerc, kNoteC4, kClap, v(50));
        if (end > 12) s.note(at(bar, 12), kChPerc, kNoteC4, kClap, v(50));
        for (int k = 0; k < end; ++k) {
            if (k % 4 == 2) hat(k, kOpenHat, v(40));
            else if (k % 2 == 0) hat(k, kClosedHat, v(44));
            else hat(k, kClosedHat, v(26));
        }
        break;
    }
}

// The last beat of a bar as a fill: snare sixteenths rising, or toms falling.
void fill_beat(Section& s, int bar, bool toms, int volume = 56) {
    for (int k = 0; k < 4; ++k) {
        if (toms) s.note(at(bar, 12 + k), kChPerc, 48 - 3 * k, kTom, volume - 6 + 2 * k);
        else s.note(at(bar, 12 + k), kChSnare, kNoteC4, kSnare, volume - 18 + 6 * k);
    }
    s.note(at(bar, 12), kChKick, kNoteC4, kKick, 56);
}

// A snare roll from `from` to `to` (ticks), one hit every `every` ticks, rising in volume.
void roll(Section& s, int from, int to, int every, int v0, int v1) {
    const int n = (to - from) / every;
    for (int k = 0; k < n; ++k) s.note(from + k * every, kChSnare, kNoteC4, kSnare, v0 + (v1 - v0) * k / std::max(1, n - 1));
}

// Arpeggio figures over the chord's four tones (the three pad tones an octave up and the
// root above them); -1 is a rest.
enum ArpStyle { kArpRolling, kArpBroken, kArpStabs, kArpEighths };
const int kArpFigures[4][16] = {
    {0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2, 1, 2, 3, 2, 1},
    {0, 2, 1, 3, 0, 2, 1, 3, 0, 2, 1, 3, 1, 2, 3, 2},
    {-1, -1, 2, 3, -1, -1, 1, -1, -1, 0, 2, -1, -1, 3, 1, -1},
    {0, -1, 2, -1, 3, -1, 1, -1, 0, -1, 2, -1, 3, -1, 2, -1},
};

// One bar of arpeggio on the pluck, with its echo three sixteenths later on the other side.
void arp_bar(Section& s, int bar, const Chord& c, int volume, int octave = 12, int steps = 16,
             ArpStyle style = kArpRolling) {
    const int tones[4] = {c.tones[0] + octave, c.tones[1] + octave, c.tones[2] + octave, c.tones[0] + octave + 12};
    for (int k = 0; k < steps; ++k) {
        const int t = kArpFigures[style][k];
        if (t < 0) continue;
        const int v = (k % 4 == 0 ? volume : volume - 6) + jitter(at(bar, k), kChArp);
        s.note(at(bar, k), kChArp, tones[t], kPluck, v);
        s.note(at(bar, k + 3), kChArpEcho, tones[t], kPluck, v * 2 / 5, true);
    }
}

void crash(Section& s, int tick, int volume = 44) { s.note(tick, kChFx, kNoteC4, kCrash, volume); }
void impact(Section& s, int tick, int volume = 56) { s.note(tick, kChFx2, kNoteC4, kImpact, volume); }
// The reverse cymbal rises over one bar and peaks at the next bar line.
void swell_into(Section& s, int bar, int volume = 40) { s.note(at(bar), kChFx2, kNoteC4, kSwell, volume); }
// The riser's last `sixteenths` (at most a bar), an octave up, starting at `tick`: the
// sample offset skips what would come before.
void riser_last(Section& s, int tick, int sixteenths, int volume) {
    // An octave up the riser plays 3840 of its frames per sixteenth; it has 61440.
    const int offset = (61440 - 3840 * sixteenths) / 256;
    if (sixteenths < 1 || sixteenths > 16) throw std::logic_error("riser too long");
    s.note(tick, kChFx, kNoteC4 + 12, kRiser, volume);
    if (offset > 0) s.command(tick, kChFx, kCmdOffset, static_cast<uint8_t>(offset));
}
// The riser takes two bars at C-4, one bar an octave up.
void riser(Section& s, int bar, int bars, int volume = 40) {
    s.note(at(bar), kChFx, bars == 2 ? kNoteC4 : kNoteC4 + 12, kRiser, volume);
}

// ---- The sections ----

const std::string kThemeA =
    "A4:2 C5:2 E5:3 D5:1 E5:2 A5:4 G5:2 | F5:3 E5:3 C5:2 A4:4 C5:2 D5:2 | "
    "E5:3 G5:3 E5:2 C5:2 D5:2 E5:2 G5:2 | D5:6 B4:2 G4:4 r:2 B4:2";
const std::string kThemeB =
    "A4:2 C5:2 E5:3 D5:1 E5:2 A5:3 B5:1 C6:2 | A5:6 G5:2 F5:4 E5:2 F5:2 | "
    "G5:3 E5:3 C5:2 G5:4 A5:2 G5:2 | E5:4 D5:4 B4:4 D5:4";

// Captions: three bars of the phrase, then the melt bar on the dominant.
Section caption(int n) {
    Section s = Section::bars(3);
    const std::vector<Chord> prog = {Am, F, G};
    crash(s, at(0), n == 1 ? 36 : 40);
    if (n == 1) impact(s, at(0), 44);
    pads(s, 0, prog, n == 1 ? 24 : 20);
    for (int b = 0; b < 3; ++b) {
        bass_bar(s, b, prog[b], n <= 2 ? kBassHalf : kBassPulse, 50);
        const DrumStyle d = n == 1 ? kDrumsHats : n == 2 ? kDrumsPulse : kDrumsFour;
        drum_bar(s, b, d);
        if (n >= 2) arp_bar(s, b, prog[b], n == 2 ? 22 : 26);
    }
    if (n == 4) lead_line(s, 0, "E5:6 D5:2 C5:4 B4:2 C5:2 | A4:8 C5:4 F5:4 | D5:6 B4:2 G4:8", 40);
    if (n == 1) lead_line(s, 0, "E5:8 D5:4 C5:4 | C5:8 A4:8 | B4:8 D5:8", 34, kPiano, true);
    return s;
}

Section melt(int n) {
    Section s = Section::bars(1);
    pads(s, 0, {E}, 20);
    bass_bar(s, 0, E, n <= 1 ? kBassHalf : kBassPulse, 48);
    if (n == 1) {
        drum_bar(s, 0, kDrumsHats, 64, true);
        fill_beat(s, 0, true, 44);
    } else {
        drum_bar(s, 0, n == 2 ? kDrumsPulse : kDrumsFour, 64, true);
        fill_beat(s, 0, n % 2 == 1, 54);
        arp_bar(s, 0, E, 24);
    }
    if (n == 3) riser(s, 0, 1, 34);
    else swell_into(s, 0, 30);
    if (n == 4) lead_line(s, 0, "B4:6 G#4:2 E4:4 r:4", 36);
    return s;
}

// The first bar, split three beats and one so the first caption comes soon: the pads and
// the piano swell out of silence under a reverse cymbal that peaks on the caption.
Section intro_swell() {
    Section s(std::vector<int>(12, kTicksPer16th));
    pads(s, 0, {Am}, 2);
    for (int r = 1; r < 12; ++r)
        for (int v = 0; v < 3; ++v) s.volume(at(0, r), kChPad1 + v, 2 + r * 20 / 12);
    s.note(0, kChBass, Am.bass, kSubBass, 30);
    swell_into(s, 0, 40);
    lead_line(s, 0, "E5:4 C5:4 A4:4", 26, kPiano, true);
    return s;
}

Section intro_pickup() {
    Section s(std::vector<int>(4, kTicksPer16th));
    pads(s, 0, {E}, 22);
    s.note(0, kChBass, E.bass, kSubBass, 38);
    for (int k = 0; k < 4; ++k) s.note(at(0, k), kChHat, kNoteC4, kClosedHat, 24 + 6 * k);
    s.note(at(0, 2), kChSnare, kNoteC4, kSnare, 26);
    s.note(at(0, 3), kChSnare, kNoteC4, kSnare, 34);
    return s;
}

Section title() {
    Section s = Section::bars(4);
    const std::vector<Chord> prog = {Am, F, G, E};
    crash(s, at(0), 48);
    impact(s, at(0), 50);
    pads(s, 0, prog, 20);
    for (int b = 0; b < 4; ++b) {
        bass_bar(s, b, prog[b], b < 3 ? kBassDrive : kBassPulse, 50);
        if (b < 3) drum_bar(s, b, kDrumsDrive);
        arp_bar(s, b, prog[b], 24);
    }
    lead_line(s, 0,
              "A4:2 C5:2 E5:3 D5:1 E5:2 A5:4 G5:2 | F5:3 E5:3 C5:2 A4:4 C5:2 D5:2 | "
              "D5:3 E5:3 G5:2 B5:4 A5:2 G5:2 | G#5:8 r:8",
              42);
    // Row 48: the title melts over a bar-long fill that runs into the fire.
    s.note(at(3), kChKick, kNoteC4, kKick, 60);
    roll(s, at(3), at(3, 8), 12, 30, 40);
    roll(s, at(3, 8), at(4), 6, 40, 60);
    for (int k = 0; k < 4; ++k) s.note(at(3, 8 + 2 * k), kChPerc, 48 - 3 * k, kTom, 50);
    riser(s, 3, 1, 40);
    return s;
}

Section fire(int half) {
    Section s = Section::bars(4);
    const std::vector<Chord> prog = {Am, F, C, G};
    crash(s, at(0), 46);
    if (half == 0) impact(s, at(0), 48);
    pads(s, 0, prog, 18);
    for (int b = 0; b < 4; ++b) {
        bass_bar(s, b, prog[b], kBassDrive, 48);
        drum_bar(s, b, kDrumsDrive, 58, b == 3);
        arp_bar(s, b, prog[b], 22, 12, 16, half == 0 ? kArpRolling : kArpBroken);
    }
    fill_beat(s, 3, half == 1, 54);
    lead_line(s, 0, half == 0 ? kThemeA : kThemeB, 42);
    return s;
}

Section fire_build() {
    Section s = Section::bars(2);
    pads(s, 0, {Dm, E}, 20);
    bass_bar(s, 0, Dm, kBassPulse, 52);
    bass_bar(s, 1, E, kBassDrive, 52);
    for (int k = 0; k < 16; k += 4) s.note(at(0, k), kChKick, kNoteC4, kKick, 60);
    for (int k = 0; k < 16; k += 4) s.note(at(1, k), kChKick, kNoteC4, kKick, 62);
    roll(s, at(0), at(1), 12, 26, 40);
    roll(s, at(1), at(2), 6, 40, 58);
    riser(s, 0, 2, 40);
    lead_line(s, 0, "F5:8 E5:4 D5:4 | E5:16", 38);
    arp_bar(s, 0, Dm, 20);
    arp_bar(s, 1, E, 24);
    return s;
}

// Position 14: the first bar in 32nd-note rows (row 0 a sixteenth, then 30 rows of half
// a sixteenth), so row 31 is the downbeat of bar 2.
std::vector<int> roll_bar_rows(int tail_bars) {
    std::vector<int> rows = {6};
    for (int k = 0; k < 30; ++k) rows.push_back(3);
    for (int k = 0; k < 16 * tail_bars; ++k) rows.push_back(6);
    return rows;
}

// Positions 26 and 28: a short bar of fill (two beats at 26, three at 28) in 41 rows of
// two ticks and then one, so row 41 is the downbeat of the bar after it.
std::vector<int> short_fill_rows(int sixteenths, int tail_bars) {
    const int ticks = sixteenths * kTicksPer16th;
    const int twos = ticks - 41;  // 41 rows: twos of 2 ticks, the rest of 1
    if (twos < 0 || twos > 41) throw std::logic_error("no such fill");
    std::vector<int> rows(static_cast<size_t>(twos), 2);
    rows.resize(41, 1);
    for (int k = 0; k < 16 * tail_bars; ++k) rows.push_back(6);
    return rows;
}

Section fire_end() {
    Section s(roll_bar_rows(1));
    pads(s, 0, {E}, 20);
    s.note(0, kChBass, E.bass, kBass, 50);
    s.note(0, kChKick, kNoteC4, kKick, 60);
    roll(s, at(0), at(0, 8), 6, 34, 46);
    roll(s, at(0, 8), at(1), 3, 46, 62);
    riser(s, 0, 1, 42);
    lead_line(s, 0, "B5:16", 38);
    // Row 31: the hit; the fire burns out under its ring.
    impact(s, at(1), 60);
    crash(s, at(1), 50);
    s.note(at(1), kChKick, kNoteC4, kKick, 64);
    s.note(at(1), kChBass, Am.bass, kSubBass, 54);
    pads(s, 1, {Am}, 22);
    s.note(at(1), kChLead, kCut, 0, -1);
    s.note(at(1), kChEcho, kCut, 0, -1);
    s.note(at(1), kChArp, kCut, 0, -1);
    fade_out(s, at(1, 4), 12, {kChPad1, kChPad2, kChPad3, kChBass}, 0x01);
    return s;
}

Section calm(int n) {
    Section s = Section::bars(n == 2 ? 2 : 4);
    if (n == 2) {
        // The build-up out of the calm while the cube shrinks: Dm and E, and the shield
        // comes in on F, a deceptive cadence.
        pads(s, 0, {Dm, E}, 22);
        bass_bar(s, 0, Dm, kBassPulse, 48);
        bass_bar(s, 1, E, kBassDrive, 50);
        for (int k = 0; k < 16; k += 4) s.note(at(0, k), kChKick, kNoteC4, kKick, 52);
        for (int k = 0; k < 16; k += 4) s.note(at(1, k), kChKick, kNoteC4, kKick, 60);
        roll(s, at(0, 8), at(1), 12, 24, 36);
        roll(s, at(1), at(2), 6, 36, 58);
        riser(s, 0, 2, 42);
        arp_bar(s, 0, Dm, 22);
        arp_bar(s, 1, E, 26);
        lead_line(s, 0, "A5:8 F5:4 D5:4 | E5:8 G#5:8", 34, kPiano, true);
        return s;
    }
    const std::vector<Chord> prog = {Am7, Fmaj7, Dm7, Esus4};
    pads(s, 0, prog, n == 0 ? 18 : 20);
    for (int b = 0; b < 4; ++b) {
        s.note(at(b), kChBass, prog[b].bass, kSubBass, 36);
        // Piano arpeggio in eighths.
        const Chord& c = prog[b];
        const int tones[4] = {c.bass + 36, c.tones[0] + 12, c.tones[1] + 12, c.tones[2] + 12};
        static const int order[8] = {0, 1, 2, 3, 2, 1, 2, 3};
        for (int k = 0; k < 8; ++k) s.note(at(b, 2 * k), kChArp, tones[order[k]], kPiano, k == 0 ? 26 : 19);
        if (n == 1) {
            for (int k = 0; k < 16; k += 2) s.note(at(b, k), kChHat, kNoteC4, kClosedHat, k % 4 ? 28 : 18);
            s.note(at(b), kChKick, kNoteC4, kKick, 40);
            s.note(at(b, 10), kChKick, kNoteC4, kKick, 30);
        }
    }
    s.note(at(3, 8), kChPad1, E.tones[0], kPad, n == 0 ? 18 : 20);  // Esus4 resolves to E
    if (n == 1) lead_line(s, 0, "E5:6 G5:2 E5:4 C5:4 | C5:6 E5:2 A5:8 | A5:4 G5:4 F5:4 E5:4 | E5:8 D5:4 B4:4", 40, kPiano, true);
    else swell_into(s, 3, 24);
    return s;
}

const std::string kThemeC =
    "C5:3 A4:3 C5:2 F5:4 E5:2 C5:2 | D5:3 B4:3 D5:2 G5:4 F5:2 D5:2 | "
    "E5:3 B4:3 E5:2 G5:4 F#5:2 E5:2 | E5:8 A4:2 C5:2 E5:4";
const std::string kThemeC2 =
    "C5:3 A4:3 C5:2 F5:4 G5:2 A5:2 | B5:3 A5:3 G5:2 D5:4 B4:2 D5:2 | "
    "E5:3 G5:3 B5:2 A5:4 G5:2 E5:2 | A5:12 r:4";

Section shield(int n) {
    Section s = Section::bars(4);
    const std::vector<Chord> prog = {F, G, Em, Am};
    crash(s, at(0), 46);
    if (n == 0) impact(s, at(0), 42);
    pads(s, 0, prog, 18);
    for (int b = 0; b < 4; ++b) {
        bass_bar(s, b, prog[b], kBassSynco, 54);
        drum_bar(s, b, kDrumsShield, 64, b == 3);
        arp_bar(s, b, prog[b], 28, 12, 16, kArpStabs);
    }
    fill_beat(s, 3, n == 0, 54);
    lead_line(s, 0, n == 0 ? kThemeC : kThemeC2, 40);
    return s;
}

// Position 20: two bars of breakdown under the shrinking shield, a stop on an eighth-long
// row 30, and the climax from row 31.
Section shield_drop() {
    std::vector<int> rows(30, 6);
    rows.push_back(12);
    for (int k = 0; k < 32; ++k) rows.push_back(6);
    Section s(rows);
    pads(s, 0, {F, G}, 22);
    s.note(0, kChBass, F.bass, kSubBass, 46);
    s.note(at(1), kChBass, G.bass, kSubBass, 48);
    for (int k = 0; k < 16; ++k) s.note(at(0, k), kChHat, kNoteC4, kClosedHat, k % 2 ? 24 : 38);
    arp_bar(s, 0, F, 20);
    arp_bar(s, 1, G, 24, 12, 14);
    roll(s, at(1), at(1, 8), 12, 24, 34);
    roll(s, at(1, 8), at(1, 14), 6, 36, 56);
    riser(s, 0, 2, 44);
    lead_line(s, 0, "A5:8 G5:4 F5:4 | G5:8 B5:6", 36);
    // The stop: everything out for the eighth before the drop.
    for (int ch : {kChPad1, kChPad2, kChPad3, kChBass, kChLead, kChEcho, kChArp, kChFx, kChHat})
        s.note(at(1, 14), ch, kCut, 0, -1);
    // Row 31: the climax.
    const std::vector<Chord> prog = {Am, F};
    crash(s, at(2), 52);
    impact(s, at(2), 60);
    pads(s, 2, prog, 25);
    for (int b = 2; b < 4; ++b) {
        bass_bar(s, b, prog[b - 2], kBassDrive, 54);
        drum_bar(s, b, kDrumsDrive);
        arp_bar(s, b, prog[b - 2], 27, 12, 16, kArpBroken);
    }
    lead_line(s, 2, "A5:2 C6:2 B5:1 A5:1 G5:2 A5:4 E5:4 | F5:3 A5:3 C6:2 B5:4 A5:2 G5:2", 52, kSawLead);
    return s;
}

Section climax() {
    Section s = Section::bars(4);
    const std::vector<Chord> prog = {C, G, Am, F};
    crash(s, at(0), 46);
    pads(s, 0, prog, 25);
    for (int b = 0; b < 4; ++b) {
        bass_bar(s, b, prog[b], kBassDrive, 54);
        drum_bar(s, b, kDrumsDrive);
        arp_bar(s, b, prog[b], 27, 12, 16, kArpBroken);
    }
    crash(s, at(2), 40);
    lead_line(s, 0,
              "G5:3 E5:3 C5:2 G5:4 A5:2 B5:2 | B5:6 A5:2 G5:4 D5:4 | "
              "C6:3 B5:3 A5:2 E5:4 G5:2 A5:2 | A5:8 G5:4 F5:4",
              52, kSawLead);
    return s;
}

// Position 22: the roll bar under the shrinking plasma, then the breath from row 31.
Section plasma_end() {
    Section s(roll_bar_rows(1));
    pads(s, 0, {G}, 20);
    s.note(0, kChBass, G.bass, kBass, 52);
    s.note(0, kChKick, kNoteC4, kKick, 62);
    crash(s, 0, 40);
    roll(s, at(0), at(0, 8), 6, 36, 48);
    roll(s, at(0, 8), at(1), 3, 48, 64);
    for (int k = 0; k < 4; ++k) s.note(at(0, 12 + k), kChPerc, 48 - 3 * k, kTom, 52);
    lead_line(s, 0, "G5:8 B5:8", 40);
    // Row 31: the breath.
    crash(s, at(1), 40);
    s.note(at(1), kChKick, kNoteC4, kKick, 56);
    for (int ch : {kChLead, kChEcho, kChArp}) s.note(at(1), ch, kCut, 0, -1);
    pads(s, 1, {Am}, 22);
    s.note(at(1), kChBass, Am.bass, kSubBass, 44);
    lead_line(s, 1, "E5:8 C5:8", 30, kPiano, true);
    return s;
}

Section breath() {
    Section s = Section::bars(4);
    const std::vector<Chord> prog = {Fmaj7, Em7, Dm7, Esus4};
    pads(s, 0, prog, 16);
    for (int b = 0; b < 4; ++b) {
        s.note(at(b), kChBass, prog[b].bass, kSubBass, 36);
        s.note(at(b, 8), kChArp, prog[b].bass + 36, kPiano, 20);
    }
    lead_line(s, 0, "A5:8 G5:4 E5:4 | G5:8 E5:4 D5:4 | F5:8 E5:4 C5:4 | B4:12 r:4", 38, kPiano, true);
    // The reverse cymbal peaks on the web cube's arrival, past the picture's fade-out.
    s.note(at(3) + kWebLeadIn, kChFx2, kNoteC4, kSwell, 28);
    return s;
}

// Position 24 opens with the picture's fade-out: seven sixteenths and an eighth of a row
// (45 ticks, the 63 retraces of the fade) on the dominant, so the groove's downbeat, row 8,
// comes with the web cube.
std::vector<int> web_rows() {
    std::vector<int> rows(7, kTicksPer16th);
    rows.push_back(kWebLeadIn - 7 * kTicksPer16th);
    rows.resize(rows.size() + 48, kTicksPer16th);
    return rows;
}

Section web(int n) {
    Section s = n == 0 ? Section(web_rows()) : Section::bars(4);
    if (n == 0) {
        // The lead-in: the breath's Esus4 resolves under the reverse cymbal, and two toms
        // lead into the groove.
        pads(s, 0, {E}, 16);
        s.note(0, kChBass, E.bass, kSubBass, 34);
        for (int k = 0; k < 2; ++k) s.note(kWebLeadIn - 12 + 6 * k, kChPerc, 45 - 3 * k, kTom, 36 + 6 * k);
        s.set_origin(kWebLeadIn);
        impact(s, at(0), 52);
    }
    // The half-time groove swings a little.
    s.set_swing(1, 1u << kChHat | 1u << kChPerc | 1u << kChArp | 1u << kChArpEcho);
    const std::vector<Chord> prog = n == 0 ? std::vector<Chord>{Am, F, G} : std::vector<Chord>{Am, Am, F, E};
    const int bars = static_cast<int>(prog.size());
    crash(s, at(0), n == 0 ? 50 : 40);
    pads(s, 0, prog, 16);
    for (int b = 0; b < bars; ++b) {
        bass_bar(s, b, prog[b], kBassSynco, 52);
        drum_bar(s, b, kDrumsHalf, 64);
        arp_bar(s, b, prog[b], 28, (b + (n == 0)) % 2 ? 0 : 12, 16, kArpEighths);
    }
    if (n == 1) lead_line(s, 0, "E5:4 A5:4 G5:2 E5:2 D5:4 | E5:8 r:8 | F5:4 A5:4 C6:4 A5:4 | G#5:8 B5:8", 32, kPiano, true);
    return s;
}

// Positions 26 and 28: a short fill that speeds up into the cue row, then one bar.
Section roll_into(bool torus) {
    const int fill = torus ? 8 : 12;  // sixteenths before the cue
    Section s(short_fill_rows(fill, 1));
    const int cue = fill * kTicksPer16th;
    if (torus) {
        // While the web cube shrinks, its half-time groove runs on for half a bar and only
        // the last eighth fills: the change belongs to the torus's arrival.
        s.set_swing(1, 1u << kChHat | 1u << kChArp | 1u << kChArpEcho);
        s.note(0, kChKick, kNoteC4, kKick, 62);
        for (int k = 0; k < 6; k += 2) s.note(at(0, k), kChHat, kNoteC4, kClosedHat, k % 4 ? 48 : 36);
        for (int k : {0, 3, 6}) s.note(at(0, k), kChBass, E.bass + (k == 6 ? 12 : 0), kBass, k == 0 ? 52 : 44);
        arp_bar(s, 0, E, 28, 0, 6, kArpEighths);
        s.set_swing(0, 0);
        roll(s, cue - 12, cue, 3, 38, 54);
    } else {
        pads(s, 0, {E}, 20);
        s.note(0, kChBass, E.bass, kBass, 50);
        s.note(0, kChKick, kNoteC4, kKick, 62);
        roll(s, 0, cue - 24, 6, 34, 44);
        roll(s, cue - 24, cue - 12, 3, 44, 54);
        roll(s, cue - 12, cue, 2, 50, 64);
        for (int k = 0; k < 4; ++k) s.note(cue - 24 + 6 * k, kChPerc, 48 - 3 * k, kTom, 50);
        riser_last(s, 0, fill, 40);
        lead_line(s, 0, "B5:6 G#5:6", 38);
    }
    // From the cue on, bars count from it.
    s.set_origin(cue - kTicksPerBar);
    crash(s, at(1), torus ? 52 : 42);
    for (int ch : {kChLead, kChEcho}) s.note(at(1), ch, kCut, 0, -1);
    if (torus) {
        // Row 41 of 26: the torus arrives on a hit, and its groove and its saw lead start.
        impact(s, at(1), 60);
        s.note(at(1), kChKick, kNoteC4, kKick, 64);
        pads(s, 1, {Am}, 22);
        bass_bar(s, 1, Am, kBassDrive, 54);
        drum_bar(s, 1, kDrumsDrive, 60, true);
        fill_beat(s, 1, false, 56);
        arp_bar(s, 1, Am, 24);
        lead_line(s, 1, "E5:4 A5:4 C6:4 B5:2 G5:2", 44, kSawLead);
    } else {
        // Row 41 of 28: the second picture's quiet theme.
        s.note(at(1), kChKick, kNoteC4, kKick, 56);
        s.note(at(1), kChArp, kCut, 0, -1);
        pads(s, 1, {Am}, 22);
        s.note(at(1), kChBass, Am.bass, kSubBass, 44);
        lead_line(s, 1, "E5:8 A4:8", 32, kPiano, true);
    }
    return s;
}

Section torus() {
    Section s = Section::bars(4);
    const std::vector<Chord> prog = {Am, F, C, G};
    crash(s, at(0), 46);
    pads(s, 0, prog, 20);
    for (int b = 0; b < 4; ++b) {
        bass_bar(s, b, prog[b], kBassDrive, 54);
        drum_bar(s, b, kDrumsDrive, 64, b == 3);
        arp_bar(s, b, prog[b], 24, 12, 16, kArpBroken);
    }
    fill_beat(s, 3, false, 58);
    lead_line(s, 0, kThemeB, 44, kSawLead);
    return s;
}

Section picture_theme() {
    Section s = Section::bars(4);
    const std::vector<Chord> prog = {F, C, G, Am};
    pads(s, 0, prog, 20);
    for (int b = 0; b < 4; ++b) {
        s.note(at(b), kChBass, prog[b].bass, kSubBass, 44);
        s.note(at(b), kChKick, kNoteC4, kKick, 36);
        for (int k = 2; k < 16; k += 4) s.note(at(b, k), kChHat, kNoteC4, kClosedHat, 24);
        const Chord& c = prog[b];
        for (int k = 0; k < 4; ++k) s.note(at(b, 4 * k + 2), kChArp, c.tones[k % 3] + 24, kPluck, 16);
    }
    lead_line(s, 0, "A5:6 G5:2 F5:4 C5:4 | E5:6 D5:2 C5:4 G4:4 | D5:6 E5:2 G5:4 B4:4 | A4:12 r:4", 38, kPiano, true);
    swell_into(s, 3, 30);
    return s;
}

Section outro() {
    Section s = Section::bars(4);
    const std::vector<Chord> prog = {Am, F, C, G};
    crash(s, at(0), 46);
    impact(s, at(0), 50);
    pads(s, 0, prog, 20);
    for (int b = 0; b < 4; ++b) {
        bass_bar(s, b, prog[b], kBassDrive, 52);
        drum_bar(s, b, kDrumsDrive, 64, b == 3);
        arp_bar(s, b, prog[b], 22);
    }
    fill_beat(s, 3, false, 52);
    lead_line(s, 0, kThemeA, 42);
    return s;
}

// The cadence: F, half a bar of G, and the tonic on the third beat of the second bar, as
// the scroll comes to rest. The last chord rings out from there: the pads, the bass and
// the lead fade a step a row, the piano's chord dies by itself, and the scroller's volume
// fade and the credits come when it has nearly gone.
Section cadence() {
    Section s = Section::bars(4);
    const int last = at(1, 8);
    crash(s, at(0), 44);
    pads(s, 0, {F, G}, 20);
    bass_bar(s, 0, F, kBassPulse, 52);
    for (int k = 0; k < 8; ++k) s.note(at(1, k), kChBass, G.bass + (k % 2 ? 12 : 0), kBass, k % 2 ? 50 : 40);
    drum_bar(s, 0, kDrumsFour, 60);
    for (int k = 0; k < 8; k += 2) s.note(at(1, k), kChHat, kNoteC4, kClosedHat, k % 4 ? 50 : 32);
    s.note(at(1), kChKick, kNoteC4, kKick, 60);
    for (int k = 0; k < 4; ++k) s.note(at(1, 4 + k), kChSnare, kNoteC4, kSnare, 34 + 7 * k);
    arp_bar(s, 0, F, 22);
    arp_bar(s, 1, G, 24, 12, 8);
    lead_line(s, 0, "A5:3 G5:3 F5:2 C5:4 F5:2 G5:2 | A5:2 G5:2 D5:2 G5:1 B5:1 | A5:24", 42);
    // The last chord, the show's loudest moment: two impacts, a crash and the kick.
    crash(s, last, 64);
    impact(s, last, 64);
    s.note(last, kChHat, kNoteC4, kImpact, 60);
    s.note(last, kChKick, kNoteC4, kKick, 64);
    s.note(last, kChBass, Am.bass, kSubBass, 56);
    for (int v = 0; v < 3; ++v) s.note(last, kChPad1 + v, Am.tones[v], kPad, 26);
    // The piano strums it upwards.
    s.note(last, kChArp, 57, kPiano, 36);
    s.note(last + 2, kChArpEcho, 64, kPiano, 30);
    s.note(last + 4, kChPerc, 69, kPiano, 32);
    fade_out(s, last + kTicksPer16th, 38, {kChPad1, kChPad2, kChPad3}, 0xF1);
    fade_out(s, last + kTicksPer16th, 38, {kChBass, kChLead, kChEcho}, 0xF2);
    return s;
}

// After the show: the chord dies away and the song ends.
Section last_chord() {
    Section s = Section::bars(2);
    s.note(0, kChArp, 45, kPiano, 26);
    fade_out(s, 0, 30, {kChPad1, kChPad2, kChPad3, kChBass}, 0x01);
    return s;
}

std::vector<Section> compose_sections() {
    std::vector<Section> s;
    s.push_back(intro_swell());
    s.push_back(intro_pickup());
    for (int n = 1; n <= 4; ++n) {
        s.push_back(caption(n));
        s.push_back(melt(n));
    }
    s.push_back(title());
    s.push_back(fire(0));
    s.push_back(fire(1));
    s.push_back(fire_build());
    s.push_back(fire_end());
    s.push_back(calm(0));
    s.push_back(calm(1));
    s.push_back(calm(2));
    s.push_back(shield(0));
    s.push_back(shield(1));
    s.push_back(shield_drop());
    s.push_back(climax());
    s.push_back(plasma_end());
    s.push_back(breath());
    s.push_back(web(0));
    s.push_back(web(1));
    s.push_back(roll_into(true));
    s.push_back(torus());
    s.push_back(roll_into(false));
    s.push_back(picture_theme());
    s.push_back(outro());
    s.push_back(cadence());
    s.push_back(last_chord());
    return s;
}

}  // namespace

const std::vector<TimelineEntry>& timeline() { return kTimeline; }

std::vector<Moment> cues() {
    return {{10, 48}, {14, 31}, {20, 31}, {22, 31}, {26, 41}, {28, 41}};
}

std::vector<Requirement> requirements() {
    std::vector<Requirement> r;
    auto need = [&](Moment a, Moment b, double seconds, std::string why) {
        r.push_back({a, b, with_margin(seconds), std::move(why)});
    };
    need({0, 0}, {2, 0}, kModeSet + 101 * kRetrace + kPageCopy, "logo intro: mode set, 101 retraces, first slice");
    for (int p = 2; p <= 8; p += 2)
        need({p, 0}, {p + 1, 0}, kZoom + 52 * kRetrace, "caption zoom and hold before its melt");
    for (int p = 3; p <= 9; p += 2)
        need({p, 0}, {p + 1, 0}, 50 * kMeltStep + kPageCopy, "melt of 50 steps before the next caption");
    need({10, 0}, {10, 48}, kZoom + 92 * kRetrace, "title zoom and hold before its melt");
    need({10, 48}, {11, 0}, 50 * kMeltStep, "the title's melt within its pattern");
    need({10, 48}, {14, 0}, 50 * kMeltStep + 150 * kPageCopy, "fire cube grows for 150 frames");
    need({14, 31}, {15, 0}, 82 * kPageCopy, "fire burns out for 81 frames and blanks");
    need({15, 0}, {17, 0}, 16384 * 2 * kVideoByte + kFadeUp + 51 * kRetrace + 91 * kFrame3d + 71 * kRetrace,
         "texture cube: fade-up, wait, 90-frame turn, hold");
    need({18, 0}, {20, 0}, 250 * kFrame3d, "shield drops in and its backdrop fades up");
    need({20, 0}, {20, 31}, 199 * kFrame3d, "shield shrinks away before the cut");
    need({20, 31}, {22, 0}, 149 * kFrame3d, "plasma cube rises for 149 frames");
    need({22, 0}, {22, 31}, 75 * kFrame3d, "plasma cube shrinks for 75 frames");
    need({22, 31}, {24, 0}, kFadeDown + kPageCopy + kFadeUp, "plasma fade-out, first picture's fade-up");
    need({24, 0}, {26, 0}, kFadeDown + 199 * kFrame3d, "picture fade-out, web cube rises for 199 frames");
    need({26, 0}, {26, 41}, 50 * kFrame3d, "web cube shrinks for 50 frames");
    need({26, 41}, {28, 0}, 199 * kFrame3d, "torus rises for 199 frames");
    need({28, 0}, {28, 41}, 75 * kFrame3d, "torus shrinks for 75 frames");
    need({28, 41}, {30, 0}, kFadeDown + kPageCopy + kFadeUp,
         "torus fade-out, second picture's fade-up");
    need({30, 0}, {-1, 0}, kFadeDown + kModeSet + kPlotPictures + (600 + 255) * kRetrace,
         "picture fade-out, end scroller and its volume fade");
    r.push_back({{30, 0}, {-1, 0}, 15.0, "music under the scroller and the credits"});
    return r;
}

Module compose_module() {
    Module m;
    m.title = "ZOX - Mulba";
    m.channels = kChannels;
    for (int c = 0; c < kChannels; ++c) m.pan[c] = static_cast<uint8_t>(kPan[c]);
    m.initial_speed = 6;
    m.initial_tempo = kTempo;
    m.global_volume = 64;
    m.master_volume = 51;  // the show at -16 LUFS, its peaks near -1.5 dBFS
    m.samples = make_samples();
    const std::vector<Section> sections = compose_sections();
    if (sections.size() != kTimeline.size()) throw std::logic_error("timeline and song out of step");
    for (size_t p = 0; p < sections.size(); ++p) {
        const Section& s = sections[p];
        const TimelineEntry& t = kTimeline[p];
        if (t.position != static_cast<int>(p) || t.pattern != static_cast<int>(p) || s.rows() != t.rows ||
            std::abs(s.ticks() * kTickSeconds - t.seconds) > 1e-9)
            throw std::logic_error("position " + std::to_string(p) + " does not match the timeline table");
        m.patterns.push_back(s.encode(kChControl, kChannels));
        m.orders.push_back(static_cast<uint8_t>(t.pattern));
    }
    // The mixing desk: each instrument's trim, then the master level, applied to every
    // volume in the song (a volume without a note belongs to the channel's last
    // instrument); the header's master volume sets the whole mix's level.
    auto level = [](int instrument, uint8_t v) {
        return static_cast<uint8_t>(std::min<long>(64, std::lround(v * kTrim[instrument] * kMixLevel)));
    };
    std::array<int, kMaxChannels> playing{};
    for (uint8_t order : m.orders)
        for (auto& row : m.patterns[order].rows)
            for (int c = 0; c < kChannels; ++c) {
                Cell& cell = row[c];
                if (cell.instrument != 0) playing[c] = cell.instrument;
                if (cell.volume != kNoVolume) cell.volume = level(playing[c], cell.volume);
            }
    for (size_t i = 0; i < m.samples.size(); ++i) m.samples[i].volume = level(static_cast<int>(i) + 1, m.samples[i].volume);
    return m;
}

std::vector<uint8_t> make_module_file() { return write_s3m(compose_module()); }

}  // namespace zoxmod
