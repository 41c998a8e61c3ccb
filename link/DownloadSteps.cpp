#include "link/DownloadSteps.h"

#include "app/ExitCodes.h"
#include "app/FirmwareDownloadApp.h"
#include "vekcommon/Clock.h"
#include "link/ControllerLink.h"
#include "link/StepSupport.h"
#include "resources/resource_ids.h"

using link_detail::AskOkCancel;
using link_detail::ShowError;

namespace {

// Status values of a controller that is not running.
bool IsNotRunning(int32_t status) {
    return status == 3 || status == 4 || status == 9;
}

constexpr int32_t kStatusProbeReady = 9;
constexpr uint32_t kProbePauseMs = 1000;

// Open or connect failed: the library's code becomes the exit code. The link is left as the
// library left it.
bool FailConnect(ControllerLink& link, DownloadOwner& dialog) {
    dialog.App().m_nExitCode = link.m_nLastError;
    ShowError(dialog, IDS_CANNOT_CONNECT, link.LastErrorText());
    return false;
}

// The operator cancelled before the controller was started: the link is closed (one short
// attempt, as every call after a cancel) and nothing else is sent, so the controller is
// neither started nor erased.
bool EndCancelledBeforeStart(ControllerLink& link, DownloadOwner& dialog) {
    dialog.App().m_nExitCode = exit_code::kTransferCancelled;
    if (link.IsOpen()) {
        link.Close();
    }
    return false;
}

bool Cancelled(ControllerLink& link) {
    return link_detail::CancelPending(link.Library());
}

}  // namespace

bool ConnectAndStop(ControllerLink& link, DownloadOwner& dialog) {
    FirmwareDownloadApp& app = dialog.App();

    // A cancel is looked at before every call of this step and after every call that
    // failed (the cancel may have cut it short).
    if (Cancelled(link)) {
        return EndCancelledBeforeStart(link, dialog);
    }
    // A serial channel configured for the programming port is first tried on the port's
    // fixed settings; a controller that answers there is used as it is.
    if (link.m_savedSetup.channelType() == ChannelSetup::kSerial &&
        link.m_savedSetup.kymMode() != 0) {
        if (link.Open() != 0) {
            return Cancelled(link) ? EndCancelledBeforeStart(link, dialog)
                                   : FailConnect(link, dialog);
        }
        int32_t probeStatus = -1;
        const int probed = link.ReadStatus(probeStatus);
        if (Cancelled(link)) {
            return EndCancelledBeforeStart(link, dialog);
        }
        if (probed == 0 && probeStatus == kStatusProbeReady) {
            return true;
        }
        link.Close();
        SleepMs(kProbePauseMs);
        if (Cancelled(link)) {
            return EndCancelledBeforeStart(link, dialog);
        }
    }

    if (link.Connect() != 0) {
        return Cancelled(link) ? EndCancelledBeforeStart(link, dialog) : FailConnect(link, dialog);
    }
    // A controller that does not tell its status cannot be taken as stopped, nor asked to
    // stop: the failed read ends the step as a failed connect does, with the link closed.
    int32_t status = -1;
    const int read = link.ReadStatus(status);
    if (Cancelled(link)) {
        return EndCancelledBeforeStart(link, dialog);
    }
    if (read != 0) {
        FailConnect(link, dialog);
        link.Close();
        return false;
    }
    if (IsNotRunning(status)) {
        return true;
    }

    if (app.m_bNoGui || !AskOkCancel(dialog, IDS_VEK_RUNNING)) {
        app.m_nExitCode = exit_code::kControllerRunning;
        link.Close();
        return false;
    }
    const int stopped = link.Stop();
    if (Cancelled(link)) {
        return EndCancelledBeforeStart(link, dialog);
    }
    if (stopped == 0) {
        return true;
    }
    app.m_nExitCode = exit_code::kStopFailed;
    ShowError(dialog, IDS_CANNOT_STOP, link.LastErrorText());
    link.Close();
    return false;
}

int StartAndErase(ControllerLink& link, DownloadOwner& dialog, TargetKind kind) {
    FirmwareDownloadApp& app = dialog.App();

    // The last cancel point before the controller is started and erased.
    if (Cancelled(link)) {
        EndCancelledBeforeStart(link, dialog);
        return -1;
    }
    int mode = 0;
    const int started = link.StartDownload(kind);
    if (started != 0 && Cancelled(link)) {
        // The start may have reached the controller before the cancel cut the call short:
        // take it out of download mode, then close.
        app.m_nExitCode = exit_code::kTransferCancelled;
        link.AbortDownload();
        link.Close();
        return -1;
    }
    if (started == 1) {
        // The controller's firmware has no start command with a target; the plain start
        // serves for firmware and boot only.
        if (kind != TargetKind::Firmware && kind != TargetKind::Boot) {
            app.m_nExitCode = exit_code::kTargetNotSupported;
            ShowError(dialog, IDS_KIND_NOT_SUPPORTED, TargetKindName(kind));
            link.Close();
            return -1;
        }
        link.StartDownloadPlain();
        mode = 1;
    } else if (started != 0) {
        app.m_nExitCode = started;
        ShowError(dialog, IDS_CANNOT_START, link.LastErrorText());
        link.Close();
        return -1;
    }

    if (link.RaiseLineSpeed() == vek_error::kTimeout) {
        // The line went silent at the switch: its own code is the outcome, not the erase's.
        app.m_nExitCode = vek_error::kTimeout;
        ShowError(dialog, IDS_CANNOT_START, link.LastErrorText());
        link.Close();
        return -1;
    }

    const int erased = link.WaitForErase(kind, dialog);
    if (erased == 0) {
        return mode;
    }
    if (erased == vek_error::kEraseAbandoned) {
        // The controller abandoned the erase: no message, but the library's code is the
        // outcome, so an unattended run never ends as a success.
        app.m_nExitCode = erased;
        link.AbortDownload();
        link.Close();
        return -1;
    }
    app.m_nExitCode = exit_code::kEraseFailed;
    // The operator's cancel is the program's own code, which the library cannot describe.
    ShowError(dialog, IDS_CANNOT_ERASE,
              erased == exit_code::kTransferCancelled ? link_detail::kOperatorCancelledText
                                                      : link.LastErrorText());
    link.Close();
    return -1;
}

bool EndSegment(ControllerLink& link, DownloadOwner& dialog, TargetKind kind, uint8_t variant) {
    const int r =
        variant == kEndPlain ? link.EndDownload(kind) : link.EndDownloadExtended(kind, variant);
    const bool accepted = r == 0;
    if (!accepted) {
        dialog.App().m_nExitCode = exit_code::kEndFailed;
        ShowError(dialog, IDS_END_FAILED, link.LastErrorText());
    }
    if (variant == kEndPlain || variant == kEndLast) {
        link.Close();
    }
    return accepted;
}
