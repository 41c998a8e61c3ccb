/*
 * Builds and reads serial-line frames. EncodeRequest and EncodeAnswer lay out the content by call
 * and hand it to Seal, which appends a CRC-32 XOR the link id and COBS-encodes the result between
 * 0x00 delimiters. On receipt, FrameReader::Push collects bytes up to a 0x00 and decodes them with
 * CobsDecode. It keeps the content only when the CRC yields the reader's link, or the link that a
 * CONNECT itself opens. ParseRequest and ParseAnswer then read that content, and parsed bodies
 * point into it.
 */
#include "vekcommon/SerialFrame.h"

#include "vekcommon/ByteOrder.h"
#include "vekcommon/Crc32.h"

namespace serial_frame {

namespace {

// The size of a CONNECT request's content: call, sequence, mode, link, CRC.
constexpr std::size_t kConnectContent = 2 + 4 + 4 + kCrcSize;

// Adds the CRC (keyed with the link) to the content and puts it on the wire, encoded and
// delimited.
void Seal(std::vector<uint8_t>& content, uint32_t link, bool leadingDelimiter,
          std::vector<uint8_t>& wire) {
    // The CRC covers call, sequence and body. Because it is XORed with the link, a receiver
    // recovers the link as stored CRC XOR computed CRC, which is what Push compares.
    vekcommon::PutLe32(content, Crc32Of(content.data(), content.size()) ^ link);
    wire.clear();
    if (leadingDelimiter) {
        // A leading 0x00 ends any partial run the receiver holds, so this frame is not decoded
        // together with leftover bytes.
        wire.push_back(kDelimiter);
    }
    CobsEncode(content.data(), content.size(), wire);
    wire.push_back(kDelimiter);
}

// The body of checked content: after call and sequence, before the CRC.
std::size_t BodySize(const std::vector<uint8_t>& content) {
    // Callers ensure at least 2 + kCrcSize bytes first; otherwise the unsigned subtraction would
    // wrap.
    return content.size() - 2 - kCrcSize;
}

}  // namespace

void CobsEncode(const uint8_t* data, std::size_t size, std::vector<uint8_t>& out) {
    // codeAt marks the placeholder for the current block's code byte, filled in once the block
    // ends; code counts the block's bytes plus one. Example: 11 00 22 encodes as 02 11 02 22, and
    // empty input encodes as 01.
    std::size_t codeAt = out.size();
    out.push_back(0);
    uint8_t code = 1;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            out[codeAt] = code;
            codeAt = out.size();
            out.push_back(0);
            code = 1;
            continue;
        }
        out.push_back(data[i]);
        if (++code == 0xFF) {
            // A full block of 254 bytes: its code says no zero follows. At the very end no
            // empty block follows it.
            out[codeAt] = code;
            if (i + 1 == size) {
                return;
            }
            codeAt = out.size();
            out.push_back(0);
            code = 1;
        }
    }
    out[codeAt] = code;
}

bool CobsDecode(const uint8_t* data, std::size_t size, std::vector<uint8_t>& out) {
    out.clear();
    std::size_t i = 0;
    while (i < size) {
        const uint8_t code = data[i++];
        // A zero code never occurs in a valid encoding, and a code must not promise more bytes
        // than remain. After the increment i is at most size, so size - i cannot wrap.
        if (code == 0 || code - 1u > size - i) {
            return false;
        }
        for (uint8_t k = 1; k < code; ++k) {
            if (data[i] == 0) {
                return false;
            }
            out.push_back(data[i++]);
        }
        // Every block but the last stands for a zero after its bytes, except a 254-byte block
        // (code 0xFF). Decoding 02 11 02 22 gives 11 00 22.
        if (code != 0xFF && i < size) {
            out.push_back(0);
        }
    }
    return true;
}

void EncodeRequest(const Request& r, uint32_t link, bool leadingDelimiter,
                   std::vector<uint8_t>& wire) {
    std::vector<uint8_t> content;
    content.reserve(2 + 1 + 2 + 4 + r.bodySize + kCrcSize);
    content.push_back(r.call);
    content.push_back(r.sequence);
    switch (r.call) {
        case kCallCommand:
        case kCallData:
            vekcommon::PutLe32(content,
                               r.call == kCallCommand ? static_cast<uint32_t>(r.code) : r.address);
            if (r.bodySize > 0) {
                content.insert(content.end(), r.body, r.body + r.bodySize);
            }
            break;
        case kCallDataNext:
            if (r.bodySize > 0) {
                content.insert(content.end(), r.body, r.body + r.bodySize);
            }
            break;
        case kCallDataDeflated:
            content.push_back(r.flags);
            vekcommon::PutLe16(content, r.count);
            if ((r.flags & kDeflatedAddress) != 0) {
                vekcommon::PutLe32(content, r.address);
            }
            if (r.bodySize > 0) {
                content.insert(content.end(), r.body, r.body + r.bodySize);
            }
            break;
        case kCallDigest:
            content.push_back(r.kind);
            vekcommon::PutLe32(content, r.address);
            vekcommon::PutLe32(content, r.length);
            break;
        case kCallConnect:
            vekcommon::PutLe32(content, static_cast<uint32_t>(r.mode));
            vekcommon::PutLe32(content, r.link);
            // A CONNECT is sealed with the link it opens, whatever link the caller passed,
            // matching how Push accepts it.
            link = r.link;
            break;
        default:
            vekcommon::PutLe32(content, static_cast<uint32_t>(r.mode));
            break;
    }
    Seal(content, link, leadingDelimiter, wire);
}

void EncodeAnswer(const Answer& a, uint32_t link, std::vector<uint8_t>& wire) {
    std::vector<uint8_t> content;
    content.push_back(static_cast<uint8_t>(a.call | kAnswerFlag));
    content.push_back(a.sequence);
    content.push_back(a.result);
    // Only CONNECT, STATUS and DIGEST answers carry a value. CONNECT narrows it to 16 bits and
    // adds the capability byte.
    if (a.call == kCallConnect) {
        vekcommon::PutLe16(content, static_cast<uint16_t>(a.value));
        content.push_back(a.capabilities);
    } else if (a.call == kCallStatus || a.call == kCallDigest) {
        vekcommon::PutLe32(content, static_cast<uint32_t>(a.value));
    }
    Seal(content, link, false, wire);
}

bool ParseRequest(const std::vector<uint8_t>& content, Request& r) {
    if (content.size() < 2 + kCrcSize) {
        return false;
    }
    r = Request();
    r.call = content[0];
    r.sequence = content[1];
    const uint8_t* body = content.data() + 2;
    const std::size_t size = BodySize(content);
    switch (r.call) {
        case kCallConnect:
            if (size != 8) {
                return false;
            }
            r.mode = static_cast<int32_t>(vekcommon::GetLe32(body));
            r.link = vekcommon::GetLe32(body + 4);
            // Link ids are never 0, so a CONNECT naming link 0 is refused.
            return r.link != 0;
        case kCallClose:
        case kCallStatus:
        case kCallStop:
            if (size != 4) {
                return false;
            }
            r.mode = static_cast<int32_t>(vekcommon::GetLe32(body));
            return true;
        case kCallCommand:
        case kCallData:
            // When size is under 4 the difference wraps to a huge value, so this also refuses
            // content too short for the code or address.
            if (size - 4 > kMaxBody) {
                return false;
            }
            if (r.call == kCallCommand) {
                r.code = static_cast<int32_t>(vekcommon::GetLe32(body));
            } else {
                r.address = vekcommon::GetLe32(body);
            }
            r.bodySize = size - 4;
            r.body = r.bodySize > 0 ? body + 4 : nullptr;
            return true;
        case kCallDigest:
            if (size != 9) {
                return false;
            }
            r.kind = body[0];
            r.address = vekcommon::GetLe32(body + 1);
            r.length = vekcommon::GetLe32(body + 5);
            return true;
        case kCallDataNext:
            if (size > kMaxBody) {
                return false;
            }
            r.bodySize = size;
            r.body = size > 0 ? body : nullptr;
            return true;
        case kCallDataDeflated: {
            // flags, count, then the address when flagged.
            if (size < 3) {
                return false;
            }
            r.flags = body[0];
            r.count = vekcommon::GetLe16(body + 1);
            // Example: flags 0x02 make the head 7 bytes, so a body of 107 bytes reads an address
            // and leaves 100 compressed bytes.
            const std::size_t headSize = 3 + ((r.flags & kDeflatedAddress) != 0 ? 4 : 0);
            // Flags other than kDeflatedRestart and kDeflatedAddress are refused, as is content
            // too short for its head.
            if ((r.flags & ~(kDeflatedRestart | kDeflatedAddress)) != 0 || size < headSize ||
                size - headSize > kMaxBody) {
                return false;
            }
            if (headSize > 3) {
                r.address = vekcommon::GetLe32(body + 3);
            }
            r.bodySize = size - headSize;
            r.body = r.bodySize > 0 ? body + headSize : nullptr;
            return true;
        }
        default:
            return false;
    }
}

bool ParseAnswer(const std::vector<uint8_t>& content, Answer& a) {
    // An answer needs at least the result byte, and its call byte must have kAnswerFlag set.
    if (content.size() < 2 + 1 + kCrcSize || (content[0] & kAnswerFlag) == 0) {
        return false;
    }
    a = Answer();
    a.call = static_cast<uint8_t>(content[0] & ~kAnswerFlag);
    a.sequence = content[1];
    a.result = content[2];
    const uint8_t* value = content.data() + 3;
    // These are the bytes after the result and before the CRC; the size check above keeps this
    // from wrapping.
    const std::size_t size = BodySize(content) - 1;
    switch (a.call) {
        case kCallConnect:
            if (size != 3) {
                return false;
            }
            a.value = vekcommon::GetLe16(value);
            a.capabilities = value[2];
            return true;
        case kCallStatus:
        case kCallDigest:
            if (size != 4) {
                return false;
            }
            a.value = static_cast<int32_t>(vekcommon::GetLe32(value));
            return true;
        case kCallClose:
        case kCallStop:
        case kCallCommand:
        case kCallData:
        case kCallDataNext:
        case kCallDataDeflated:
            // These answers carry no value, so any byte beyond the result is refused.
            return size == 0;
        default:
            return false;
    }
}

bool FrameReader::Push(uint8_t byte) {
    if (byte != kDelimiter) {
        // A run longer than any frame is discarded and marked, and the bytes after it are ignored
        // until the next 0x00.
        if (m_encoded.size() >= kMaxEncoded) {
            m_overflow = true;
            m_encoded.clear();
        } else if (!m_overflow) {
            m_encoded.push_back(byte);
        }
        return false;
    }
    // The delimiter ends the overlong run: the run is counted as dropped and the reader starts
    // fresh.
    const bool wasOverflow = m_overflow;
    m_overflow = false;
    if (wasOverflow) {
        ++m_dropped;
        return false;
    }
    // Delimiters in a row, such as a leading delimiter right after a trailing one, make empty runs
    // that count neither as frames nor as drops.
    if (m_encoded.empty()) {
        return false;  // delimiters between frames
    }
    const bool decoded = CobsDecode(m_encoded.data(), m_encoded.size(), m_content);
    m_encoded.clear();
    if (!decoded || m_content.size() < 2 + kCrcSize) {
        ++m_dropped;
        return false;
    }
    const std::size_t checked = m_content.size() - kCrcSize;
    // Stored CRC XOR computed CRC gives the link the frame was sealed with.
    const uint32_t key =
        vekcommon::GetLe32(m_content.data() + checked) ^ Crc32Of(m_content.data(), checked);
    // A CONNECT request is sealed with the link it opens; every other frame with the link.
    const bool opensLink = m_content[0] == kCallConnect && m_content.size() == kConnectContent &&
                           key == vekcommon::GetLe32(m_content.data() + 6) && key != 0;
    if (key != m_link && !opensLink) {
        ++m_dropped;
        return false;
    }
    return true;
}

void FrameReader::Reset() {
    m_encoded.clear();
    m_overflow = false;
}

}  // namespace serial_frame
