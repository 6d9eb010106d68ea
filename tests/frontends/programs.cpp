/*
 * These test programs drive the machine through BIOS, port and DOS calls, as a real DOS program
 * would. Two finish by themselves, their ends paced by retraces; the third loops on a port read.
 */
#include "programs.h"

#include <vector>

#include "platform/dos.h"

namespace zox::frontends_testing {

void RampSound::render(int64_t first, int count, int16_t* out) {
    for (int i = 0; i < count; ++i) {
        out[2 * i] = left(first + i);
        // Negated as int: sample -32768 (at n = 32768) wraps back to itself.
        out[2 * i + 1] = static_cast<int16_t>(-static_cast<int>(left(first + i)));
    }
}

SongState RampSound::song_state(int64_t ns) { return state(ns); }

namespace {

void wait_retrace() {
    // Leaves a retrace already in progress first, so that two calls in a row wait for two separate
    // retraces.
    while (inportb(0x3DA) & 8) {
    }
    while (!(inportb(0x3DA) & 8)) {
    }
}

}  // namespace

void pattern_program(int frames) {
    bios_set_mode(0x13);
    outportb(0x3C8, 0);
    for (int i = 0; i < 256; ++i) {
        outportb(0x3C9, static_cast<uint8_t>(i * 7 % 64));
        outportb(0x3C9, static_cast<uint8_t>(i * 13 % 64));
        outportb(0x3C9, static_cast<uint8_t>(i * 29 % 64));
    }
    RampSound sound;
    Machine& m = current_machine();
    m.attach_sound(&sound);
    std::vector<uint8_t> page(64000);
    for (int f = 0; f < frames; ++f) {
        // The sum wraps at 256: x = 319, y = 199, f = 0 gives 916, stored as 148.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) page[y * 320 + x] = static_cast<uint8_t>(x + 3 * y + 5 * f);
        copy_to_a000(0, page.data(), 64000);
        wait_retrace();
    }
    // The sound is a local, so it must be detached before it goes out of scope.
    m.detach_sound(&sound);
}

void text_program() {
    bios_set_mode(0x03);
    dos_write(dos_stdout, "HELLO\n");
    dos_write(dos_stdout, "caf\x82 \x9c\n");
    dos_write(dos_stderr, "warning\n");
    wait_retrace();
    wait_retrace();
}

void endless_program() {
    for (;;) inportb(0x3DA);
}

}  // namespace zox::frontends_testing
