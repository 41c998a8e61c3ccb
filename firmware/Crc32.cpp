/*
 * Computes the reflected CRC-32 one byte at a time. A 256-entry table stands for eight single-bit
 * steps, and m_state carries the running register between Update calls.
 */
#include "firmware/Crc32.h"

#include <array>

namespace {

std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            // Shifts one bit out, and folds in the polynomial when that bit is 1, because the
            // reflected form works from the low bit first.
            c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[i] = c;
    }
    return table;
}

}  // namespace

void Crc32::Update(const void* data, std::size_t length) {
    // This function-local static is built on the first Update call and shared by every Crc32 after
    // that.
    static const std::array<uint32_t, 256> table = MakeTable();
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t c = m_state;
    for (std::size_t i = 0; i < length; ++i) {
        c = table[(c ^ bytes[i]) & 0xFFu] ^ (c >> 8);
    }
    m_state = c;
}
