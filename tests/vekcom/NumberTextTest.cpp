/*
 * Tests ParseBoundedInteger, which takes the whole text as one integer of the given form within
 * inclusive bounds and leaves its output untouched when it refuses. It also tests TrimBlanks,
 * which strips white space from both ends and nowhere else.
 */
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "vekcommon/NumberText.h"

namespace {

constexpr long long kMin = std::numeric_limits<long long>::min();
constexpr long long kMax = std::numeric_limits<long long>::max();

// One input and its form; `expected` is compared only when `valid` is true.
struct ParseCase {
    std::string text;
    vekcommon::NumberForm form;
    long long expected;  // when `valid`
    bool valid;
};

// The edges the callers' tables do not reach: the 64-bit limits, and the digits-only form of
// the dialog fields and the emulator program's own options.
const ParseCase kParseCases[] = {
    {"-9223372036854775808", vekcommon::NumberForm::kDecimalOrHex, kMin, true},
    {"9223372036854775807", vekcommon::NumberForm::kDecimalOrHex, kMax, true},
    {"-0x8000000000000000", vekcommon::NumberForm::kDecimalOrHex, kMin, true},
    {"9223372036854775808", vekcommon::NumberForm::kDecimalOrHex, 0, false},
    {"-9223372036854775809", vekcommon::NumberForm::kDecimalOrHex, 0, false},
    {"0x10000000000000000", vekcommon::NumberForm::kDecimalOrHex, 0, false},
    {"", vekcommon::NumberForm::kDecimalOrHex, 0, false},
    {"-", vekcommon::NumberForm::kDecimalOrHex, 0, false},
    {"00012", vekcommon::NumberForm::kDigits, 12, true},
    {"+5", vekcommon::NumberForm::kDigits, 0, false},
    {"-0", vekcommon::NumberForm::kDigits, 0, false},
    {"0x10", vekcommon::NumberForm::kDigits, 0, false},
    {" 5", vekcommon::NumberForm::kDigits, 0, false},
};

TEST(ParseBoundedInteger, TakesTheWholeTextAsOneNumberOfItsForm) {
    for (const ParseCase& c : kParseCases) {
        // The value 42 marks an untouched output: any refused parse must leave it as it was.
        long long out = 42;
        EXPECT_EQ(vekcommon::ParseBoundedInteger(c.text, kMin, kMax, out, c.form), c.valid)
            << c.text;
        EXPECT_EQ(out, c.valid ? c.expected : 42) << c.text;
    }
}

TEST(ParseBoundedInteger, ValuesOutsideTheBoundsAreRefused) {
    long long out = 0;
    // The upper bound is inclusive, so 65535 is accepted and 65536 is not.
    EXPECT_TRUE(vekcommon::ParseBoundedInteger("65535", 0, 65535, out));
    EXPECT_FALSE(vekcommon::ParseBoundedInteger("65536", 0, 65535, out));
    EXPECT_FALSE(vekcommon::ParseBoundedInteger("-1", 0, 65535, out));
    // The two refused calls did not overwrite the 65535 stored by the accepted one.
    EXPECT_EQ(out, 65535);
}

TEST(TrimBlanks, DropsWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(vekcommon::TrimBlanks(" \t a b \r\n"), "a b");
    EXPECT_EQ(vekcommon::TrimBlanks("   "), "");
    // The string is built with an explicit length of 2 so that it keeps its embedded NUL. That NUL
    // is not white space, so nothing is trimmed.
    EXPECT_EQ(vekcommon::TrimBlanks(std::string("\0x", 2)), std::string("\0x", 2));
}

}  // namespace
