// One more run of the show in a child process, for what the live program learns from an
// unseen run while it plays (the table of scenes, the timeline's previews). The demo keeps
// its state in the process's globals, so two runs of the show cannot share one process; a
// child gets a copy of its own.
#pragma once

#include <functional>
#include <string>

namespace zox {

struct ShowChild {
    int pid = -1;
    int fd = -1;  // the read end of the pipe the child writes its result to
};

// Forks a child that runs `make` and writes what it returns down a pipe, then ends (status
// 0 when all of it was written, 1 otherwise). The child runs at a lower priority than the
// live show, ignores Ctrl+C (the parent ends, and the child goes with it), reads and writes
// nothing of the terminal, and leaves with _exit, so nothing of the parent's (buffered
// output, exit handlers) runs twice. Fork it while the process has one thread only (a child
// holds only the thread that made it). False, with the reason in `error`, when it cannot be
// made.
bool start_show_child(const std::function<std::string()>& make, ShowChild& child, std::string& error);

// Appends what the child has written since the last call to `out`, without waiting. False
// once its pipe has ended: the child is then reaped and `child` holds no process any more.
bool read_show_child(ShowChild& child, std::string& out);

// Ends the child at once, if it still runs, and reaps it.
void end_show_child(ShowChild& child);

}  // namespace zox
