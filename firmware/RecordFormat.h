// The record format of a firmware block file: a gapless sequence of records, each an 8-byte
// little-endian header (address word, data length N) followed by N data bytes. An address
// word in one of three forms marks an information record, which starts a segment.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kRecordHeaderBytes = 8;
// Offsets and lengths are 32-bit and signed arithmetic downstream; a file of this size or
// more is never valid.
constexpr uint64_t kBlockFileSizeLimit = uint64_t{1} << 31;

struct RecordHeader {
    uint32_t addressWord = 0;  // as read little-endian
    uint32_t dataLength = 0;

    // The header in the first kRecordHeaderBytes of `bytes`.
    static RecordHeader Read(const uint8_t* bytes);
    // Header and data bytes; more than 32 bits for the largest data lengths.
    uint64_t Span() const { return kRecordHeaderBytes + uint64_t{dataLength}; }
    // True for the marker 0x00888888 read little-endian, or the text "VORN" in either byte
    // order.
    bool IsInformation() const;
};

// True when the record whose header starts at `recordStart` lies whole inside a file of
// `fileSize` bytes.
bool RecordFitsInFile(uint64_t recordStart, const RecordHeader& header, uint64_t fileSize);
