// Serves one emulated controller over UDP. Each sender runs one session at a time, begun by
// a connect with a session id of the client's choosing. It answers each new request once and
// a retransmitted request (same sender, session and sequence number, same bytes) from its
// memory of the last answer to that sender, so a chunk is never written twice; a late copy
// of the session's connect is answered from memory too, instead of restarting the sequence.
// A download belongs to the session that started it: while it runs, the stop, command and
// data calls of every other session are answered kSessionBusy and not carried out, until the
// owning session ends the download, closes, or has sent nothing for kOwnerSilenceMs (a
// client that died). Datagrams that are not well-formed requests, requests of another or an ended
// session, and stale or conflicting ones, are dropped and counted.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emulator/LineTiming.h"
#include "emulator/RequestServer.h"
#include "emulator/VekEmulator.h"
#include "vekcommon/Clock.h"
#include "vekcommon/UdpProtocol.h"
#include "vekcommon/UdpSocket.h"

namespace vekemu {

class EmulatorServer : public RequestServer {
public:
    // `clock` measures the silences of a client and of the line.
    explicit EmulatorServer(VekEmulator& emulator, ClockSource& clock = PlatformClockSource())
        : RequestServer(emulator, clock) {}

    // Listens on this address only; port 0 picks a free port.
    bool Listen(uint32_t address, uint16_t port, std::string& error);
    uint16_t Port() const { return m_socket.LocalPort(); }

    // Waits up to `waitMs` for one datagram and handles it; false when none came.
    bool ServeOne(uint32_t waitMs) override;

    // Every answer from now on waits as long as the datagrams would take on a serial line.
    void SetLineTiming(const LineTiming& timing) { m_timing = timing; }

private:
    struct Memory {
        uint32_t session = 0;
        uint32_t sequence = 0;
        std::vector<uint8_t> request;
        std::vector<uint8_t> response;        // empty: the request got no answer (dead line)
        std::vector<uint8_t> connectRequest;  // the session's connect and its answer
        std::vector<uint8_t> connectResponse;
        std::vector<uint32_t> endedSessions;  // the latest sessions this sender replaced
        uint64_t lastUse = 0;
    };
    static constexpr uint64_t kOwnerSilenceMs = 10000;
    static constexpr std::size_t kMaxSenders = 64;
    static constexpr std::size_t kMaxEndedSessions = 16;

    // Sends an answer to the sender of the datagram being handled.
    void Deliver(const std::vector<uint8_t>& answer) override;
    // Whether the request may be carried out; counts it as a replay or a drop otherwise.
    bool Admit(const udp_protocol::Request& request, const uint8_t* data, std::size_t size,
               uint32_t from, uint16_t fromPort);

    void Handle(const uint8_t* data, std::size_t size, uint32_t from, uint16_t fromPort);
    // Whether a running download belongs to another session than this one (the owner is
    // forgotten once it has been silent too long).
    bool OwnedByAnother(uint64_t sender, uint32_t session, uint64_t nowMs);
    // Keeps the owner after a call carried out for this session.
    void UpdateOwner(const udp_protocol::Request& request, uint64_t sender, uint64_t nowMs);

    vekcommon::UdpSocket m_socket;
    uint32_t m_from = 0;  // the sender of the datagram being handled
    uint16_t m_fromPort = 0;
    std::map<uint64_t, Memory> m_memory;  // by sender address and port
    uint64_t m_uses = 0;                  // counts admitted datagrams, for Memory::lastUse
    std::vector<uint8_t> m_buffer = std::vector<uint8_t>(4096);
    std::vector<uint8_t> m_response;
    struct Owner {
        uint64_t sender = 0;
        uint32_t session = 0;
        uint64_t lastMs = 0;  // its last request
    };
    std::optional<Owner> m_owner;  // the session whose download runs
};

}  // namespace vekemu
