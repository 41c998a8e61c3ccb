// Bytes that compress as compiled code does: a small set of instruction patterns with
// operands that vary, so the deflater finds repeats without the data being one long run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

inline std::vector<uint8_t> MachineCode(std::size_t size, uint32_t seed = 3) {
    static const std::vector<std::vector<uint8_t>> kPatterns = {
        {0x48, 0x89, 0x45},
        {0x48, 0x8B, 0x45},
        {0xE8},
        {0x0F, 0x84},
        {0x55, 0x48, 0x89, 0xE5},
        {0xC3},
        {0x48, 0x83, 0xEC},
        {0x8B, 0x00},
        {0x31, 0xC0},
        {0x74},
    };
    std::mt19937 random(seed);
    std::vector<uint8_t> out;
    out.reserve(size + 8);
    while (out.size() < size) {
        const auto& pattern = kPatterns[random() % kPatterns.size()];
        out.insert(out.end(), pattern.begin(), pattern.end());
        out.push_back(static_cast<uint8_t>(random() % 16 * 8));  // a small operand
    }
    out.resize(size);
    return out;
}
