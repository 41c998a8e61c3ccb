#include "cli/CancelSignal.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "vekcommon/VekLibrary.h"
#include "vekcom/VekCom.h"

namespace {

std::atomic<int> g_signals{0};

sigset_t WatchedSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) {
        sigaddset(&set, s);
    }
    return set;
}

bool IsIgnored(int signal) {
    return signal == SIGUSR1 || signal == SIGUSR2;
}

}  // namespace

void WatchCancelSignals() {
    const sigset_t set = WatchedSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // The watcher lives until the process ends; it holds nothing that needs releasing.
    std::thread([set] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0 || IsIgnored(signal)) {
                continue;
            }
            // The library's limit first: once the run sees the count, the calls it makes
            // already wait no longer than a cancel allows.
            const int count = g_signals.load() + 1;
            VekComLibrary().LimitCalls(count >= 2 ? CallLimit::kStop : CallLimit::kCancel);
            g_signals.store(count);
        }
    }).detach();
}

int CancelSignalCount() {
    return g_signals.load();
}
