// A blocking IPv4 UDP socket with a receive timeout. Addresses and ports are in host order
// (127.0.0.1 is 0x7F000001).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vekcommon {

class UdpSocket {
public:
    // kRefused: the system reported an earlier send as undeliverable (nobody listens there).
    enum class Received { kData, kTimeout, kTooLong, kRefused, kError };

    UdpSocket() = default;
    ~UdpSocket() { Close(); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool Open();
    // Binds to the address and port (0 picks a free one).
    bool Bind(uint32_t address, uint16_t port);
    uint16_t LocalPort() const;
    // Receives wait at most this long; kept when unchanged, so it costs no call per receive.
    bool SetReceiveTimeout(uint32_t milliseconds);
    bool SendTo(const uint8_t* data, std::size_t size, uint32_t address, uint16_t port);
    // Fixes the peer: the system then delivers only its datagrams and keeps the route, and
    // Send needs no address.
    bool Connect(uint32_t address, uint16_t port);
    bool Send(const uint8_t* data, std::size_t size);
    // kTooLong: a datagram larger than `capacity` arrived and was discarded.
    Received ReceiveFrom(uint8_t* buffer, std::size_t capacity, std::size_t& size,
                         uint32_t& address, uint16_t& port);
    void Close();
    bool IsOpen() const { return m_socket != kNoSocket; }
    // The system's text for the last failure, for messages.
    static std::string LastErrorText();

private:
#ifdef _WIN32
    using Native = uintptr_t;
    static constexpr Native kNoSocket = ~static_cast<uintptr_t>(0);
#else
    using Native = int;
    static constexpr Native kNoSocket = -1;
#endif
    Native m_socket = kNoSocket;
    uint32_t m_timeoutMs = 0xFFFFFFFFu;
};

}  // namespace vekcommon
