// Small programs for the front ends' tests: a moving test picture with a known palette,
// and a sound source whose samples and song state are simple functions of time.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "platform/machine.h"

namespace zox::frontends_testing {

// A sound card that plays sample n as (3n mod 65536) on the left and its negation on the
// right, with the song at position ns / 100 ms and row (ns / 10 ms) mod 64.
class RampSound : public SoundSource {
public:
    void render(int64_t first, int count, int16_t* out) override;
    SongState song_state(int64_t ns) override;
    static int16_t left(int64_t n) { return static_cast<int16_t>(static_cast<uint16_t>(n * 3)); }
    static std::pair<uint16_t, uint16_t> state(int64_t ns) {
        return {static_cast<uint16_t>(ns / 100'000'000), static_cast<uint16_t>(ns / 10'000'000 % 64)};
    }
};

// Mode 13h with palette entry i = (i*7, i*13, i*29) mod 64; then `frames` frames of
// a diagonal pattern that moves each frame, each waited out on the retrace. The sound
// plays from the first frame on.
void pattern_program(int frames);

// The same picture in text mode: "HELLO" and a code page 437 line on standard output,
// a line on standard error.
void text_program();

// Touches the machine forever.
void endless_program();

}  // namespace zox::frontends_testing
