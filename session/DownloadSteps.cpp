#include "session/DownloadSteps.h"

#include "app/ExitCodes.h"
#include "vekcommon/Clock.h"
#include "link/ControllerLink.h"
#include "resources/resource_ids.h"
#include "session/StepSupport.h"

using session_detail::AskOkCancel;
using session_detail::Fail;

namespace {

// Status values of a controller that is not running.
bool IsNotRunning(int32_t status) {
    return status == 3 || status == 4 || status == 9;
}

constexpr int32_t kStatusProbeReady = 9;
constexpr uint32_t kProbePauseMs = 1000;

// Progress refresh interval of the erase wait, and how long the controller may keep
// answering "still erasing" before the wait gives up.
constexpr uint32_t kEraseRefreshMs = 200;
constexpr uint32_t kEraseLimitMs = 30000;

constexpr int kEraseStillRunning = 0;
constexpr int kEraseFinished = 1;

// Open or connect failed: the library's code becomes the exit code. The link is left as the
// library left it.
int FailConnect(ControllerLink& link, const StepContext& run) {
    return Fail(run, link.m_nLastError, IDS_CANNOT_CONNECT, link.LastErrorText());
}

// The operator cancelled before the controller was started: the link is closed (one short
// attempt, as every call after a cancel) and nothing else is sent, so the controller is
// neither started nor erased.
int EndCancelledBeforeStart(ControllerLink& link) {
    if (link.IsOpen()) {
        link.Close();
    }
    return exit_code::kTransferCancelled;
}

bool Cancelled(ControllerLink& link) {
    return session_detail::CancelPending(link.Library());
}

}  // namespace

int ConnectAndStop(ControllerLink& link, const StepContext& run) {
    // A cancel is looked at before every call of this step and after every call that
    // failed (the cancel may have cut it short).
    if (Cancelled(link)) {
        return EndCancelledBeforeStart(link);
    }
    // A serial channel configured for the programming port is first tried on the port's
    // fixed settings; a controller that answers there is used as it is.
    if (link.m_savedSetup.channelType() == ChannelSetup::kSerial &&
        link.m_savedSetup.kymMode() != 0) {
        if (link.Open() != 0) {
            return Cancelled(link) ? EndCancelledBeforeStart(link) : FailConnect(link, run);
        }
        int32_t probeStatus = -1;
        const int probed = link.ReadStatus(probeStatus);
        if (Cancelled(link)) {
            return EndCancelledBeforeStart(link);
        }
        if (probed == 0 && probeStatus == kStatusProbeReady) {
            return 0;
        }
        link.Close();
        SleepMs(kProbePauseMs);
        if (Cancelled(link)) {
            return EndCancelledBeforeStart(link);
        }
    }

    if (link.Connect() != 0) {
        return Cancelled(link) ? EndCancelledBeforeStart(link) : FailConnect(link, run);
    }
    // A controller that does not tell its status cannot be taken as stopped, nor asked to
    // stop: the failed read ends the step as a failed connect does, with the link closed.
    int32_t status = -1;
    const int read = link.ReadStatus(status);
    if (Cancelled(link)) {
        return EndCancelledBeforeStart(link);
    }
    if (read != 0) {
        const int failed = FailConnect(link, run);
        link.Close();
        return failed;
    }
    if (IsNotRunning(status)) {
        return 0;
    }

    if (run.options.unattended ||
        !AskOkCancel(run, Question::kControllerRunning, IDS_VEK_RUNNING)) {
        link.Close();
        return exit_code::kControllerRunning;
    }
    const int stopped = link.Stop();
    if (Cancelled(link)) {
        return EndCancelledBeforeStart(link);
    }
    if (stopped == 0) {
        return 0;
    }
    Fail(run, exit_code::kStopFailed, IDS_CANNOT_STOP, link.LastErrorText());
    link.Close();
    return exit_code::kStopFailed;
}

StartResult StartAndErase(ControllerLink& link, const StepContext& run, TargetKind kind) {
    StartResult result;
    // The last cancel point before the controller is started and erased.
    if (Cancelled(link)) {
        result.code = EndCancelledBeforeStart(link);
        return result;
    }
    const int started = link.StartDownload(kind);
    if (started != 0 && Cancelled(link)) {
        // The start may have reached the controller before the cancel cut the call short:
        // take it out of download mode, then close.
        link.AbortDownload();
        link.Close();
        result.code = exit_code::kTransferCancelled;
        return result;
    }
    if (started == 1) {
        // The controller's firmware has no start command with a target; the plain start
        // serves for firmware and boot only.
        if (kind != TargetKind::Firmware && kind != TargetKind::Boot) {
            result.code = Fail(run, exit_code::kTargetNotSupported, IDS_KIND_NOT_SUPPORTED,
                               TargetKindName(kind));
            link.Close();
            return result;
        }
        link.StartDownloadPlain();
        result.plainStart = true;
    } else if (started != 0) {
        result.code = Fail(run, started, IDS_CANNOT_START, link.LastErrorText());
        link.Close();
        return result;
    }

    if (link.RaiseLineSpeed() == vek_error::kTimeout) {
        // The line went silent at the switch: its own code is the outcome, not the erase's.
        result.code = Fail(run, vek_error::kTimeout, IDS_CANNOT_START, link.LastErrorText());
        link.Close();
        return result;
    }

    const int erased = WaitForErase(link, run, kind);
    if (erased == 0) {
        return result;
    }
    if (erased == vek_error::kEraseAbandoned) {
        // The controller abandoned the erase: no message, but the library's code is the
        // outcome, so an unattended run never ends as a success.
        link.AbortDownload();
        link.Close();
        result.code = erased;
        return result;
    }
    // The operator's cancel is the program's own code, which the library cannot describe.
    result.code =
        Fail(run, exit_code::kEraseFailed, IDS_CANNOT_ERASE,
             erased == exit_code::kTransferCancelled ? session_detail::kOperatorCancelledText
                                                     : link.LastErrorText());
    link.Close();
    return result;
}

int WaitForErase(ControllerLink& link, const StepContext& run, TargetKind kind) {
    VekLibrary& library = link.Library();
    link_detail::JournaledStep step(run.journal, library,
                                    std::string("erase ") + TargetKindName(kind));
    session_detail::ProgressDisplay progress(run);
    ProgressStep shown;
    shown.erase = true;
    shown.target = TargetKindName(kind);
    shown.heading = "Erasing flash memory";
    progress.Open(shown);

    Timeout refresh(kEraseRefreshMs);
    Timeout limit(kEraseLimitMs);
    int answer = 1;
    int position = 0;
    int result = 0;
    for (;;) {
        // A pending cancel is asked at once, not at the next refresh; the update then takes
        // the progress window's Cancel with it, so the question comes once.
        const bool cancelled = Cancelled(link);
        if (progress.IsShown() && (refresh.Remaining() == 0 || cancelled)) {
            position = position < 100 ? position + 2 : 2;
            answer = progress.Update(position, "Please wait ...");
            refresh.Restart();
        }
        if (cancelled) {
            answer = progress_code::kCancelRequested;
        }
        if (answer == progress_code::kCancelRequested) {
            if (!AskOkCancel(run, Question::kCancel, IDS_CANCEL_QUESTION)) {
                result = exit_code::kTransferCancelled;
                break;
            }
            answer = 1;
            session_detail::ResumeCalls(library);
        }
        const int r = link.PollErase(kind);
        progress.CallResult(r);
        if (r != kEraseFinished && r != kEraseStillRunning && Cancelled(link)) {
            // The poll was cut short by the cancel: the question comes next.
            continue;
        }
        if (r == kEraseFinished) {
            result = 0;
            break;
        }
        if (r != kEraseStillRunning) {
            result = r;
            break;
        }
        // A controller that keeps answering "still erasing" would hold the run for ever;
        // give up as the library does when a controller stops answering.
        if (limit.Remaining() == 0) {
            result = vek_error::kTimeout;
            break;
        }
    }
    progress.Close();
    link.m_nLastError = result;
    return step.Done(result, result == exit_code::kTransferCancelled
                                 ? session_detail::kOperatorCancelledText
                                 : nullptr);
}

int EndSegment(ControllerLink& link, const StepContext& run, TargetKind kind, uint8_t variant) {
    const int r =
        variant == kEndPlain ? link.EndDownload(kind) : link.EndDownloadExtended(kind, variant);
    const int result =
        r == 0 ? 0 : Fail(run, exit_code::kEndFailed, IDS_END_FAILED, link.LastErrorText());
    if (variant == kEndPlain || variant == kEndLast) {
        link.Close();
    }
    return result;
}
