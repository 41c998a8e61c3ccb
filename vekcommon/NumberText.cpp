/*
 * Turns option text into integers bounded by [lo, hi] and trims white space at both ends.
 * ParseBoundedInteger reads the sign and any "0x" prefix, builds an unsigned magnitude digit by
 * digit with DigitValue, and checks the range last. TrimBlanks relies on IsBlank.
 */
#include "vekcommon/NumberText.h"

#include <cctype>
#include <cstddef>
#include <limits>

namespace vekcommon {

namespace {

// The value of `c` as a digit of `base` (10 or 16), or -1.
int DigitValue(char c, unsigned base) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (base == 16 && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (base == 16 && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool IsBlank(char c) {
    // The cast keeps a char with its top bit set from reaching std::isspace as a negative value,
    // which that function does not accept.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

bool ParseBoundedInteger(std::string_view text, long long lo, long long hi, long long& out,
                         NumberForm form) {
    std::size_t pos = 0;
    bool negative = false;
    unsigned base = 10;
    // With kDigits neither a sign nor "0x" is read, so both fail later as non-digits.
    if (form == NumberForm::kDecimalOrHex) {
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            negative = text[pos] == '-';
            ++pos;
        }
        // More than two characters must remain, so "0x" alone stays decimal and fails at the 'x'.
        if (text.size() - pos > 2 && text[pos] == '0' &&
            (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
            base = 16;
            pos += 2;
        }
    }
    if (pos == text.size()) {
        return false;
    }
    // The magnitude may reach 2^63, the size of the most negative value.
    constexpr unsigned long long kMaxMagnitude =
        static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1;
    unsigned long long magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = DigitValue(text[pos], base);
        if (digit < 0) {
            return false;
        }
        // Refuses a digit that would push magnitude * base + digit past 2^63, without computing
        // the product.
        if (magnitude > (kMaxMagnitude - static_cast<unsigned>(digit)) / base) {
            return false;
        }
        magnitude = magnitude * base + static_cast<unsigned>(digit);
    }
    long long value = 0;
    if (negative) {
        // Example: "-9223372036854775808" gives magnitude 2^63, which cannot be negated as a long
        // long, so the minimum is set directly. The same digits without the sign are refused
        // below.
        value = magnitude == kMaxMagnitude ? std::numeric_limits<long long>::min()
                                           : -static_cast<long long>(magnitude);
    } else {
        if (magnitude == kMaxMagnitude) {
            return false;
        }
        value = static_cast<long long>(magnitude);
    }
    if (value < lo || value > hi) {
        return false;
    }
    out = value;
    return true;
}

std::string TrimBlanks(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace vekcommon
