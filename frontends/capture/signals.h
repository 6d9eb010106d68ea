// Ctrl+C (SIGINT) and SIGTERM during a capture. The first one asks the show to stop at its
// next retrace; the capture then finishes every output (the video's index, the WAV header,
// the log's exit line, the queued PNG frames) and ends with 128 plus the signal's number:
// 130 for SIGINT, 143 for SIGTERM. A second signal ends the process at once, as usual.
#pragma once

namespace zox::capture {

// Installs the handlers for this process.
void catch_stop_signals();
// The signal that asked the capture to stop, or 0.
int stop_signal();
// "SIGINT", "SIGTERM"
const char* stop_signal_name(int signal);

}  // namespace zox::capture
