/*
 * Encodes and decodes the UDP datagrams. Each one starts with a 14-byte header (magic, version,
 * call, session, sequence) that PutHeader writes and HeaderMatches checks. Requests then lay out
 * their fields by call, while every response is the header followed by result and value.
 */
#include "vekcommon/UdpProtocol.h"

#include <cstring>

#include "vekcommon/ByteOrder.h"

namespace udp_protocol {

namespace {

const uint8_t kRequestMagic[4] = {'V', 'E', 'K', 'Q'};
const uint8_t kResponseMagic[4] = {'V', 'E', 'K', 'R'};

void PutHeader(std::vector<uint8_t>& out, const uint8_t* magic, uint8_t call, uint32_t session,
               uint32_t seq) {
    // assign replaces whatever out held, so each encoder starts from an empty datagram.
    out.assign(magic, magic + 4);
    out.push_back(kVersion);
    out.push_back(call);
    vekcommon::PutLe32(out, session);
    vekcommon::PutLe32(out, seq);
}

bool HeaderMatches(const uint8_t* data, std::size_t size, const uint8_t* magic) {
    // The size is checked before the magic is compared, so a datagram shorter than the header is
    // refused without reading past it.
    return size >= kHeaderSize && std::memcmp(data, magic, 4) == 0 && data[4] == kVersion;
}

}  // namespace

void EncodeRequest(const Request& r, std::vector<uint8_t>& out) {
    PutHeader(out, kRequestMagic, r.call, r.session, r.sequence);
    switch (r.call) {
        case kCallCommand:
            vekcommon::PutLe32(out, static_cast<uint32_t>(r.code));
            vekcommon::PutLe16(out, static_cast<uint16_t>(r.bodySize));
            out.insert(out.end(), r.body, r.body + r.bodySize);
            break;
        case kCallData:
            vekcommon::PutLe32(out, r.address);
            vekcommon::PutLe16(out, static_cast<uint16_t>(r.bodySize));
            out.insert(out.end(), r.body, r.body + r.bodySize);
            break;
        case kCallDigest:
            out.push_back(r.kind);
            vekcommon::PutLe32(out, r.address);
            vekcommon::PutLe32(out, r.length);
            break;
        default:
            vekcommon::PutLe32(out, static_cast<uint32_t>(r.mode));
            break;
    }
}

bool DecodeRequest(const uint8_t* data, std::size_t size, Request& r) {
    if (!HeaderMatches(data, size, kRequestMagic)) {
        return false;
    }
    r = Request();
    r.call = data[5];
    r.session = vekcommon::GetLe32(data + 6);
    r.sequence = vekcommon::GetLe32(data + 10);
    const uint8_t* p = data + kHeaderSize;
    // This cannot wrap, because HeaderMatches has ensured at least kHeaderSize bytes.
    const std::size_t left = size - kHeaderSize;
    switch (r.call) {
        case kCallConnect:
        case kCallClose:
        case kCallStatus:
        case kCallStop:
            if (left != 4) {
                return false;
            }
            r.mode = static_cast<int32_t>(vekcommon::GetLe32(p));
            return true;
        case kCallDigest:
            if (left != 9) {
                return false;
            }
            r.kind = p[0];
            r.address = vekcommon::GetLe32(p + 1);
            r.length = vekcommon::GetLe32(p + 5);
            return true;
        case kCallCommand:
        case kCallData: {
            if (left < 6) {
                return false;
            }
            const std::size_t n = vekcommon::GetLe16(p + 4);
            // The length field must match what arrived. With n = 10, a COMMAND needs exactly 16
            // bytes after the header: code 4, length 2, payload 10.
            if (n > kMaxBody || left != 6 + n) {
                return false;
            }
            if (r.call == kCallCommand) {
                r.code = static_cast<int32_t>(vekcommon::GetLe32(p));
            } else {
                r.address = vekcommon::GetLe32(p);
            }
            // An empty body is left null rather than pointing at the datagram's end.
            r.body = n > 0 ? p + 6 : nullptr;
            r.bodySize = n;
            return true;
        }
        default:
            return false;
    }
}

void EncodeResponse(const Response& r, std::vector<uint8_t>& out) {
    PutHeader(out, kResponseMagic, r.call, r.session, r.sequence);
    vekcommon::PutLe32(out, static_cast<uint32_t>(r.result));
    // 14 header bytes plus result and value make the fixed 22 bytes of kResponseSize.
    vekcommon::PutLe32(out, static_cast<uint32_t>(r.value));
}

bool DecodeResponse(const uint8_t* data, std::size_t size, Response& r) {
    // The exact size check accepts no trailing bytes, and every field is then overwritten, so r
    // needs no reset.
    if (size != kResponseSize || !HeaderMatches(data, size, kResponseMagic)) {
        return false;
    }
    r.call = data[5];
    r.session = vekcommon::GetLe32(data + 6);
    r.sequence = vekcommon::GetLe32(data + 10);
    r.result = static_cast<int32_t>(vekcommon::GetLe32(data + 14));
    r.value = static_cast<int32_t>(vekcommon::GetLe32(data + 18));
    return true;
}

}  // namespace udp_protocol
