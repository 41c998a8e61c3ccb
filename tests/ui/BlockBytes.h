// Bytes of small firmware block files: records with little-endian headers, information
// records whose tag-7 sub-record (big-endian header) names the firmware type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace block_bytes {

constexpr uint32_t kInfoMarker = 0x00888888;

inline void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
inline void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

inline std::vector<uint8_t> Record(uint32_t address, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    PutLe32(out, address);
    PutLe32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// An information record naming the firmware type ("BacNet" makes a Flashcard segment).
inline std::vector<uint8_t> Info(const std::string& typeName) {
    std::vector<uint8_t> sub;
    PutBe32(sub, 7);
    PutBe32(sub, static_cast<uint32_t>(typeName.size() + 1));
    sub.insert(sub.end(), typeName.begin(), typeName.end());
    sub.push_back(0);
    return Record(kInfoMarker, sub);
}

// `count` bytes counting up from `first`.
inline std::vector<uint8_t> Data(std::size_t count, uint8_t first) {
    std::vector<uint8_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<uint8_t>(first + i);
    }
    return out;
}

inline std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

}  // namespace block_bytes
