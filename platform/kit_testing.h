// Test-only hooks into the music kit. Nothing in the demo or the front ends calls these;
// they exist so that tests can reach paths that a healthy PC never takes.
#pragma once

#include <cstddef>

namespace zox::kit_testing {

// Makes the next midasClose() that has a running sound device to shut down fail, as a
// sound card that no longer answers would: the kit then takes its uninitialise exit
// (midasUninitError). The hook disarms itself when it fires and on reset_midas().
void fail_next_shutdown();

// The bytes a block from memAlloc really holds (at least the size asked for, and enough
// for the host's records), or 0 if `block` is not the start of a live block. Just past
// them lies the block's guard, which the heap checks for damage.
std::size_t block_room(const void* block);

// Lets go of the song the kit keeps for the next run of the same module (unless a module
// plays now), so that the next run loads and renders it afresh.
void forget_kept_song();

}  // namespace zox::kit_testing
