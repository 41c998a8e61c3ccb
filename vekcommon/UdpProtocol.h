// Datagrams between the library's UDP channel and the emulator program. All integers are
// little-endian.
//
// Request:  "VEKQ", version 2, call, session (u32), sequence (u32), then by call:
//           CONNECT, CLOSE, STATUS, STOP: mode (i32)
//           COMMAND: code (i32), length (u16), payload
//           DATA:    address (u32), count (u16), data
//           DIGEST:  kind (u8), address (u32), length (u32)
// Response: "VEKR", version 2, call, session (u32), sequence (u32), result (i32), value (i32:
//           the status for STATUS; for CONNECT the station in bits 0-15 and the capability
//           bits in bits 16-23; the CRC for DIGEST; else 0). Always 22 bytes.
//
// The session is chosen by the channel for its connect and carried by every request after
// it, so the emulator can tell a late copy of this session's connect (answered again, not
// carried out) from the connect of a new session (which starts a new sequence).
// A datagram that does not have exactly this form is dropped by the receiver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace udp_protocol {

constexpr uint8_t kVersion = 2;
constexpr uint8_t kCallConnect = 1;
constexpr uint8_t kCallClose = 2;
constexpr uint8_t kCallStatus = 3;
constexpr uint8_t kCallStop = 4;
constexpr uint8_t kCallCommand = 5;
constexpr uint8_t kCallData = 6;
// The CRC-32 of a range of one target kind's flash as the controller reads it back; sent only
// to a controller whose CONNECT answer has kCanDigest.
constexpr uint8_t kCallDigest = 7;
// Capability bits of the CONNECT answer (in bits 16-23 of its value), as on the serial line.
constexpr uint8_t kCanDigest = 0x02;
constexpr int kCapabilityShift = 16;

// Longest payload or data a request carries; longer chunks are refused by the library
// before sending. It is above the controller's 672 so that the controller itself refuses
// chunks between the two.
constexpr std::size_t kMaxBody = 1024;
constexpr std::size_t kHeaderSize = 14;
constexpr std::size_t kResponseSize = 22;
constexpr std::size_t kMaxDatagram = kHeaderSize + 6 + kMaxBody;

struct Request {
    uint8_t call = 0;
    uint32_t session = 0;
    uint32_t sequence = 0;
    int32_t mode = 0;      // CONNECT, CLOSE, STATUS, STOP
    int32_t code = 0;      // COMMAND
    uint32_t address = 0;  // DATA, DIGEST
    uint8_t kind = 0;      // DIGEST
    uint32_t length = 0;   // DIGEST
    // COMMAND payload or DATA bytes, not owned: the caller's bytes when encoding, the bytes
    // inside the datagram when decoding (valid as long as the datagram is).
    const uint8_t* body = nullptr;
    std::size_t bodySize = 0;
};

struct Response {
    uint8_t call = 0;
    uint32_t session = 0;
    uint32_t sequence = 0;
    int32_t result = 0;
    int32_t value = 0;
};

// Appends the datagram to `out` (cleared first). The body must not exceed kMaxBody.
void EncodeRequest(const Request& request, std::vector<uint8_t>& out);
bool DecodeRequest(const uint8_t* data, std::size_t size, Request& request);
void EncodeResponse(const Response& response, std::vector<uint8_t>& out);
bool DecodeResponse(const uint8_t* data, std::size_t size, Response& response);

}  // namespace udp_protocol
