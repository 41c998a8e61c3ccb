/*
 * Drives one call through a CallAttempts: it makes up to Retries()+1 sends, and after each send it
 * waits in slices until the deadline that Send returned. GiveUp is checked before each send and
 * before each slice.
 */
#include "vekcom/Transaction.h"

namespace vekcom {

int RunTransaction(CallAttempts& attempts, const CallBudget& budget, const MillisecondClock& clock,
                   CallCounters& counters) {
    ++counters.requests;
    // With Retries() of 3 there are four sends: attempt 0 and three retransmissions, each of which
    // is counted.
    for (uint32_t attempt = 0; attempt <= budget.Retries(); ++attempt) {
        if (budget.GiveUp()) {
            return vekcom_error::kTimeout;
        }
        if (attempt > 0) {
            ++counters.retransmissions;
        }
        const uint64_t deadline = clock.Now64() + attempts.Send(attempt > 0, budget);
        for (;;) {
            const uint64_t now = clock.Now64();
            if (now >= deadline) {
                break;
            }
            // Waits of one slice, so that a cancel ends the call soon.
            if (budget.GiveUp()) {
                return vekcom_error::kTimeout;
            }
            const CallAttempts::Heard heard = attempts.Await(CallBudget::Slice(deadline - now));
            if (heard == CallAttempts::Heard::kAnswer) {
                return vekcom_error::kOk;
            }
            if (heard == CallAttempts::Heard::kLineFailed) {
                // A failed line ends only this attempt; the outer loop goes on to the next send.
                break;
            }
        }
    }
    return vekcom_error::kTimeout;
}

}  // namespace vekcom
