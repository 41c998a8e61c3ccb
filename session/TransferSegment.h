// Sending one segment of a firmware file to the controller: the reader is positioned at the
// segment's start and its records go out in chunks of at most kMaxChunkBytes, with the
// progress window and the operator's Cancel. Like the download steps, a failure is handled
// completely here (message unless unattended, abort, closing the link) and its code returned.
#pragma once

#include <cstdint>

#include "link/VerifyFlash.h"

class ControllerLink;
class FirmwareFile;
struct StepContext;

// 0 when the whole segment of `reader` was accepted, otherwise the code the run ends with.
// A reader whose file is not open sends nothing: the controller is taken out of download
// mode and the link closed, with no message (the caller has reported the open failure), and
// the result is exit_code::kInvalidFile. `kindName` is shown in the progress
// text. `checkedCrc` is the CRC-32 of the segment's bytes when the file was checked: bytes
// read for sending that differ from them (the file changed during the download) fail the
// segment before its end command, as a file that can no longer be read does (111).
// `sent`, when given, receives every chunk the controller accepted, with its CRC-32, for the
// check of the controller's flash; the file-change check above makes them the checked bytes.
// `dataBytes` are the segment's data bytes as planned, the progress display's total.
int TransferSegment(FirmwareFile& reader, ControllerLink& link, const StepContext& run,
                    const char* kindName, uint32_t checkedCrc, ChunkList* sent = nullptr,
                    uint64_t dataBytes = 0);
