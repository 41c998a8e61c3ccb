// IPv4 addresses as text: four decimal parts of 0 to 255 joined by dots, host order values
// (127.0.0.1 is 0x7F000001).
#pragma once

#include <cstdint>
#include <string>

namespace vekcommon {

std::string DottedAddress(uint32_t address);
// True with `address` set when all of `text` is a dotted address; parts have 1 to 3 digits.
bool ParseDottedAddress(const std::string& text, uint32_t& address);

}  // namespace vekcommon
