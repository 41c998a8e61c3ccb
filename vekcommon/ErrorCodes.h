// Error codes of our communication library. Every code is below 256 and outside 100..114,
// the program's own exit codes (a static_assert in kestrel's main checks it), so a code
// passed through as the process exit code is never mistaken for one of the program's
// outcomes. 1 is not an error: it is the controller's "not supported" answer to a start and
// its "finished" answer to an erase poll.
#pragma once

#include "vekcommon/VekLibrary.h"

namespace vekcom_error {
constexpr int kOk = vek_error::kOk;
// Calls and arguments.
constexpr int kBadArgument = 10;  // null pointer, negative length, payload too long
constexpr int kLinkNotOpen = 11;  // the handle names no open link
constexpr int kChannelNotSupported = 12;
constexpr int kPortOpenFailed = 13;   // the channel's port or socket cannot be opened
constexpr int kIniWriteFailed = 14;   // the ini file cannot be written
constexpr int kIniValueInvalid = 15;  // a value of the channel's ini section does not parse
constexpr int kNoDialogs = 16;        // this build of the library has no dialogs
constexpr int kTooManyLinks = 17;
constexpr int kIniReadFailed = 18;      // a named ini file is missing or cannot be read
constexpr int kIniSectionMissing = 19;  // a named ini file has no such section
// The controller's refusals.
constexpr int kRefused = 20;  // the controller refused the command
constexpr int kUnknownCommand = 21;
constexpr int kTimeout = vek_error::kTimeout;  // 22: no answer from the controller
constexpr int kBadPayload = 23;                // wrong payload length or content for the command
constexpr int kChunkTooLong = 24;              // a data chunk of no bytes or over 672 bytes
constexpr int kNotReadyForData = 25;           // data before a start and a finished erase
constexpr int kFlashConflict = 26;             // a written flash byte would change before an erase
constexpr int kEraseFailed = 27;
constexpr int kEraseAbandoned = vek_error::kEraseAbandoned;  // 28
constexpr int kRateRefused = 29;  // the controller cannot run the line at that speed
constexpr int kStopRefused = 30;
constexpr int kNoDownload = 31;         // erase poll or end without a started download
constexpr int kChunkRefused = 32;       // the controller refused a data chunk
constexpr int kAddressWrap = 33;        // the chunk runs past the end of the address space
constexpr int kBadReply = 34;           // the controller's reply does not parse
constexpr int kRecordWriteFailed = 35;  // the emulator cannot write its transcript or image
constexpr int kSessionBusy = 36;        // the controller runs a download of another session
constexpr int kDigestNotSupported = vek_error::kDigestNotSupported;  // 37
}  // namespace vekcom_error
