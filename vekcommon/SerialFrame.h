// Frames of the serial channel: the calls of the UDP datagrams in a tighter form, with a
// CRC-32, COBS-encoded so that no 0x00 appears inside a frame and 0x00 can end each one.
// A receiver that loses its place (noise, a cut frame, a lost delimiter) is back in step at
// the next 0x00. The byte-by-byte layout is in vekcom/README.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace serial_frame {

constexpr uint8_t kCallConnect = 1;
constexpr uint8_t kCallClose = 2;
constexpr uint8_t kCallStatus = 3;
constexpr uint8_t kCallStop = 4;
constexpr uint8_t kCallCommand = 5;
constexpr uint8_t kCallData = 6;
// DATA at the address that follows the bytes of the link's last answered DATA request: the
// same call without its 4 address bytes, for the chunks of a segment after its first.
constexpr uint8_t kCallDataNext = 7;
// DATA whose bytes are a chunk of the link's deflate stream (vekcommon/ChunkStream.h): a flags
// byte, the count of bytes the chunk inflates to, the address when kDeflatedAddress is set
// (else it continues as DATA-NEXT does), then the compressed bytes. Sent only to a controller
// whose CONNECT answer has kCanInflate.
constexpr uint8_t kCallDataDeflated = 8;
constexpr uint8_t kDeflatedRestart = 0x01;  // both ends begin a new stream with this chunk
constexpr uint8_t kDeflatedAddress = 0x02;  // the address follows the flags
// DIGEST: the CRC-32 of a range of one target kind's flash as the controller reads it back:
// kind (u8), address (u32), length (u32); the answer carries the CRC where STATUS carries
// the status. Sent only to a controller whose CONNECT answer has kCanDigest.
constexpr uint8_t kCallDigest = 9;
// Capability bits of the CONNECT answer.
constexpr uint8_t kCanInflate = 0x01;
constexpr uint8_t kCanDigest = 0x02;
constexpr uint8_t kAnswerFlag = 0x80;  // an answer's call byte is the request's call | 0x80

constexpr uint8_t kDelimiter = 0x00;
// Longest payload or data a request carries, as over UDP: the controller itself refuses
// chunks between 672 and this.
constexpr std::size_t kMaxBody = 1024;
constexpr std::size_t kCrcSize = 4;
// call, sequence, flags and count of a deflated chunk, code or address, body, CRC.
constexpr std::size_t kMaxContent = 2 + 1 + 2 + 4 + kMaxBody + kCrcSize;
// COBS adds one byte per started 254 bytes of content.
constexpr std::size_t CobsSize(std::size_t contentSize) {
    return contentSize + contentSize / 254 + 1;
}
constexpr std::size_t kMaxEncoded = CobsSize(kMaxContent);
// The longest answer on the wire: STATUS (call, sequence, result, status, CRC), its COBS
// byte, and the delimiters before and after.
constexpr std::size_t kMaxAnswerWire = CobsSize(2 + 1 + 4 + kCrcSize) + 2;

// Every frame belongs to a link: its stored CRC is the CRC-32 of its content XOR the link
// id, so a frame of another link (a late frame of an earlier one) fails the check. A CONNECT
// carries its link id in its body and is checked against that; it opens the link. Link ids
// are never 0.
struct Request {
    uint8_t call = 0;
    uint8_t sequence = 0;
    int32_t mode = 0;      // CONNECT, CLOSE, STATUS, STOP
    uint32_t link = 0;     // CONNECT: the link it opens
    int32_t code = 0;      // COMMAND
    uint32_t address = 0;  // DATA, deflated DATA with kDeflatedAddress (not DATA-NEXT), DIGEST
    uint8_t kind = 0;      // DIGEST
    uint32_t length = 0;   // DIGEST
    uint8_t flags = 0;     // deflated DATA
    uint16_t count = 0;    // deflated DATA: the bytes the chunk inflates to
    // COMMAND payload, DATA bytes or deflated DATA's compressed bytes, not owned: the caller's
    // bytes when encoding, the bytes inside the decoded content when parsing (valid as long as that
    // content is).
    const uint8_t* body = nullptr;
    std::size_t bodySize = 0;
};

struct Answer {
    uint8_t call = 0;  // the request's call, without kAnswerFlag
    uint8_t sequence = 0;
    uint8_t result = 0;
    int32_t value = 0;         // station for CONNECT, status for STATUS, the CRC for DIGEST, else 0
    uint8_t capabilities = 0;  // CONNECT: kCanInflate, kCanDigest
};

// COBS: appends the encoding of `size` bytes to `out`; no 0x00 in what is appended.
void CobsEncode(const uint8_t* data, std::size_t size, std::vector<uint8_t>& out);
// Replaces `out` with the decoding; false when the bytes are no valid COBS encoding.
bool CobsDecode(const uint8_t* data, std::size_t size, std::vector<uint8_t>& out);

// The wire bytes of a frame of link `link` into `wire` (replaced): a 0x00 first when
// `leadingDelimiter`, the encoded content and its 0x00. The body must not exceed kMaxBody.
// A CONNECT is sealed with its own link id.
void EncodeRequest(const Request& request, uint32_t link, bool leadingDelimiter,
                   std::vector<uint8_t>& wire);
void EncodeAnswer(const Answer& answer, uint32_t link, std::vector<uint8_t>& wire);

// Reads decoded content whose CRC was checked (FrameReader gives only such content). False
// when the content is not a request (or an answer) of that exact form.
bool ParseRequest(const std::vector<uint8_t>& content, Request& request);
bool ParseAnswer(const std::vector<uint8_t>& content, Answer& answer);

// Collects bytes from the line into frames. Whatever comes before a 0x00 is decoded and its
// CRC checked against the reader's link (or, for a CONNECT request, the link it opens);
// content that fails, and runs longer than any frame, are dropped and counted.
class FrameReader {
public:
    // Frames of this link pass from now on (besides every well-sealed CONNECT).
    void SetLink(uint32_t link) { m_link = link; }
    // True when this byte completed a frame; its content (with the CRC) is then in Content()
    // until the next Push.
    bool Push(uint8_t byte);
    const std::vector<uint8_t>& Content() const { return m_content; }
    // Forgets a frame begun but not ended.
    void Reset();
    // Whether bytes of a frame not yet ended are held.
    bool Partial() const { return !m_encoded.empty() || m_overflow; }
    uint64_t Dropped() const { return m_dropped; }

private:
    std::vector<uint8_t> m_encoded;
    std::vector<uint8_t> m_content;
    bool m_overflow = false;  // the current run is longer than any frame
    uint64_t m_dropped = 0;
    uint32_t m_link = 0;
};

}  // namespace serial_frame
