// The demo's link to the music kit: the module, the song-information record through which
// every scene follows the song, and the song waits.
#pragma once

#include <cstdint>

#include "platform/midas.h"

extern mpModule* mod;
extern mpInformation* info;
extern int16_t numChans;

void wait_for_pos(int16_t pos);
void wait_for_row(int16_t line);

void reset_midas2();  // mod, info, numChans back to null / 0
