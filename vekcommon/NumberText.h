// Numbers and blanks in option values, ini values and dialog fields.
#pragma once

#include <string>
#include <string_view>

namespace vekcommon {

enum class NumberForm {
    kDigits,        // unsigned decimal digits only
    kDecimalOrHex,  // an optional sign, then decimal digits or "0x" and hexadecimal digits
};

// True with `out` set when the whole of `text` is one number of `form` within [lo, hi].
// Nothing else counts: no blanks, no octal, no characters after the digits (a NUL byte
// included), no value beyond 64 bits. A leading 0 does not make a number octal: "020" is 20.
bool ParseBoundedInteger(std::string_view text, long long lo, long long hi, long long& out,
                         NumberForm form = NumberForm::kDecimalOrHex);

// `text` without white space (blanks, tabs, line ends) at either end.
std::string TrimBlanks(std::string_view text);

}  // namespace vekcommon
