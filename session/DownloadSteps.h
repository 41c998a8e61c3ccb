// The steps of a download that talk to the controller. Each handles its own failure
// completely (message unless unattended, abort, closing the link) and returns its result:
// 0 to go on, otherwise the code the run ends with. The session alone turns results into
// the exit code. The transfer of one segment between the start and the end is
// session/TransferSegment.h.
#pragma once

#include <cstdint>

#include "firmware/TargetKind.h"

class ControllerLink;
struct StepContext;

// 0 when the controller is connected and not running.
int ConnectAndStop(ControllerLink& link, const StepContext& run);

struct StartResult {
    int code = 0;             // 0 started and erased; otherwise failed, link closed
    bool plainStart = false;  // started with the start command without target
};
StartResult StartAndErase(ControllerLink& link, const StepContext& run, TargetKind kind);

// Polls the erase the start command began until the flash is erased, with the progress
// dialog and the operator's cancel: 0, exit_code::kTransferCancelled after the operator
// confirmed a cancel, or the library's code (also the link's last error).
int WaitForErase(ControllerLink& link, const StepContext& run, TargetKind kind);

// End variants chosen by the download run.
constexpr uint8_t kEndLast = 0;          // last end of the run, extended command, link closed
constexpr uint8_t kEndIntermediate = 1;  // more groups follow, extended command, link open
constexpr uint8_t kEndPlain = 255;       // plain end command, link closed

// 0 when the end command was accepted, else exit_code::kEndFailed.
int EndSegment(ControllerLink& link, const StepContext& run, TargetKind kind, uint8_t variant);
