// The intro's logo, compiled into the program (generated at build time).
#pragma once

#include <cstdint>

// The packed picture: xmax 319, ymax 280, then the run-length stream (pcx_size bytes),
// stored at the start of a 64 KB block (the rest zero) since it is read with a 16-bit index.
extern const uint32_t pcx_size;  // bytes of the packed picture proper
extern const uint8_t pcx[65536];
extern const uint8_t palette[768];
