/*
 * Runs the serving loop on top of a transport's ServeOne, and sends every answer through the
 * optional line timing before Deliver hands it to the transport.
 */
#include "emulator/RequestServer.h"

namespace vekemu {

void RequestServer::Run(const std::atomic<bool>& stop, uint32_t idleMs) {
    uint64_t lastRequest = m_clock.Now64();
    while (!stop.load()) {
        // Only carried-out and replayed requests reset the idle clock. Dropped datagrams do not,
        // so a stream of broken input still lets Run end after idleMs.
        const uint64_t before = m_counters.requests + m_counters.replays;
        // Each wait is at most 100 ms, so stop and the idle limit are checked about ten times a
        // second.
        ServeOne(100);
        const uint64_t now = m_clock.Now64();
        if (m_counters.requests + m_counters.replays != before) {
            lastRequest = now;
        } else if (idleMs != 0 && now - lastRequest >= idleMs) {
            return;
        }
    }
}

void RequestServer::Replay(const std::vector<uint8_t>& answer, std::size_t requestBytes) {
    ++m_counters.replays;
    // A request that got no answer the first time still counts as a replay, but stays unanswered.
    if (!answer.empty()) {
        Answer(answer, requestBytes);
    }
}

void RequestServer::Answer(const std::vector<uint8_t>& answer, std::size_t requestBytes,
                           uint64_t flashReadBytes) {
    if (m_timing) {
        m_timing->BeforeAnswer(m_requestStart, requestBytes, answer.size(), flashReadBytes);
    }
    Deliver(answer);
}

void RequestServer::AfterAnswer(bool lineSpeedTaken, bool closed) {
    // An accepted line-speed command wins over a close when both are reported.
    if (lineSpeedTaken) {
        SwitchLine(static_cast<uint32_t>(m_emulator.LineSpeed()));
    } else if (closed) {
        SwitchLine(0);
    }
}

void RequestServer::SwitchLine(uint32_t rate) {
    if (m_timing) {
        m_timing->SwitchTo(rate);
    }
}

}  // namespace vekemu
