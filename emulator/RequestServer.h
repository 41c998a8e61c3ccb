// What the emulator's two servers (UDP and serial line) share: the serving loop, the counters,
// and the way an answer leaves: after the time the line would have taken (when timed), once
// for a request carried out and again from memory for a request that came again, and with the
// line's speed following an accepted line-speed command and a close.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "emulator/LineTiming.h"
#include "emulator/VekEmulator.h"
#include "vekcommon/Clock.h"

namespace vekemu {

class RequestServer {
public:
    struct Counters {
        uint64_t requests = 0;  // requests carried out
        uint64_t replays = 0;   // retransmissions answered from memory
        uint64_t dropped = 0;   // broken, foreign, stale or conflicting requests
    };

    virtual ~RequestServer() = default;
    RequestServer(const RequestServer&) = delete;
    RequestServer& operator=(const RequestServer&) = delete;

    // Waits up to `waitMs` for a request and handles it; false when none came.
    virtual bool ServeOne(uint32_t waitMs) = 0;
    // Serves until `stop` is set, or no request has come for `idleMs` (0: no limit).
    void Run(const std::atomic<bool>& stop, uint32_t idleMs);

    const Counters& Stats() const { return m_counters; }

protected:
    // `clock` measures the silences.
    RequestServer(VekEmulator& emulator, ClockSource& clock)
        : m_emulator(emulator), m_clock(clock) {}

    // Answers a request that came again from the memory of its answer; an empty one was
    // never given (dead line).
    void Replay(const std::vector<uint8_t>& answer, std::size_t requestBytes);
    // Hands an answer to the transport, for a request of `requestBytes` that made the
    // controller read `flashReadBytes` of flash back first.
    void Answer(const std::vector<uint8_t>& answer, std::size_t requestBytes,
                uint64_t flashReadBytes = 0);
    // After an answer left: an accepted line-speed command moves the line to the controller's
    // new speed, a close back to the configured one.
    void AfterAnswer(bool lineSpeedTaken, bool closed);

    // Sends an answer on the transport.
    virtual void Deliver(const std::vector<uint8_t>& answer) = 0;
    // Moves the line to `rate`, 0 for the configured one; by default only its timing.
    virtual void SwitchLine(uint32_t rate);

    VekEmulator& m_emulator;
    MillisecondClock m_clock;
    Counters m_counters;
    std::optional<LineTiming> m_timing;            // none: answers leave at once
    LineTiming::Clock::time_point m_requestStart;  // the current request's first byte
};

}  // namespace vekemu
