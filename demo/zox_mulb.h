// The demo sequence: start the music, play the ten scenes, print the credits.
#pragma once

#include "demo/midas2.h"

[[noreturn]] void zox_error();

// The whole program, as DOS ran it: resets every global to its load-time state first, so
// that a fresh machine always sees a freshly loaded program.
void zox_mulb_main();
