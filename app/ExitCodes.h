// Process exit codes of the program's own outcomes. Any other value stored in the
// application's exit code is a communication library error code passed through.
#pragma once

namespace exit_code {
constexpr int kSuccess = 0;
constexpr int kTarnChannel = 100;
constexpr int kInvalidFile = 101;  // not a valid block file, or cannot be opened
constexpr int kFileMissing = 102;  // a listed file does not exist, or the list is empty
constexpr int kControllerRunning = 103;
constexpr int kStopFailed = 104;
constexpr int kEraseFailed = 105;
constexpr int kEndFailed = 106;
constexpr int kCommandFileUnreadable = 107;
constexpr int kTargetNotSupported = 108;
constexpr int kTransferCancelled = 109;
constexpr int kChannelOptionsIncomplete = 110;
// kestrel: an argument starting with "-" that is no option; the same code as an incomplete
// pair of channel switches, both being a command line that cannot be run.
constexpr int kUnknownOption = 110;
constexpr int kFileUnreadable = 111;  // a firmware file could not be read during the download
// Start-up itself failed unexpectedly (out of memory, say): never 0, and outside the codes
// above.
constexpr int kStartupFailed = 112;
constexpr int kLogUnopenable = 113;  // the run log named by /log cannot be opened
// The controller's flash does not hold the bytes that were checked: a download that wrote
// them (its end command was not sent) or an audit that found a segment differing.
constexpr int kVerifyFailed = 114;

// The program's own outcomes other than success lie in this range; a communication library
// code passed through as the exit code must lie outside it.
constexpr int kFirstProgramCode = 100;
constexpr int kLastProgramCode = 114;
constexpr bool IsProgramCode(int code) {
    return code >= kFirstProgramCode && code <= kLastProgramCode;
}
static_assert(IsProgramCode(kTarnChannel) && IsProgramCode(kInvalidFile) &&
                  IsProgramCode(kFileMissing) && IsProgramCode(kControllerRunning) &&
                  IsProgramCode(kStopFailed) && IsProgramCode(kEraseFailed) &&
                  IsProgramCode(kEndFailed) && IsProgramCode(kCommandFileUnreadable) &&
                  IsProgramCode(kTargetNotSupported) && IsProgramCode(kTransferCancelled) &&
                  IsProgramCode(kChannelOptionsIncomplete) && IsProgramCode(kUnknownOption) &&
                  IsProgramCode(kFileUnreadable) && IsProgramCode(kStartupFailed) &&
                  IsProgramCode(kLogUnopenable) && IsProgramCode(kVerifyFailed),
              "every program outcome lies in the program's range");
static_assert(!IsProgramCode(kSuccess), "success is no program failure code");
}  // namespace exit_code
