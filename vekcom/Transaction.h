// One call and its answer on a line that may lose either: the request is sent, its answer
// awaited until the attempt's time is over, then sent again, up to the budget's retries, and
// given up with kTimeout. The wait goes in slices of CallBudget::kSliceMs with the operator's
// cancel asked between them. Both channels run their calls through it; each brings what its
// line does differently (the framing, the matching of an answer to its request).
#pragma once

#include <cstdint>

#include "vekcom/Channel.h"

#include "vekcom/CallBudget.h"
#include "vekcommon/Clock.h"
#include "vekcommon/ErrorCodes.h"

namespace vekcom {

// What a channel does for one request.
class CallAttempts {
public:
    // kLineFailed: the line cannot be read; the attempt ends at once.
    enum class Heard { kAnswer, kNothing, kLineFailed };

    virtual ~CallAttempts() = default;
    // Sends the request, the first time or again; returns how long this attempt waits for the
    // answer, from now.
    virtual uint64_t Send(bool again, const CallBudget& budget) = 0;
    // Waits up to `waitMs` for the awaited answer.
    virtual Heard Await(uint32_t waitMs) = 0;
};

struct CallCounters {
    uint64_t requests = 0;
    uint64_t retransmissions = 0;
    uint64_t dropped = 0;  // what came in and was not the awaited answer
};

// Runs one call: 0 when the answer came, or kTimeout. Counts the request and its
// retransmissions.
int RunTransaction(CallAttempts& attempts, const CallBudget& budget, const MillisecondClock& clock,
                   CallCounters& counters);

// A call's outcome: the channel's own error when the exchange failed, else the controller's
// result, with the answer's value to `value` when given.
template <typename Answer>
int CallResult(int transacted, const Answer& answer, int32_t* value) {
    if (transacted != vekcom_error::kOk) {
        return transacted;
    }
    if (value != nullptr) {
        *value = answer.value;
    }
    return answer.result;
}

// A digest call of a channel whose requests are `Request`: `call(request, value, busyMs)`
// runs it, waiting `busyMs` beyond the usual answer time while the controller reads its flash.
template <typename Request, typename Call>
int DigestCall(uint8_t digestCall, uint8_t kind, uint32_t address, uint32_t length, uint32_t& crc,
               Call call) {
    Request request;
    request.call = digestCall;
    request.kind = kind;
    request.address = address;
    request.length = length;
    int32_t value = 0;
    const int r = call(request, &value, DigestReadAllowanceMs(length));
    if (r == vekcom_error::kOk) {
        crc = static_cast<uint32_t>(value);
    }
    return r;
}

}  // namespace vekcom
