// The capture's progress line on a terminal: emulated time, song position, speed, ETA.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/machine.h"

namespace zox::capture {

// One line (no line break) of at most 79 columns:
//   "[########................] 1:23.4 of ~4:01  pos 12 row 34  215x  ETA 0:01"
// `expected_ns` is the show's likely length, when known; the ETA and the bar need it.
std::string progress_line(int64_t emulated_ns, SongState song, double host_seconds, std::optional<int64_t> expected_ns);

}  // namespace zox::capture
