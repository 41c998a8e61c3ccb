// The steps of a download that talk to the controller. Each handles its own failure
// completely (exit code, message unless unattended, abort, closing the link), so the
// download run only stops when a step reports failure. The transfer of one segment between
// the start and the end is link/TransferSegment.h.
#pragma once

#include <cstdint>

#include "firmware/TargetKind.h"

class ControllerLink;
class DownloadOwner;

// True when the controller is connected and not running.
bool ConnectAndStop(ControllerLink& link, DownloadOwner& dialog);

// -1 failed (link closed), 0 started with the kind-carrying start command, 1 started with
// the start command without target.
int StartAndErase(ControllerLink& link, DownloadOwner& dialog, TargetKind kind);

// End variants chosen by the download run.
constexpr uint8_t kEndLast = 0;          // last end of the run, extended command, link closed
constexpr uint8_t kEndIntermediate = 1;  // more groups follow, extended command, link open
constexpr uint8_t kEndPlain = 255;       // plain end command, link closed

// True when the end command was accepted.
bool EndSegment(ControllerLink& link, DownloadOwner& dialog, TargetKind kind, uint8_t variant);
