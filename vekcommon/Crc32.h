// CRC-32 of the transcript's data lines: the reflected 0xEDB88320 polynomial with initial
// and final inversion, the value Python's zlib.crc32 gives for the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// `previous`: the CRC of the bytes before these, so that a long range can be checked piece by
// piece; Crc32(b, n, Crc32(a, m)) is the CRC of a followed by b. 0 begins a new range.
uint32_t Crc32(const uint8_t* data, std::size_t length, uint32_t previous = 0);
