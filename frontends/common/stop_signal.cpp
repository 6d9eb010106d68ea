#include "frontends/common/stop_signal.h"

#include <atomic>
#include <csignal>

namespace zox {

const int kStopSignals[kStopSignalCount] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2};

namespace {

std::atomic<int> g_stop_signal{0};
std::atomic<bool> g_second_ends_now{false};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free atomic");

extern "C" void on_stop_signal(int signal) {
    int none = 0;
    g_stop_signal.compare_exchange_strong(none, signal);
    if (!g_second_ends_now.load()) return;
    // Whichever comes next, it ends the process (sigaction may be called in a handler).
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (const int s : kStopSignals) sigaction(s, &fallback, nullptr);
}

}  // namespace

void catch_stop_signals(SecondSignal second) {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // While one handler runs the others wait: the first signal is the one that counts.
    for (const int s : kStopSignals) sigaddset(&action.sa_mask, s);
    g_second_ends_now.store(second == SecondSignal::EndsNow);
    action.sa_flags = second == SecondSignal::EndsNow ? SA_RESTART : 0;
    for (const int s : kStopSignals) sigaction(s, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

int stop_signal() { return g_stop_signal.load(); }

const char* stop_signal_name(int signal) {
    switch (signal) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGTERM: return "SIGTERM";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    }
    return "a signal";
}

}  // namespace zox
