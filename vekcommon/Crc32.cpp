#include "vekcommon/Crc32.h"

#include <array>

namespace {

std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[i] = c;
    }
    return table;
}

// Multiplies the 32x32 matrix over GF(2) `matrix` by the vector `vector`.
uint32_t MatrixTimes(const std::array<uint32_t, 32>& matrix, uint32_t vector) {
    uint32_t sum = 0;
    for (int i = 0; vector != 0; ++i, vector >>= 1) {
        if ((vector & 1u) != 0) {
            sum ^= matrix[static_cast<std::size_t>(i)];
        }
    }
    return sum;
}

std::array<uint32_t, 32> MatrixSquare(const std::array<uint32_t, 32>& matrix) {
    std::array<uint32_t, 32> square{};
    for (std::size_t i = 0; i < 32; ++i) {
        square[i] = MatrixTimes(matrix, matrix[i]);
    }
    return square;
}

}  // namespace

uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lengthB) {
    if (lengthB == 0) {
        return crcA;
    }
    // The operator that feeds one zero bit through the register, squared to feed two, four,
    // ... zero bits; crcA is fed lengthB zero bytes, then B's checksum is added.
    std::array<uint32_t, 32> odd{};
    odd[0] = 0xEDB88320u;
    for (std::size_t i = 1; i < 32; ++i) {
        odd[i] = uint32_t{1} << (i - 1);
    }
    std::array<uint32_t, 32> even = MatrixSquare(odd);  // two zero bits
    odd = MatrixSquare(even);                           // four zero bits
    do {
        even = MatrixSquare(odd);
        if ((lengthB & 1u) != 0) {
            crcA = MatrixTimes(even, crcA);
        }
        lengthB >>= 1;
        if (lengthB == 0) {
            break;
        }
        odd = MatrixSquare(even);
        if ((lengthB & 1u) != 0) {
            crcA = MatrixTimes(odd, crcA);
        }
        lengthB >>= 1;
    } while (lengthB != 0);
    return crcA ^ crcB;
}

void Crc32::Update(const void* data, std::size_t length) {
    static const std::array<uint32_t, 256> table = MakeTable();
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t c = m_state;
    for (std::size_t i = 0; i < length; ++i) {
        c = table[(c ^ bytes[i]) & 0xFFu] ^ (c >> 8);
    }
    m_state = c;
}

uint32_t Crc32Of(const void* data, std::size_t length, uint32_t previous) {
    Crc32 crc(previous);
    crc.Update(data, length);
    return crc.Value();
}
