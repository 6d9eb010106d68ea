/*
 * Keeps a stop signal in one atomic, written by the handler and polled through stop_signal().
 */
#include "frontends/common/stop_signal.h"

#include <atomic>

#include "platform/host.h"

namespace zox {

namespace {

std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free atomic");

// The first request is the one that counts.
extern "C" void on_stop_signal(int signal) {
    int none = 0;
    // The exchange succeeds only while the value is 0, so a SIGTERM after a SIGINT leaves SIGINT
    // stored.
    g_stop_signal.compare_exchange_strong(none, signal);
}

}  // namespace

void catch_stop_signals(SecondSignal second) {
    host::catch_stop_signals(on_stop_signal, second == SecondSignal::EndsNow);
}

int stop_signal() { return g_stop_signal.load(); }

const char* stop_signal_name(int signal) { return host::stop_signal_name(signal); }

}  // namespace zox
