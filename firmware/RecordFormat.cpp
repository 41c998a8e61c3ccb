/*
 * Decodes the 8-byte little-endian record header and tests whether its address word is one of the
 * three information forms. It also tests whether a record lies whole inside a file.
 */
#include "firmware/RecordFormat.h"

namespace {

constexpr uint32_t kInformationMarker = 0x00888888;
// "VORN" and "NROV" as their bytes read little-endian.
constexpr uint32_t kInformationText = 0x4E524F56;
constexpr uint32_t kInformationTextReversed = 0x564F524E;

uint32_t ReadLe32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
           (uint32_t{bytes[3]} << 24);
}

}  // namespace

RecordHeader RecordHeader::Read(const uint8_t* bytes) {
    RecordHeader header;
    header.addressWord = ReadLe32(bytes);
    header.dataLength = ReadLe32(bytes + 4);
    return header;
}

bool RecordHeader::IsInformation() const {
    return addressWord == kInformationMarker || addressWord == kInformationText ||
           addressWord == kInformationTextReversed;
}

bool RecordFitsInFile(uint64_t recordStart, const RecordHeader& header, uint64_t fileSize) {
    // Checking recordStart first keeps the subtraction from wrapping. Span is 64-bit, so a length
    // of 0xFFFFFFFF at start 0 gives 4294967303, which is larger than a 100-byte file.
    return recordStart <= fileSize && header.Span() <= fileSize - recordStart;
}
