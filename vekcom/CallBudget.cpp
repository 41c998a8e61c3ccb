#include "vekcom/CallBudget.h"

#include <atomic>

#include "vekcom/Platform.h"

namespace vekcom {

namespace {

std::atomic<int> g_limit{static_cast<int>(CallLimit::kNone)};

}  // namespace

void SetCallLimit(CallLimit limit) {
    g_limit.store(static_cast<int>(limit));
}

CallLimit CurrentCallLimit() {
    return static_cast<CallLimit>(g_limit.load());
}

CallBudget::CallBudget(uint32_t timeoutMs, uint32_t retries)
    : m_start(CurrentCallLimit()), m_timeoutMs(timeoutMs), m_retries(retries) {
    if (m_start != CallLimit::kNone) {
        // After a cancel the controller gets one short chance to answer.
        m_retries = 0;
        if (m_timeoutMs > kCancelAttemptMs) {
            m_timeoutMs = kCancelAttemptMs;
        }
    }
}

bool CallBudget::GiveUp() const {
    PumpProgressDialogs();
    const CallLimit now = CurrentCallLimit();
    // A call started before the cancel is cut short; one started after it keeps its single
    // short attempt, unless a second cancel stops everything.
    return now == CallLimit::kStop || (now == CallLimit::kCancel && m_start == CallLimit::kNone);
}

}  // namespace vekcom
