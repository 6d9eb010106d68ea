// The signals that ask a program to stop: SIGHUP (the terminal went away), SIGINT (Ctrl+C),
// SIGQUIT (Ctrl+\\), SIGTERM, SIGUSR1 and SIGUSR2 (on Windows, Ctrl+C, Ctrl+Break and the
// console closing, as SIGINT and SIGTERM; host::catch_stop_signals). The handler only notes the first one; the
// program's own loop (the capture's next retrace, the window's next turn) sees it, shuts
// down in order and ends with signal_status() of it.
//
// SIGPIPE and SIGXFSZ never end the program: a write into a closed pipe or past the file
// size limit fails (EPIPE, EFBIG) and is reported as that output's error.
#pragma once

namespace zox {

enum class SecondSignal {
    Noted,     // a second signal is noted as well and changes nothing
    EndsNow,   // a second signal ends the process at once, as usual
};

// Installs the handlers for this process and ignores SIGPIPE and SIGXFSZ. With
// SecondSignal::EndsNow interrupted writes are restarted, and after the first signal every
// stop signal has its default action again: a second one, whichever, ends the process.
void catch_stop_signals(SecondSignal second);
// The signal that asked the program to stop, or 0.
int stop_signal();
// "SIGINT", "SIGHUP", ...
const char* stop_signal_name(int signal);

}  // namespace zox
