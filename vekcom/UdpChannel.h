// The channel to an emulator program over UDP: one request at a time, each answered or
// retransmitted after a timeout a bounded number of times, then given up with kTimeout.
// Every channel is a session of its own, with a random session id and starting sequence
// number; answers are matched by session, call and sequence number, so a late duplicate
// answer to an earlier request is never taken for the answer to the current one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vekcom/Channel.h"
#include "vekcom/Transaction.h"
#include "vekcommon/Clock.h"
#include "vekcommon/UdpProtocol.h"
#include "vekcommon/UdpSocket.h"

namespace vekcom {

class UdpChannel : public Channel, private CallAttempts {
public:
    // Dropped: datagrams that were not the awaited answer.
    using Counters = CallCounters;

    // 0 and `out` set, or kPortOpenFailed when no socket could be made. `clock` measures
    // the waits for answers.
    static int Open(uint32_t address, uint16_t port, uint32_t timeoutMs, uint32_t retries,
                    std::unique_ptr<UdpChannel>& out, ClockSource& clock = PlatformClockSource());

    int Connect(int mode, uint16_t& station) override;
    int Close(int mode) override;
    int ReadStatus(int mode, int32_t& status) override;
    int Stop(int mode) override;
    int Command(int code, const uint8_t* payload, int length) override;
    int Data(uint32_t address, const uint8_t* data, int count) override;
    int Digest(uint8_t kind, uint32_t address, uint32_t length, uint32_t& crc) override;
    bool CanDigest() const override { return m_canDigest; }

    const Counters& Stats() const { return m_counters; }
    uint32_t Session() const { return m_session; }

private:
    UdpChannel(uint32_t address, uint16_t port, uint32_t timeoutMs, uint32_t retries,
               ClockSource& clock);
    // Sends the request and waits for its answer; 0 with `response` filled or kTimeout.
    int Transact(udp_protocol::Request& request, udp_protocol::Response& response);
    // One attempt of the request in flight: the datagram and the wait for its answer.
    uint64_t Send(bool again, const CallBudget& budget) override;
    Heard Await(uint32_t waitMs) override;
    // One request and its answer: the controller's result, or the channel's own error; the
    // answer's value goes to `value` when given. `busyMs`: the controller's work time beyond
    // the answer time.
    int Call(udp_protocol::Request& request, int32_t* value, uint32_t busyMs = 0);
    int Simple(uint8_t call, int mode, int32_t* value);

    vekcommon::UdpSocket m_socket;
    MillisecondClock m_clock;
    uint32_t m_address;
    uint16_t m_port;
    uint32_t m_timeoutMs;
    uint32_t m_retries;
    uint32_t m_session;
    uint32_t m_sequence;
    Counters m_counters;
    bool m_canDigest = false;  // announced by the last connect answer
    uint32_t m_busyMs = 0;     // the controller's work time for the current request
    udp_protocol::Request* m_request = nullptr;  // the request in flight and its answer
    udp_protocol::Response* m_response = nullptr;
    std::vector<uint8_t> m_datagram;
    std::vector<uint8_t> m_buffer;
};

}  // namespace vekcom
