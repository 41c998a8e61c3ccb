// The record format of a firmware block file: a gapless sequence of records, each an 8-byte
// little-endian header (address word, data length N) followed by N data bytes. An address
// word in one of three forms marks an information record, which starts a segment. Defined
// here, inline, because walks call them once for every record of a file.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kRecordHeaderBytes = 8;
// Offsets and lengths are 32-bit and signed arithmetic downstream; a file of this size or
// more is never valid.
constexpr uint64_t kBlockFileSizeLimit = uint64_t{1} << 31;

struct RecordHeader {
    // The marker 0x00888888, and the texts "VORN" and "NROV" as their bytes read
    // little-endian.
    static constexpr uint32_t kInformationMarker = 0x00888888;
    static constexpr uint32_t kInformationText = 0x4E524F56;
    static constexpr uint32_t kInformationTextReversed = 0x564F524E;

    uint32_t addressWord = 0;  // as read little-endian
    uint32_t dataLength = 0;

    // The header in the first kRecordHeaderBytes of `bytes`.
    static RecordHeader Read(const uint8_t* bytes) {
        RecordHeader header;
        header.addressWord = uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) |
                             (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
        header.dataLength = uint32_t{bytes[4]} | (uint32_t{bytes[5]} << 8) |
                            (uint32_t{bytes[6]} << 16) | (uint32_t{bytes[7]} << 24);
        return header;
    }
    // Header and data bytes; more than 32 bits for the largest data lengths.
    uint64_t Span() const { return kRecordHeaderBytes + uint64_t{dataLength}; }
    // True for the marker 0x00888888 read little-endian, or the text "VORN" in either byte
    // order.
    bool IsInformation() const {
        return addressWord == kInformationMarker || addressWord == kInformationText ||
               addressWord == kInformationTextReversed;
    }
};

// True when the record whose header starts at `recordStart` lies whole inside a file of
// `fileSize` bytes.
inline bool RecordFitsInFile(uint64_t recordStart, const RecordHeader& header, uint64_t fileSize) {
    return recordStart <= fileSize && header.Span() <= fileSize - recordStart;
}
