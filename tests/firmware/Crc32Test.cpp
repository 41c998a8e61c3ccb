/*
 * Checks the running CRC-32 against common check values, against updates split into pieces, and
 * against Crc32Combine joining two checksums. It also checks that DigestFile reports a file's size
 * and whole-file CRC from an in-memory file system, and gives false for a missing file or a failed
 * read.
 */
#include "vekcommon/Crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "firmware/FileDigest.h"
#include "tests/fakes/MemoryFileSystem.h"

namespace {

uint32_t CrcOf(const std::string& text) {
    Crc32 crc;
    crc.Update(text.data(), text.size());
    return crc.Value();
}

TEST(Crc32, MatchesTheCommonCheckValues) {
    EXPECT_EQ(CrcOf(""), 0x00000000u);
    EXPECT_EQ(CrcOf("123456789"), 0xCBF43926u);
    EXPECT_EQ(CrcOf("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    EXPECT_EQ(CrcOf(std::string(1, '\0')), 0xD202EF8Du);
}

TEST(Crc32, PiecesGiveTheSameValueAsTheWhole) {
    const std::string text = "The quick brown fox jumps over the lazy dog";
    Crc32 crc;
    for (std::size_t at = 0; at < text.size(); at += 7) {
        // The 43-byte text gives six 7-byte pieces and a last piece of 1 byte, so a short final
        // update is covered.
        crc.Update(text.data() + at, std::min<std::size_t>(7, text.size() - at));
    }
    EXPECT_EQ(crc.Value(), CrcOf(text));
}

TEST(Crc32, CombineOfTwoPiecesEqualsTheWhole) {
    // Every split of a text whose length crosses the squaring steps, including empty pieces.
    std::string text;
    for (int i = 0; i < 1500; ++i) {
        // The cast to char keeps only the low byte, giving a varied byte pattern.
        text += static_cast<char>(i * 31 + (i >> 3));
    }
    for (const std::size_t split :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{672}, std::size_t{1024},
          text.size() - 1, text.size()}) {
        const std::string a = text.substr(0, split);
        const std::string b = text.substr(split);
        // Only the second piece's length is passed. Splits 0 and size() make one checksum that of
        // an empty string.
        EXPECT_EQ(Crc32Combine(CrcOf(a), CrcOf(b), b.size()), CrcOf(text)) << split;
    }
}

TEST(DigestFile, SizeAndCrcOfTheWholeFileOrNothing) {
    // Larger than one read, so the checksum runs over several pieces.
    std::vector<uint8_t> bytes(200000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    }
    Crc32 whole;
    whole.Update(bytes.data(), bytes.size());

    MemoryFileSystem files;
    files.Add("a.blk", bytes);
    FileDigest digest;
    ASSERT_TRUE(DigestFile(files, "a.blk", digest));
    EXPECT_EQ(digest.size, bytes.size());
    EXPECT_EQ(digest.crc, whole.Value());
    // More than two reads shows that the 200000 bytes were summed over several reads.
    EXPECT_GT(files.reads, 2);

    EXPECT_FALSE(DigestFile(files, "missing.blk", digest));
    files.faults.failingRead = files.reads + 1;  // the second read of the next digest
    EXPECT_FALSE(DigestFile(files, "a.blk", digest));
}

}  // namespace
