/*
 * Converts IPv4 addresses between a host-order 32-bit value and dotted decimal text, with the
 * first part as the most significant byte.
 */
#include "vekcommon/DottedAddress.h"

#include <cctype>
#include <cstddef>

namespace vekcommon {

std::string DottedAddress(uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
           std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
}

bool ParseDottedAddress(const std::string& text, uint32_t& address) {
    uint32_t a = 0;
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') {
                return false;
            }
            ++pos;
        }
        std::size_t digits = 0;
        unsigned value = 0;
        // Stops after three digits, so "1234.0.0.0" reads 123 and then fails for want of a dot;
        // leading zeros are accepted, and "010" gives 10.
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) &&
               digits < 3) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || value > 255) {
            return false;
        }
        a = (a << 8) | value;
    }
    if (pos != text.size()) {
        return false;
    }
    address = a;
    return true;
}

}  // namespace vekcommon
