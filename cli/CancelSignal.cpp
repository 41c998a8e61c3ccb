#include "cli/CancelSignal.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

namespace {

std::atomic<int> g_signals{0};

sigset_t CancelSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void WatchCancelSignals() {
    const sigset_t set = CancelSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // The watcher lives until the process ends; it holds nothing that needs releasing.
    std::thread([set] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) == 0) {
                g_signals.fetch_add(1);
            }
        }
    }).detach();
}

int CancelSignalCount() {
    return g_signals.load();
}
