/*
 * Turns an exit code into its outcome text. SilentOutcomeText names the failures that show no
 * message. OutcomeText prefers the run's last message and falls back to that text or a generic
 * one.
 */
#include "app/OutcomeText.h"

#include "app/ExitCodes.h"

namespace {

// The communication library's code for an erase the controller abandoned, passed through
// as the exit code.
constexpr int kLibraryEraseAbandoned = 28;

}  // namespace

std::string SilentOutcomeText(int exitCode) {
    switch (exitCode) {
        case exit_code::kInvalidFile:
            return "A file named in the command file cannot be opened";
        case exit_code::kControllerRunning:
            return "VEK is running and was not stopped";
        case exit_code::kCommandFileUnreadable:
            return "The file list cannot take another entry of the command file";
        case exit_code::kTransferCancelled:
            return "Download cancelled by the operator";
        case exit_code::kChannelOptionsIncomplete:
            return "Exactly one of -c and -is was given";
        // A library code shares this switch with the program's codes; 28 lies outside 100 to 114,
        // so the cases never collide.
        case kLibraryEraseAbandoned:
            return "The controller abandoned the erase";
        default:
            return std::string();
    }
}

std::string OutcomeText(int exitCode, const std::string& lastMessage) {
    if (!lastMessage.empty()) {
        return lastMessage;
    }
    if (exitCode == exit_code::kSuccess) {
        return "no message";
    }
    const std::string text = SilentOutcomeText(exitCode);
    // Example: exit code 104 has no silent text, so without a message it reads "Download failed".
    return text.empty() ? std::string("Download failed") : text;
}
