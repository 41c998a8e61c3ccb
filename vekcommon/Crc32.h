// CRC-32 of the transcript's data lines: the reflected 0xEDB88320 polynomial with initial
// and final inversion, the value Python's zlib.crc32 gives for the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t Crc32(const uint8_t* data, std::size_t length);
