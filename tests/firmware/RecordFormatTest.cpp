/*
 * Tests that RecordHeader::Read takes two little-endian 32-bit words from raw bytes, and that
 * RecordFitsInFile accepts only records ending inside the file, even for lengths near 2^32.
 */
#include "firmware/RecordFormat.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(RecordHeader, ReadsBothWordsLittleEndian) {
    // Bytes 88 88 88 00 give 0x00888888 and 0F 00 00 80 give 0x8000000F; the trailing 0xEE plays
    // no part in any expected value.
    const uint8_t bytes[] = {0x88, 0x88, 0x88, 0x00, 0x0F, 0x00, 0x00, 0x80, 0xEE};
    const RecordHeader header = RecordHeader::Read(bytes);
    EXPECT_EQ(header.addressWord, 0x00888888u);
    EXPECT_EQ(header.dataLength, 0x8000000Fu);
    EXPECT_TRUE(header.IsInformation());
    // The span is the data length plus 8: 0x8000000F + 8 = 0x80000017.
    EXPECT_EQ(header.Span(), 0x80000017u);
}

// Whether a record lies whole inside the file decides where a walk stops; lengths near 2^32
// must not wrap round to a small span.
TEST(RecordFitsInFile, OnlyRecordsEndingInsideTheFile) {
    // Every row agrees with start + 8 + length <= fileSize taken in 64 bits; for example {0,
    // 0xFFFFFFF8, 16} sums to 0x100000000, which a 32-bit sum would wrap to 0 and wrongly accept.
    const struct {
        uint64_t start;
        uint32_t length;
        uint64_t fileSize;
        bool fits;
    } cases[] = {
        {0, 0, 8, true},
        {0, 1, 8, false},
        {0, 0, 7, false},
        {8, 4, 20, true},
        {8, 5, 20, false},
        {20, 0, 20, false},
        {21, 0, 20, false},
        {0, 0xFFFFFFF8u, 16, false},
        {8, 0xFFFFFFFFu, 0x7FFFFFFF, false},
        {0, 0x7FFFFFF7u, 0x7FFFFFFF, true},
    };
    for (const auto& c : cases) {
        RecordHeader header;
        header.dataLength = c.length;
        EXPECT_EQ(RecordFitsInFile(c.start, header, c.fileSize), c.fits)
            << "start " << c.start << ", length " << c.length << ", file " << c.fileSize;
    }
}

}  // namespace
