// Test-only hooks into the DOS layer. Nothing in the demo or the front ends calls these.
#pragma once

namespace zox::dos_testing {

// Calls `hook` at every poke_a000 (write true) and peek_a000 (write false) of the running
// program, before the access; null removes it. The accesses, their cost and the frames stay
// exactly what they are without a watch.
void watch_video_bytes(void (*hook)(bool write));

}  // namespace zox::dos_testing
