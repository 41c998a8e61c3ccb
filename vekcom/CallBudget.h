// The wait of one library call under the operator's cancel. The channels wait in slices of
// at most kSliceMs and ask GiveUp between them, so a cancel reaches a call that waits for a
// dead line within one slice, whatever its configured timeout and retries. The limit is
// process-wide and may be set from any thread.
#pragma once

#include <cstdint>

#include "vekcommon/VekLibrary.h"

namespace vekcom {

void SetCallLimit(CallLimit limit);
CallLimit CurrentCallLimit();

class CallBudget {
public:
    static constexpr uint32_t kSliceMs = 50;
    // The single attempt of a call made after a cancel waits at most this long.
    static constexpr uint32_t kCancelAttemptMs = 500;

    // Takes the limit as the call starts, with the call's configured wait and retries.
    CallBudget(uint32_t timeoutMs, uint32_t retries);

    uint32_t TimeoutMs() const { return m_timeoutMs; }
    uint32_t Retries() const { return m_retries; }
    // A wait of `remaining` ms cut to one slice.
    static uint32_t Slice(uint64_t remaining) {
        return remaining < kSliceMs ? static_cast<uint32_t>(remaining) : kSliceMs;
    }
    // Asked before each attempt and between slices: lets the platform's progress windows take
    // a click on Cancel, then tells whether the call must end now with no answer.
    bool GiveUp() const;

private:
    CallLimit m_start;
    uint32_t m_timeoutMs;
    uint32_t m_retries;
};

}  // namespace vekcom
