/*
 * Implements the Channel calls over a connected UDP socket by building a udp_protocol::Request and
 * handing it to RunTransaction, with this object acting as the CallAttempts. Transact stamps the
 * session and a new sequence number on the request, encodes the datagram once, and records
 * pointers to the caller's request and response for Await to read; these pointers are valid only
 * until RunTransaction returns. Send puts the same encoded datagram out on each attempt. Await
 * accepts only a datagram from the configured address and port that decodes and matches the
 * request's session, sequence and call.
 */
#include "vekcom/UdpChannel.h"

#include <random>

#include "vekcom/CallBudget.h"
#include "vekcom/Transaction.h"
#include "vekcommon/ErrorCodes.h"

namespace vekcom {

// A timeout of 0 becomes 1 ms, so each attempt still waits; the receive buffer holds one byte more
// than udp_protocol::kMaxDatagram.
UdpChannel::UdpChannel(uint32_t address, uint16_t port, uint32_t timeoutMs, uint32_t retries,
                       ClockSource& clock)
    : m_clock(clock),
      m_address(address),
      m_port(port),
      m_timeoutMs(timeoutMs == 0 ? 1 : timeoutMs),
      m_retries(retries),
      // A fresh session and starting number per channel, so neither a late copy of an
      // earlier channel's connect nor an answer meant for it can be taken for this one's.
      m_session(std::random_device{}()),
      m_sequence(std::random_device{}()),
      m_buffer(udp_protocol::kMaxDatagram + 1) {}

int UdpChannel::Open(uint32_t address, uint16_t port, uint32_t timeoutMs, uint32_t retries,
                     std::unique_ptr<UdpChannel>& out, ClockSource& clock) {
    // The channel is built before the checks; on any failure the unique_ptr destroys it and out is
    // left untouched. An address or port of 0 is refused before the socket is opened.
    std::unique_ptr<UdpChannel> c(new UdpChannel(address, port, timeoutMs, retries, clock));
    if (address == 0 || port == 0 || !c->m_socket.Open() || !c->m_socket.Bind(0, 0) ||
        !c->m_socket.Connect(address, port)) {
        return vekcom_error::kPortOpenFailed;
    }
    out = std::move(c);
    return vekcom_error::kOk;
}

int UdpChannel::Transact(udp_protocol::Request& request, udp_protocol::Response& response) {
    request.session = m_session;
    // The pre-increment gives each request a new number, wrapping at 2^32; retransmissions reuse
    // the encoded datagram and therefore its number.
    request.sequence = ++m_sequence;
    udp_protocol::EncodeRequest(request, m_datagram);
    m_request = &request;
    m_response = &response;
    return RunTransaction(*this, CallBudget(m_timeoutMs, m_retries), m_clock, m_counters);
}

uint64_t UdpChannel::Send(bool, const CallBudget& budget) {
    // A send that fails is a lost datagram: wait as if it went out, then retry.
    m_socket.Send(m_datagram.data(), m_datagram.size());
    // The digest's allowance for reading the flash comes on top of the attempt's wait.
    return budget.TimeoutMs() + m_busyMs;
}

CallAttempts::Heard UdpChannel::Await(uint32_t waitMs) {
    // The socket keeps the slice between requests, so the usual case costs no extra call.
    m_socket.SetReceiveTimeout(waitMs);
    std::size_t size = 0;
    uint32_t from = 0;
    uint16_t fromPort = 0;
    const vekcommon::UdpSocket::Received got =
        m_socket.ReceiveFrom(m_buffer.data(), m_buffer.size(), size, from, fromPort);
    switch (got) {
        case vekcommon::UdpSocket::Received::kError:
            return Heard::kLineFailed;
        case vekcommon::UdpSocket::Received::kTimeout:
            return Heard::kNothing;  // a slice went by without an answer
        case vekcommon::UdpSocket::Received::kRefused:
            // Nobody listened when an earlier datagram arrived; one may yet: keep waiting.
            return Heard::kNothing;
        default:
            break;
    }
    const udp_protocol::Request& request = *m_request;
    udp_protocol::Response& response = *m_response;
    // Datagrams that come from elsewhere, are too long, fail to decode or belong to another
    // request are counted as dropped, and the wait goes on; this is how a late answer to an
    // earlier call is ignored.
    if (got == vekcommon::UdpSocket::Received::kTooLong || from != m_address ||
        fromPort != m_port || !udp_protocol::DecodeResponse(m_buffer.data(), size, response) ||
        response.session != request.session || response.sequence != request.sequence ||
        response.call != request.call) {
        ++m_counters.dropped;
        return Heard::kNothing;
    }
    return Heard::kAnswer;
}

int UdpChannel::Call(udp_protocol::Request& request, int32_t* value, uint32_t busyMs) {
    udp_protocol::Response response;
    // The allowance is set for this call only and reset afterwards, so later calls wait the usual
    // time.
    m_busyMs = busyMs;
    const int r = Transact(request, response);
    m_busyMs = 0;
    return CallResult(r, response, value);
}

int UdpChannel::Simple(uint8_t call, int mode, int32_t* value) {
    udp_protocol::Request request;
    request.call = call;
    request.mode = mode;
    return Call(request, value);
}

int UdpChannel::Connect(int mode, uint16_t& station) {
    // The flag is cleared first, so a failed connect leaves the channel unable to digest.
    m_canDigest = false;
    int32_t value = 0;
    const int r = Simple(udp_protocol::kCallConnect, mode, &value);
    if (r == vekcom_error::kOk) {
        // The answer's value carries the station in its low 16 bits and the capabilities from bit
        // kCapabilityShift upward.
        station = static_cast<uint16_t>(value);
        const uint32_t capabilities =
            static_cast<uint32_t>(value) >> udp_protocol::kCapabilityShift;
        m_canDigest = (capabilities & udp_protocol::kCanDigest) != 0;
    }
    return r;
}

int UdpChannel::Close(int mode) {
    const int r = Simple(udp_protocol::kCallClose, mode, nullptr);
    // The socket is closed whatever the close call returned.
    m_socket.Close();
    return r;
}

int UdpChannel::ReadStatus(int mode, int32_t& status) {
    int32_t value = 0;
    const int r = Simple(udp_protocol::kCallStatus, mode, &value);
    if (r == vekcom_error::kOk) {
        status = value;
    }
    return r;
}

int UdpChannel::Stop(int mode) {
    return Simple(udp_protocol::kCallStop, mode, nullptr);
}

int UdpChannel::Command(int code, const uint8_t* payload, int length) {
    if (length < 0 || static_cast<std::size_t>(length) > udp_protocol::kMaxBody) {
        return vekcom_error::kBadArgument;
    }
    udp_protocol::Request request;
    request.call = udp_protocol::kCallCommand;
    request.code = code;
    request.body = payload;
    request.bodySize = static_cast<std::size_t>(length);
    return Call(request, nullptr);
}

int UdpChannel::Data(uint32_t address, const uint8_t* data, int count) {
    // An oversized data block gives kChunkTooLong, whereas Command gives kBadArgument for the same
    // size.
    if (count < 0 || static_cast<std::size_t>(count) > udp_protocol::kMaxBody) {
        return vekcom_error::kChunkTooLong;
    }
    udp_protocol::Request request;
    request.call = udp_protocol::kCallData;
    request.address = address;
    request.body = data;
    request.bodySize = static_cast<std::size_t>(count);
    return Call(request, nullptr);
}

int UdpChannel::Digest(uint8_t kind, uint32_t address, uint32_t length, uint32_t& crc) {
    // The lambda lets DigestCall pass its flash-read allowance for length through to Call as
    // busyMs.
    return DigestCall<udp_protocol::Request>(
        udp_protocol::kCallDigest, kind, address, length, crc,
        [this](udp_protocol::Request& request, int32_t* value, uint32_t busyMs) {
            return Call(request, value, busyMs);
        });
}

}  // namespace vekcom
