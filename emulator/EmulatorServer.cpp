/*
 * Serves the emulated controller over UDP, one datagram at a time. Listen opens and binds the
 * socket that ServeOne reads. Each whole datagram goes to Handle, which decodes it, filters
 * repeats and stale requests per sender address and port in Admit, and checks whether another
 * session holds a running download. It then calls the matching VekEmulator method, sends the
 * answer, and records the request and response for that sender. A retransmission is then replayed
 * rather than carried out twice. Memory is kept for at most kMaxSenders senders, and download
 * ownership lapses after kOwnerSilenceMs without a request from the owner.
 */
#include "emulator/EmulatorServer.h"

#include <algorithm>

#include "emulator/VekEmulator.h"
#include "vekcommon/VekLibrary.h"
#include "vekcommon/UdpProtocol.h"

namespace vekemu {

bool EmulatorServer::Listen(uint32_t address, uint16_t port, std::string& error) {
    // On failure the socket is closed, so one that opened but did not bind is not left behind.
    if (!m_socket.Open() || !m_socket.Bind(address, port)) {
        error = "cannot listen on the port: " + vekcommon::UdpSocket::LastErrorText();
        m_socket.Close();
        return false;
    }
    return true;
}

// Returns true when a datagram was taken, whether handled or dropped as too long, and false for
// any other receive result, such as the wait running out.
bool EmulatorServer::ServeOne(uint32_t waitMs) {
    m_socket.SetReceiveTimeout(waitMs);
    std::size_t size = 0;
    uint32_t from = 0;
    uint16_t fromPort = 0;
    switch (m_socket.ReceiveFrom(m_buffer.data(), m_buffer.size(), size, from, fromPort)) {
        case vekcommon::UdpSocket::Received::kData:
            m_requestStart = LineTiming::Clock::now();
            // Deliver sends to these members, so every answer goes to the sender of the datagram
            // being served.
            m_from = from;
            m_fromPort = fromPort;
            Handle(m_buffer.data(), size, from, fromPort);
            return true;
        case vekcommon::UdpSocket::Received::kTooLong:
            ++m_counters.dropped;
            return true;
        default:
            return false;
    }
}

namespace {

uint64_t SenderKey(uint32_t address, uint16_t port) {
    return (static_cast<uint64_t>(address) << 16) | port;
}

bool SameBytes(const std::vector<uint8_t>& kept, const uint8_t* data, std::size_t size) {
    return kept.size() == size && std::equal(kept.begin(), kept.end(), data);
}

}  // namespace

void EmulatorServer::Deliver(const std::vector<uint8_t>& answer) {
    m_socket.SendTo(answer.data(), answer.size(), m_from, m_fromPort);
}

// Returns true only for a request that should be carried out now. Repeats are answered from memory
// or dropped here.
bool EmulatorServer::Admit(const udp_protocol::Request& request, const uint8_t* data,
                           std::size_t size, uint32_t from, uint16_t fromPort) {
    const bool connect = request.call == udp_protocol::kCallConnect;
    const auto it = m_memory.find(SenderKey(from, fromPort));
    if (it == m_memory.end()) {
        // A session begins with its connect; anything else belongs to a session this server
        // does not know (it may have been restarted), and carrying it out could act twice.
        if (!connect) {
            ++m_counters.dropped;
        }
        return connect;
    }
    Memory& memory = it->second;
    if (request.session != memory.session) {
        // Only a connect starts a new session, and never one this sender already left: that
        // is a late copy of an old connect, which would cut off the current session.
        const auto& ended = memory.endedSessions;
        if (!connect || std::find(ended.begin(), ended.end(), request.session) != ended.end()) {
            ++m_counters.dropped;
            return false;
        }
        return true;
    }
    // A repeat of the last request number: identical bytes get the stored response again without
    // the call running a second time.
    if (request.sequence == memory.sequence) {
        if (SameBytes(memory.request, data, size)) {
            Replay(memory.response, size);
        } else {
            ++m_counters.dropped;  // same number, other content: not to be trusted
        }
        return false;
    }
    if (connect && SameBytes(memory.connectRequest, data, size)) {
        // A late copy of this session's connect: the controller was connected once already.
        Replay(memory.connectResponse, size);
        return false;
    }
    // Only the next request of the sequence is new.
    if (request.sequence != memory.sequence + 1) {
        ++m_counters.dropped;
        return false;
    }
    return true;
}

// Not busy when no one owns the controller or when this sender and session are the owner.
bool EmulatorServer::OwnedByAnother(uint64_t sender, uint32_t session, uint64_t nowMs) {
    if (!m_owner || (m_owner->sender == sender && m_owner->session == session)) {
        return false;
    }
    // lastMs is refreshed by every request of the owner that is carried out, so silence here is
    // counted from the owner's last such request.
    if (nowMs - m_owner->lastMs >= kOwnerSilenceMs) {
        m_owner.reset();  // the owner died or lost its line: its download is free
        return false;
    }
    return true;
}

// Ownership is taken by a command after which the emulator reports a download started, and it is
// released once no download runs or the owner closes.
void EmulatorServer::UpdateOwner(const udp_protocol::Request& request, uint64_t sender,
                                 uint64_t nowMs) {
    const bool mine = m_owner && m_owner->sender == sender && m_owner->session == request.session;
    if (mine) {
        m_owner->lastMs = nowMs;
        // Ended, aborted or refused, or the session went: the controller is free again.
        if (!m_emulator.DownloadStarted() || request.call == udp_protocol::kCallClose) {
            m_owner.reset();
        }
    } else if (request.call == udp_protocol::kCallCommand && m_emulator.DownloadStarted()) {
        m_owner = Owner{sender, request.session, nowMs};
    }
}

void EmulatorServer::Handle(const uint8_t* data, std::size_t size, uint32_t from,
                            uint16_t fromPort) {
    udp_protocol::Request request;
    if (!udp_protocol::DecodeRequest(data, size, request)) {
        ++m_counters.dropped;
        return;
    }
    if (!Admit(request, data, size, from, fromPort)) {
        return;
    }
    const uint64_t sender = SenderKey(from, fromPort);
    const bool known = m_memory.count(sender) != 0;
    // Eviction happens only when a new sender arrives and the table is full. lastUse comes from
    // m_uses, which grows by one per handled request, so the lowest value is the sender heard from
    // longest ago.
    if (!known && m_memory.size() >= kMaxSenders) {
        // The sender heard from longest ago makes room.
        auto oldest = m_memory.begin();
        for (auto it = m_memory.begin(); it != m_memory.end(); ++it) {
            if (it->second.lastUse < oldest->second.lastUse) {
                oldest = it;
            }
        }
        m_memory.erase(oldest);
    }

    VekEmulator::Reply reply;
    const uint8_t* body = request.body;
    const int length = static_cast<int>(request.bodySize);
    const uint64_t now = m_clock.Now64();
    // Connect, close, status and digest are never refused as busy. Stop, command and every other
    // call go to the Refuse methods while another session owns the download.
    const bool busy =
        request.call != udp_protocol::kCallConnect && request.call != udp_protocol::kCallClose &&
        request.call != udp_protocol::kCallStatus && request.call != udp_protocol::kCallDigest &&
        OwnedByAnother(sender, request.session, now);
    if (busy) {
        switch (request.call) {
            case udp_protocol::kCallStop:
                reply = m_emulator.RefuseStop(request.mode);
                break;
            case udp_protocol::kCallCommand:
                reply = m_emulator.RefuseCommand(request.code, body, length);
                break;
            default:
                reply = m_emulator.RefuseData(request.address, body, length);
                break;
        }
    } else {
        switch (request.call) {
            case udp_protocol::kCallConnect:
                reply = m_emulator.Connect(request.mode);
                break;
            case udp_protocol::kCallClose:
                reply = m_emulator.Close(request.mode);
                break;
            case udp_protocol::kCallStatus:
                reply = m_emulator.ReadStatus(request.mode);
                break;
            case udp_protocol::kCallStop:
                reply = m_emulator.Stop(request.mode);
                break;
            case udp_protocol::kCallCommand:
                reply = m_emulator.Command(request.code, body, length);
                break;
            case udp_protocol::kCallDigest:
                reply = m_emulator.Digest(request.kind, request.address, request.length);
                break;
            default:
                reply = m_emulator.Data(request.address, body, length);
                break;
        }
        // Ownership changes only for calls that were actually carried out.
        UpdateOwner(request, sender, now);
    }
    ++m_counters.requests;

    // The answer goes out first; the bookkeeping for retransmissions is done while the
    // client reads it.
    m_response.clear();
    // m_response was cleared above, so a call with no answer stores an empty response for its
    // sender.
    if (reply.answered) {
        udp_protocol::Response response;
        response.call = request.call;
        response.session = request.session;
        response.sequence = request.sequence;
        response.result = reply.result;
        const uint32_t capabilities = m_emulator.CanDigest() ? udp_protocol::kCanDigest : 0;
        // A connect answer packs the station into the low bits and the capability flags above
        // kCapabilityShift. A status answer carries the status, and a digest answer carries the
        // CRC's bits as int32; every other call answers 0.
        response.value = request.call == udp_protocol::kCallStatus ? reply.status
                         : request.call == udp_protocol::kCallConnect
                             ? static_cast<int32_t>(reply.station |
                                                    capabilities << udp_protocol::kCapabilityShift)
                         : request.call == udp_protocol::kCallDigest
                             ? static_cast<int32_t>(reply.crc)
                             : 0;
        udp_protocol::EncodeResponse(response, m_response);
        // A digest that was carried out read its range of flash back first.
        const uint64_t read =
            request.call == udp_protocol::kCallDigest && reply.result == 0 ? request.length : 0;
        Answer(m_response, size, read);
        // The first flag marks an accepted line-speed command and the second a close; both are
        // passed only after the answer has been handed to Answer.
        AfterAnswer(request.call == udp_protocol::kCallCommand &&
                        request.code == vek_command::kSetLineSpeed && reply.result == 0,
                    request.call == udp_protocol::kCallClose);
    }
    // operator[] creates the entry for a new sender. A known sender that starts a new session
    // files its old session number, keeping at most kMaxEndedSessions and dropping the oldest
    // first.
    Memory& memory = m_memory[sender];
    if (known && request.session != memory.session) {
        memory.endedSessions.push_back(memory.session);
        if (memory.endedSessions.size() > kMaxEndedSessions) {
            memory.endedSessions.erase(memory.endedSessions.begin());
        }
    }
    memory.session = request.session;
    memory.sequence = request.sequence;
    memory.request.assign(data, data + size);
    memory.response = m_response;
    if (request.call == udp_protocol::kCallConnect) {
        // The connect's bytes and answer are kept apart from the last request, so a late copy of
        // the connect can still be replayed after later requests have replaced memory.request.
        memory.connectRequest = memory.request;
        memory.connectResponse = m_response;
    }
    memory.lastUse = ++m_uses;
}

}  // namespace vekemu
