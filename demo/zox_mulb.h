// The demo sequence: start the music, play the ten scenes, print the credits.
#pragma once

#include "demo/midas2.h"

[[noreturn]] void zox_error();

// The whole program, as DOS ran it: resets every global to its load-time state first, so
// that a fresh machine always sees a freshly loaded program.
void zox_mulb_main();

// The credits screen: ten rows, each 72 characters of code page 437 and a newline, stored
// with the terminating zero. The frame stands at columns 6-71 whatever the texts: a text
// longer than its field is cut at the field's end.
constexpr int credits_rows = 10;
constexpr int credits_row_bytes = 74;

struct credits_text {
    const char* makers;      // "... The Very First <makers> Production."
    const char* board;       // the bulletin board, shown as "-[ <board> ]-"
    const char* sysop;       // "SysOp: <sysop>"
    const char* phone;       // the board's telephone number
    const char* members[4];  // credited for CODING, CODING, GRAPHICS, MUSIC
};

extern const credits_text zox_credits;
extern char credits[credits_rows][credits_row_bytes];

void make_credits(const credits_text& text, char rows[credits_rows][credits_row_bytes]);
// Text mode, the scene mark "credits", a clear screen, then the rows of `credits` to
// standard output, one write each.
void show_credits();
