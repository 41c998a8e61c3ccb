/*
 * Checks FlashImage against a plain map for 300 random writes, then checks a single byte at the
 * very top of the 32-bit address space. In the random test, Conflicts decides whether each write
 * is applied. The resulting Runs must rebuild the map exactly, and WrittenBytes must count the
 * distinct addresses.
 */
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/FlashImage.h"

namespace {

TEST(FlashImage, RunsMatchAReferenceModelForRandomWrites) {
    // Writes scattered over a few pages, checked byte for byte against a plain map.
    std::mt19937 random(7);
    vekemu::FlashImage image;
    std::map<uint32_t, uint8_t> model;
    for (int i = 0; i < 300; ++i) {
        // The highest start is 0xFFFF0000 + 29999 and the longest write is 700 bytes, so address +
        // k stays below 2^32 and never wraps.
        const uint32_t address = 0xFFFF0000u + random() % 30000;
        const std::size_t length = 1 + random() % 700;
        std::vector<uint8_t> bytes(length);
        for (auto& b : bytes) {
            b = static_cast<uint8_t>(random());
        }
        bool conflict = false;
        for (std::size_t k = 0; k < length; ++k) {
            const auto it = model.find(address + static_cast<uint32_t>(k));
            conflict = conflict || (it != model.end() && it->second != bytes[k]);
        }
        // A conflict is a written byte getting a different value; rewriting the same value is not
        // one.
        ASSERT_EQ(image.Conflicts(address, bytes.data(), length), conflict);
        if (!conflict) {
            image.Write(address, bytes.data(), length);
            for (std::size_t k = 0; k < length; ++k) {
                model[address + static_cast<uint32_t>(k)] = bytes[k];
            }
        }
    }
    std::map<uint32_t, uint8_t> fromRuns;
    // This is 64-bit, so a run ending at 2^32 would not wrap to 0.
    uint64_t previousEnd = 0;
    for (const auto& [address, bytes] : image.Runs()) {
        // A strict greater-than means adjacent runs must already be merged into one. Zero works as
        // the start value because every address here is at least 0xFFFF0000.
        ASSERT_GT(address, previousEnd) << "runs must be ordered and maximal";
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            fromRuns[address + static_cast<uint32_t>(k)] = bytes[k];
        }
        previousEnd = address + bytes.size();
    }
    EXPECT_EQ(fromRuns, model);
    EXPECT_EQ(image.WrittenBytes(), model.size());
}

TEST(FlashImage, LastByteOfTheAddressSpace) {
    vekemu::FlashImage image;
    const uint8_t b = 0x42;
    // The run's end, 0x100000000, does not fit in 32 bits, but the run must still be kept.
    image.Write(0xFFFFFFFFu, &b, 1);
    const auto runs = image.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, 0xFFFFFFFFu);
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(image.WriteText(f));
    std::rewind(f);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    // Each line holds eight hex digits of address, a decimal length and lowercase hex bytes.
    EXPECT_STREQ(line, "ffffffff 1 42\n");
    std::fclose(f);
}

}  // namespace
