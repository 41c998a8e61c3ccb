/*
 * Maps the library's error codes to English texts by a linear search of a constant table of code
 * and text pairs. A code that is not in the table gets a generic text carrying its number. The
 * search returns the first matching entry, so if two codes shared a value, only the earlier text
 * would ever be given.
 */
#include "vekcom/ErrorTable.h"

#include "vekcommon/ErrorCodes.h"

namespace vekcom {

namespace {

struct ErrorText {
    int code;
    const char* text;
};

// Order matters only among entries with equal codes. A code given no entry here falls through to
// the unknown text.
constexpr ErrorText kErrorTexts[] = {
    {vekcom_error::kOk, "no error"},
    {vekcom_error::kBadArgument, "invalid argument passed to the communication library"},
    {vekcom_error::kLinkNotOpen, "link not open"},
    {vekcom_error::kChannelNotSupported, "channel type not supported by this library"},
    {vekcom_error::kPortOpenFailed, "port cannot be opened"},
    {vekcom_error::kIniWriteFailed, "the channel settings file cannot be written"},
    {vekcom_error::kIniValueInvalid, "a value in the channel settings file is not valid"},
    {vekcom_error::kNoDialogs, "this build of the communication library has no dialogs"},
    {vekcom_error::kTooManyLinks, "too many links open"},
    {vekcom_error::kIniReadFailed, "the channel settings file cannot be read"},
    {vekcom_error::kIniSectionMissing, "the channel settings file has no such section"},
    {vekcom_error::kRefused, "controller refused the command"},
    {vekcom_error::kUnknownCommand, "controller does not know the command"},
    {vekcom_error::kTimeout, "no answer from the controller (timeout)"},
    {vekcom_error::kBadPayload, "controller refused the command's parameters"},
    {vekcom_error::kChunkTooLong, "data chunk length out of range (1 to 672 bytes)"},
    {vekcom_error::kNotReadyForData,
     "controller is not ready for data (no download started or flash not erased)"},
    {vekcom_error::kFlashConflict, "flash memory already written with different data"},
    {vekcom_error::kEraseFailed, "controller failed to erase the flash memory"},
    {vekcom_error::kEraseAbandoned, "controller abandoned the erase"},
    {vekcom_error::kRateRefused, "controller refused the line speed"},
    {vekcom_error::kStopRefused, "controller refused to stop"},
    {vekcom_error::kNoDownload, "no download started on the controller"},
    {vekcom_error::kChunkRefused, "controller refused the data"},
    {vekcom_error::kAddressWrap, "data runs past the end of the controller's address space"},
    {vekcom_error::kBadReply, "controller's answer cannot be understood"},
    {vekcom_error::kRecordWriteFailed, "controller emulator cannot write its record files"},
    {vekcom_error::kSessionBusy, "controller busy with another session"},
    {vekcom_error::kDigestNotSupported, "controller cannot report the CRC of its flash"},
};

}  // namespace

std::string VekErrorText(int code) {
    // A plain scan, since the table is small and the lookup is only needed when a message is
    // shown.
    for (const ErrorText& e : kErrorTexts) {
        if (e.code == code) {
            return e.text;
        }
    }
    // For example, a code of -999 that is not in the table gives "unknown communication library
    // error -999".
    return "unknown communication library error " + std::to_string(code);
}

}  // namespace vekcom
