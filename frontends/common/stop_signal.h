// Ctrl+C (SIGINT) and SIGTERM. The handler only notes the first signal; the program's own
// loop (the capture's next retrace, the window's next turn) sees it, shuts down in order and
// ends with signal_status() of it.
#pragma once

namespace zox {

enum class SecondSignal {
    Noted,     // a second signal is noted as well and changes nothing
    EndsNow,   // a second signal ends the process at once, as usual
};

// Installs the handlers for this process. With SecondSignal::EndsNow interrupted writes are
// restarted and the default action comes back after the first signal.
void catch_stop_signals(SecondSignal second);
// The signal that asked the program to stop, or 0.
int stop_signal();
// "SIGINT", "SIGTERM"
const char* stop_signal_name(int signal);

}  // namespace zox
