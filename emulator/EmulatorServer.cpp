#include "emulator/EmulatorServer.h"

#include "emulator/VekEmulator.h"
#include "link/VekLibrary.h"
#include "vekcom/UdpProtocol.h"

namespace {

uint64_t NowMs() {
    return SystemEmulatorClock().NowMs();
}

}  // namespace

bool EmulatorServer::Listen(uint32_t address, uint16_t port, std::string& error) {
    if (!m_socket.Open() || !m_socket.Bind(address, port)) {
        error = "cannot listen on the port: " + UdpSocket::LastErrorText();
        m_socket.Close();
        return false;
    }
    return true;
}

bool EmulatorServer::ServeOne(uint32_t waitMs) {
    m_socket.SetReceiveTimeout(waitMs);
    std::size_t size = 0;
    uint32_t from = 0;
    uint16_t fromPort = 0;
    switch (m_socket.ReceiveFrom(m_buffer.data(), m_buffer.size(), size, from, fromPort)) {
        case UdpSocket::Received::kData:
            m_receivedAt = LineTiming::Clock::now();
            Handle(m_buffer.data(), size, from, fromPort);
            return true;
        case UdpSocket::Received::kTooLong:
            ++m_counters.dropped;
            return true;
        default:
            return false;
    }
}

void EmulatorServer::Run(const std::atomic<bool>& stop, uint32_t idleMs) {
    uint64_t lastRequest = NowMs();
    while (!stop.load()) {
        const uint64_t before = m_counters.requests + m_counters.replays;
        ServeOne(100);
        const uint64_t now = NowMs();
        if (m_counters.requests + m_counters.replays != before) {
            lastRequest = now;
        } else if (idleMs != 0 && now - lastRequest >= idleMs) {
            return;
        }
    }
}

void EmulatorServer::Handle(const uint8_t* data, std::size_t size, uint32_t from,
                            uint16_t fromPort) {
    udp_protocol::Request request;
    if (!udp_protocol::DecodeRequest(data, size, request)) {
        ++m_counters.dropped;
        return;
    }
    const uint64_t sender = (static_cast<uint64_t>(from) << 16) | fromPort;
    auto it = m_memory.find(sender);
    if (it != m_memory.end()) {
        Memory& memory = it->second;
        if (request.sequence == memory.sequence) {
            if (memory.request.size() != size ||
                !std::equal(memory.request.begin(), memory.request.end(), data)) {
                ++m_counters.dropped;  // same number, other content: not to be trusted
                return;
            }
            ++m_counters.replays;
            if (!memory.response.empty()) {
                if (m_timing) {
                    m_timing->BeforeAnswer(m_receivedAt, size, memory.response.size());
                }
                m_socket.SendTo(memory.response.data(), memory.response.size(), from, fromPort);
            }
            return;
        }
        // Only the next request of the sequence is new; a connect starts a new sequence.
        if (request.sequence != memory.sequence + 1 && request.call != udp_protocol::kCallConnect) {
            ++m_counters.dropped;
            return;
        }
    } else if (m_memory.size() >= kMaxSenders) {
        m_memory.erase(m_memory.begin());
    }

    VekEmulator::Reply reply;
    const uint8_t* body = request.body;
    const int length = static_cast<int>(request.bodySize);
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
        default:
            reply = m_emulator.Data(request.address, body, length);
            break;
    }
    ++m_counters.requests;

    // The answer goes out first; the bookkeeping for retransmissions is done while the
    // client reads it.
    m_response.clear();
    if (reply.answered) {
        udp_protocol::Response response;
        response.call = request.call;
        response.sequence = request.sequence;
        response.result = reply.result;
        response.value = request.call == udp_protocol::kCallStatus    ? reply.status
                         : request.call == udp_protocol::kCallConnect ? reply.station
                                                                      : 0;
        udp_protocol::EncodeResponse(response, m_response);
        if (m_timing) {
            m_timing->BeforeAnswer(m_receivedAt, size, m_response.size());
        }
        m_socket.SendTo(m_response.data(), m_response.size(), from, fromPort);
        if (m_timing && request.call == udp_protocol::kCallCommand &&
            request.code == vek_command::kSetLineSpeed && reply.result == 0) {
            m_timing->SwitchTo(static_cast<uint32_t>(m_emulator.LineSpeed()));
        } else if (m_timing && request.call == udp_protocol::kCallClose) {
            m_timing->Reset();
        }
    }
    Memory& memory = m_memory[sender];
    memory.sequence = request.sequence;
    memory.request.assign(data, data + size);
    memory.response = m_response;
}
