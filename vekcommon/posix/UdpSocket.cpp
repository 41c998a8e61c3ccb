/*
 * Wraps one IPv4 UDP socket whose addresses and ports are kept in host byte order and converted
 * only in MakeAddress and on receipt. Open must come first: it closes any earlier socket, makes a
 * new one and resets the cached receive timeout. Bind or Connect and the send and receive calls
 * then work on that socket. ReceiveFrom sorts every outcome into a Received value.
 */
#include "vekcommon/UdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vekcommon {

namespace {

sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}

}  // namespace

bool UdpSocket::Open() {
    Close();
    m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Resets the cache so that the first SetReceiveTimeout reaches setsockopt, unless that call
    // asks for exactly 0xFFFFFFFF ms.
    m_timeoutMs = 0xFFFFFFFFu;
    return m_socket != kNoSocket;
}

bool UdpSocket::Bind(uint32_t address, uint16_t port) {
    const sockaddr_in a = MakeAddress(address, port);
    return ::bind(m_socket, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

// After a Bind to port 0, this tells which port the system chose; it gives 0 when the query fails.
uint16_t UdpSocket::LocalPort() const {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (::getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        return 0;
    }
    return ntohs(a.sin_port);
}

bool UdpSocket::SetReceiveTimeout(uint32_t milliseconds) {
    if (milliseconds == m_timeoutMs) {
        return true;
    }
    timeval tv{};
    // Zero would mean "wait for ever"; the shortest wait is one millisecond.
    const uint32_t ms = milliseconds == 0 ? 1 : milliseconds;
    // For example, 1500 ms gives tv_sec 1 and tv_usec 500000.
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    if (::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
        return false;
    }
    m_timeoutMs = milliseconds;
    return true;
}

bool UdpSocket::SendTo(const uint8_t* data, std::size_t size, uint32_t address, uint16_t port) {
    const sockaddr_in a = MakeAddress(address, port);
    const ssize_t n =
        ::sendto(m_socket, data, size, 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    return n == static_cast<ssize_t>(size);
}

bool UdpSocket::Connect(uint32_t address, uint16_t port) {
    const sockaddr_in a = MakeAddress(address, port);
    return ::connect(m_socket, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool UdpSocket::Send(const uint8_t* data, std::size_t size) {
    return ::send(m_socket, data, size, 0) == static_cast<ssize_t>(size);
}

UdpSocket::Received UdpSocket::ReceiveFrom(uint8_t* buffer, std::size_t capacity, std::size_t& size,
                                           uint32_t& address, uint16_t& port) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    // MSG_TRUNC makes recvfrom report the datagram's full length even when only `capacity` bytes
    // fit, which is how the too-long case below is found.
    const ssize_t got =
        ::recvfrom(m_socket, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&a), &n);
    if (got < 0) {
        // A timeout set by SetReceiveTimeout shows up as EAGAIN or EWOULDBLOCK.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return Received::kTimeout;
        }
        // On a connected socket, an ICMP port-unreachable from the peer comes back as ECONNREFUSED
        // on a later receive.
        return errno == ECONNREFUSED ? Received::kRefused : Received::kError;
    }
    address = ntohl(a.sin_addr.s_addr);
    port = ntohs(a.sin_port);
    // The sender is reported even for a datagram too long to fit, while `size` is left as it was.
    if (static_cast<std::size_t>(got) > capacity) {
        return Received::kTooLong;
    }
    size = static_cast<std::size_t>(got);
    return Received::kData;
}

void UdpSocket::Close() {
    if (m_socket != kNoSocket) {
        ::close(m_socket);
        m_socket = kNoSocket;
    }
}

// Reads errno, so it must be called right after the call that failed.
std::string UdpSocket::LastErrorText() {
    return std::strerror(errno);
}

}  // namespace vekcommon
