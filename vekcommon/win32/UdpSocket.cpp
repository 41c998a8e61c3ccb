/*
 * Wraps one IPv4 UDP socket for Winsock, with every address and port passed in host byte order and
 * converted here. Open starts Winsock once for the process, replaces any earlier socket, and turns
 * off connection-reset reports so a stray ICMP error does not end a receive. After that, Bind,
 * Connect and the send calls all work on the single handle in m_socket. ReceiveFrom blocks until
 * data arrives or the timeout set by SetReceiveTimeout runs out, then sorts Winsock failures into
 * a few outcomes.
 */
#include "vekcommon/UdpSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

#include <string>

namespace vekcommon {

#ifndef SIO_UDP_CONNRESET
// Defined here only when the SDK headers do not already provide it.
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace {

// Winsock is started once for the process and left running until it ends.
bool StartWinsock() {
    // The lambda runs once, on the first call, and its result is kept: a failed startup is not
    // retried, and every later Open fails at once.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}

}  // namespace

bool UdpSocket::Open() {
    // Releases any earlier socket so Open can be called again on the same object.
    Close();
    if (!StartWinsock()) {
        return false;
    }
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        return false;
    }
    m_socket = static_cast<Native>(s);
    // Marks the timeout as not yet set, so the first SetReceiveTimeout with any other value
    // reaches setsockopt.
    m_timeoutMs = 0xFFFFFFFFu;
    // Without this, an ICMP "port unreachable" for an earlier send makes the next receive
    // fail instead of waiting for the answer.
    BOOL report = FALSE;
    DWORD returned = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
    return true;
}

bool UdpSocket::Bind(uint32_t address, uint16_t port) {
    const sockaddr_in a = MakeAddress(address, port);
    return ::bind(static_cast<SOCKET>(m_socket), reinterpret_cast<const sockaddr*>(&a), sizeof a) ==
           0;
}

uint16_t UdpSocket::LocalPort() const {
    sockaddr_in a{};
    int n = sizeof a;
    if (::getsockname(static_cast<SOCKET>(m_socket), reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        return 0;
    }
    return ntohs(a.sin_port);
}

bool UdpSocket::SetReceiveTimeout(uint32_t milliseconds) {
    // Skips the system call when the value is unchanged, which keeps repeated calls in a receive
    // loop cheap.
    if (milliseconds == m_timeoutMs) {
        return true;
    }
    // On Winsock a zero SO_RCVTIMEO means wait forever, so a request for 0 becomes 1 ms, the
    // shortest real wait; m_timeoutMs still records 0.
    const DWORD ms = milliseconds == 0 ? 1 : milliseconds;
    if (::setsockopt(static_cast<SOCKET>(m_socket), SOL_SOCKET, SO_RCVTIMEO,
                     reinterpret_cast<const char*>(&ms), sizeof ms) != 0) {
        return false;
    }
    m_timeoutMs = milliseconds;
    return true;
}

bool UdpSocket::SendTo(const uint8_t* data, std::size_t size, uint32_t address, uint16_t port) {
    const sockaddr_in a = MakeAddress(address, port);
    const int n =
        ::sendto(static_cast<SOCKET>(m_socket), reinterpret_cast<const char*>(data),
                 static_cast<int>(size), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    // A datagram goes out whole or not at all, so any other count, including SOCKET_ERROR (-1), is
    // a failure.
    return n == static_cast<int>(size);
}

bool UdpSocket::Connect(uint32_t address, uint16_t port) {
    const sockaddr_in a = MakeAddress(address, port);
    return ::connect(static_cast<SOCKET>(m_socket), reinterpret_cast<const sockaddr*>(&a),
                     sizeof a) == 0;
}

bool UdpSocket::Send(const uint8_t* data, std::size_t size) {
    const int n = ::send(static_cast<SOCKET>(m_socket), reinterpret_cast<const char*>(data),
                         static_cast<int>(size), 0);
    return n == static_cast<int>(size);
}

// Writes size, address and port only when it returns kData; for every other outcome the outputs
// keep their old values.
UdpSocket::Received UdpSocket::ReceiveFrom(uint8_t* buffer, std::size_t capacity, std::size_t& size,
                                           uint32_t& address, uint16_t& port) {
    sockaddr_in a{};
    int n = sizeof a;
    const int got = ::recvfrom(static_cast<SOCKET>(m_socket), reinterpret_cast<char*>(buffer),
                               static_cast<int>(capacity), 0, reinterpret_cast<sockaddr*>(&a), &n);
    if (got == SOCKET_ERROR) {
        const int e = WSAGetLastError();
        if (e == WSAEMSGSIZE) {
            // The datagram was larger than capacity; Winsock fills the buffer with its first part
            // and drops the rest.
            return Received::kTooLong;
        }
        if (e == WSAECONNRESET || e == WSAECONNREFUSED) {
            return Received::kRefused;
        }
        if (e == WSAETIMEDOUT || e == WSAEWOULDBLOCK || e == WSAEINTR) {
            // SO_RCVTIMEO expiry gives WSAETIMEDOUT; a would-block or an interrupted call is
            // reported the same way.
            return Received::kTimeout;
        }
        return Received::kError;
    }
    address = ntohl(a.sin_addr.s_addr);
    port = ntohs(a.sin_port);
    size = static_cast<std::size_t>(got);
    return Received::kData;
}

void UdpSocket::Close() {
    if (m_socket != kNoSocket) {
        ::closesocket(static_cast<SOCKET>(m_socket));
        m_socket = kNoSocket;
    }
}

// Reads the calling thread's last Winsock error, so it has to come right after the failing call,
// before any other socket call.
std::string UdpSocket::LastErrorText() {
    return "socket error " + std::to_string(WSAGetLastError());
}

}  // namespace vekcommon
