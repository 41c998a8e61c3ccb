// The CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial value and final xor
// 0xFFFFFFFF), as zip and most file tools print it, so a file's checksum in the run log can
// be compared with one taken elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

class Crc32 {
public:
    void Update(const void* data, std::size_t length);
    uint32_t Value() const { return ~m_state; }

private:
    uint32_t m_state = 0xFFFFFFFFu;
};

// The CRC-32 of the bytes A then B, from the CRC-32 of A, the CRC-32 of B and B's length:
// lets a range's checksum be built from the checksums of its pieces without their bytes.
uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lengthB);
