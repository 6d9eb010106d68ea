// 128-scaled sine and cosine by whole degrees 0..360, truncated toward zero
// (si[210] is -63, as the original table has it).
#pragma once

#include <cstdint>

extern const int16_t si[361];
extern const int16_t co[361];
