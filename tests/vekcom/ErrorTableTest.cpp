/*
 * Checks the error-code table: each listed code must have its own text, not the fallback for
 * unknown codes, and lie between 2 and 255 outside the block 100 to 111. A few texts are pinned to
 * exact wording, and codes with no entry must produce a text that says "unknown" and gives the
 * number.
 */
#include <set>

#include <gtest/gtest.h>

#include "vekcommon/ErrorCodes.h"
#include "vekcom/ErrorTable.h"

namespace {

namespace err = vekcom_error;

// These are the codes the first test walks, so a new code must be added here before its range and
// uniqueness are checked.
const int kErrorCodes[] = {
    err::kBadArgument,       err::kLinkNotOpen,     err::kChannelNotSupported, err::kPortOpenFailed,
    err::kIniWriteFailed,    err::kIniValueInvalid, err::kNoDialogs,           err::kTooManyLinks,
    err::kIniReadFailed,     err::kRefused,         err::kUnknownCommand,      err::kTimeout,
    err::kBadPayload,        err::kChunkTooLong,    err::kNotReadyForData,     err::kFlashConflict,
    err::kEraseFailed,       err::kEraseAbandoned,  err::kRateRefused,         err::kStopRefused,
    err::kNoDownload,        err::kChunkRefused,    err::kAddressWrap,         err::kBadReply,
    err::kRecordWriteFailed,
};

TEST(ErrorTable, EveryCodeHasItsOwnTextAndStaysOutOfTheProgramsRange) {
    std::set<int> codes;
    std::set<std::string> texts;
    for (const int code : kErrorCodes) {
        EXPECT_TRUE(codes.insert(code).second) << "code used twice: " << code;
        EXPECT_GT(code, 1) << "0 is success and 1 an answer, never an error";
        EXPECT_LT(code, 256);
        EXPECT_FALSE(code >= 100 && code <= 111) << code;
        const std::string text = vekcom::VekErrorText(code);
        // A text holding "unknown" means the table has no entry for the code, because that is how
        // codes with no entry are reported (see the last test).
        EXPECT_EQ(text.find("unknown"), std::string::npos) << code << ": " << text;
        EXPECT_TRUE(texts.insert(text).second) << "text used twice: " << text;
    }
}

TEST(ErrorTable, TextsThatOtherPartsRelyOn) {
    EXPECT_EQ(vekcom::VekErrorText(err::kChannelNotSupported),
              "channel type not supported by this library");
    // Codes 22 and 28 are given as bare numbers, so these texts are tied to the numbers themselves
    // and not to whichever constant carries them.
    EXPECT_EQ(vekcom::VekErrorText(22), "no answer from the controller (timeout)");
    EXPECT_EQ(vekcom::VekErrorText(28), "controller abandoned the erase");
    EXPECT_EQ(vekcom::VekErrorText(err::kLinkNotOpen), "link not open");
}

TEST(ErrorTable, UnknownCodesSaySoWithTheNumber) {
    // None of these may have an entry: 1 and -7 lie below the range, 105 lies in the excluded
    // block, and 99 and 255 are values the table leaves unused.
    for (const int code : {1, 99, 105, 255, -7}) {
        const std::string text = vekcom::VekErrorText(code);
        EXPECT_NE(text.find("unknown"), std::string::npos) << text;
        EXPECT_NE(text.find(std::to_string(code)), std::string::npos) << text;
    }
}

}  // namespace
