// The statuses the programs end with, besides the show's own.
#pragma once

namespace zox {

// A bad command line, an output that cannot be written, no display.
constexpr int kUsageStatus = 2;
// The machine itself stopped (not the show's own exit): a fault it cannot go on from.
constexpr int kMachineFaultStatus = 3;
// The show ran past its allowed emulated time (the capture's --max-seconds).
constexpr int kTimedOutStatus = 124;
// Ended by a signal, once everything was shut down in order: 130 for SIGINT, 143 for SIGTERM.
constexpr int signal_status(int signal) { return 128 + signal; }

}  // namespace zox
