// The CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial value and final xor
// 0xFFFFFFFF), the value zip, Python's zlib.crc32 and most file tools give, so that a file's
// checksum in the run log can be compared with one taken elsewhere. One implementation for
// the program, the library and the emulator.
#pragma once

#include <cstddef>
#include <cstdint>

// Taken piece by piece: Update with each piece in turn, then Value.
class Crc32 {
public:
    Crc32() = default;
    // Goes on from bytes whose CRC-32 is `previous`.
    explicit Crc32(uint32_t previous) : m_state(~previous) {}

    void Update(const void* data, std::size_t length);
    uint32_t Value() const { return ~m_state; }

private:
    uint32_t m_state = 0xFFFFFFFFu;
};

// The CRC-32 of `length` bytes at `data`. `previous`: the CRC of the bytes before these, so
// that a long range can be checked piece by piece; Crc32Of(b, n, Crc32Of(a, m)) is the CRC of
// a followed by b. 0 begins a new range.
uint32_t Crc32Of(const void* data, std::size_t length, uint32_t previous = 0);

// The CRC-32 of the bytes A then B, from the CRC-32 of A, the CRC-32 of B and B's length:
// lets a range's checksum be built from the checksums of its pieces without their bytes.
uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lengthB);
