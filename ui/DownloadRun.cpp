#include "ui/DownloadRun.h"

#include <utility>

#include "app/ExitCodes.h"
#include "app/FirmwareDownloadApp.h"
#include "app/OutcomeText.h"
#include "app/RunJournal.h"
#include "ui/RunReports.h"
#include "app/StringTable.h"
#include "firmware/FileAccess.h"
#include "firmware/FirmwareFile.h"
#include "firmware/SegmentList.h"
#include "vekcommon/ChannelSetup.h"
#include "link/ControllerLink.h"
#include "link/DownloadOwner.h"
#include "link/DownloadSteps.h"
#include "link/TransferSegment.h"
#include "link/VerifyFlash.h"
#include "resources/resource_ids.h"
#include "ui/DialogView.h"

DownloadRun::DownloadRun(DownloadOwner& owner, DialogView& view, ControllerLink& link,
                         FileSystem& files, const std::vector<std::string>& paths,
                         std::function<void()> connected)
    : m_owner(owner),
      m_view(view),
      m_link(link),
      m_files(files),
      m_paths(paths),
      m_connected(std::move(connected)),
      m_app(owner.App()) {}

DownloadRun::~DownloadRun() = default;

void DownloadRun::Fail(int code, int messageId, const std::string& argument, bool errorIcon) {
    m_app.m_nExitCode = code;
    const std::string text = FormatText(m_owner.Strings().Text(messageId), argument);
    m_app.Journal().Message(text);
    if (!m_app.m_bNoGui) {
        m_owner.ShowMessage(text, FirmwareDownloadApp::kAppName, MessageButtons::Ok,
                            errorIcon ? MessageIcon::Error : MessageIcon::None);
    }
}

void DownloadRun::Finish(bool success) {
    m_app.Journal().Outcome(m_app.m_nExitCode);
    if (m_app.m_bNoGui) {
        m_view.EndDialog(success ? kDialogOk : kDialogCancel);
    }
}

void DownloadRun::Execute() {
    // A cancel of an earlier run in this session does not carry over.
    m_link.Library().LimitCalls(CallLimit::kNone);
    m_app.Journal().Channel(m_link.Describe(),
                            m_link.Library().ServesBuiltInEmulator(m_link.m_workingSetup));

    if (m_link.m_savedSetup.channelType() == ChannelSetup::kTarn) {
        Fail(exit_code::kTarnChannel, IDS_TARN_REFUSED, "");
        Finish(false);
        return;
    }

    if (!m_app.m_bNoGui && m_view.ListCount() > 1 && m_view.ListSelection() >= 0) {
        const MessageAnswer answer =
            m_owner.ShowMessage(m_owner.Strings().Text(IDS_SELECTION_QUESTION), "",
                                MessageButtons::YesNo, MessageIcon::None);
        if (answer != MessageAnswer::Yes) {
            return;
        }
    }

    SegmentList plan;
    if (!ExamineFiles(plan)) {
        Finish(false);
        return;
    }
    plan.Sort();
    if (m_nExamined == 0 || plan.Count() == 0) {
        Fail(exit_code::kFileMissing, IDS_NO_FILENAME, "");
        Finish(false);
        return;
    }

    if (m_app.m_bVerify) {
        Finish(Audit(plan));
        return;
    }

    if (!ConnectAndStop(m_link, m_owner)) {
        Finish(false);
        return;
    }
    if (m_connected) {
        m_connected();
    }

    ApplyKindOverrides(plan);
    ReportPlan(m_app.Journal(), plan);
    if (!Walk(plan)) {
        Finish(false);
        return;
    }

    if (m_bLastResult) {
        m_app.m_nExitCode = exit_code::kSuccess;
        std::string text =
            FormatText(m_owner.Strings().Text(IDS_DOWNLOAD_SUCCEEDED), m_strCurrentPath);
        if (m_bNotVerified) {
            // The note carries its own reason in brackets, so it stands on its line alone.
            text += std::string("\n") + kNotVerifiedNote;
        }
        // A rehearsal must never read as the update of a real controller.
        if (m_link.Library().ServesBuiltInEmulator(m_link.m_workingSetup)) {
            text += std::string("\n(") + kEmulatedNote + ")";
        }
        m_app.Journal().Message(text);
        if (!m_app.m_bNoGui) {
            m_owner.ShowMessage(text, FirmwareDownloadApp::kAppName, MessageButtons::Ok,
                                MessageIcon::None);
        }
    }
    Finish(m_bLastResult);
}

bool DownloadRun::Audit(SegmentList& plan) {
    ControllerLink& link = m_link;
    auto cancelled = [&] {
        if (link.Library().CallsLimited() == CallLimit::kNone) {
            return false;
        }
        m_app.m_nExitCode = exit_code::kTransferCancelled;
        if (link.IsOpen()) {
            link.Close();
        }
        return true;
    };
    // Connect and read the status only: the controller is neither stopped nor started, so
    // it keeps running whatever its flash holds.
    if (cancelled()) {
        return false;
    }
    if (link.Connect() != 0) {
        if (!cancelled()) {
            Fail(link.m_nLastError, IDS_CANNOT_CONNECT, link.LastErrorText());
        }
        return false;
    }
    int32_t status = -1;
    if (link.ReadStatus(status) != 0) {
        if (!cancelled()) {
            Fail(link.m_nLastError, IDS_CANNOT_CONNECT, link.LastErrorText());
            link.Close();
        }
        return false;
    }
    if (!link.CanDigest()) {
        m_app.Journal().NotVerified();
        Fail(vek_error::kDigestNotSupported, IDS_CANNOT_VERIFY,
             link.Library().VekMessage(vek_error::kDigestNotSupported));
        link.Close();
        return false;
    }
    if (m_connected) {
        m_connected();
    }
    ApplyKindOverrides(plan);
    ReportPlan(m_app.Journal(), plan);

    // Every segment is checked, so that the outcome names every one that differs.
    std::string differing;
    std::size_t checkedChunks = 0;
    for (int j = 0; j < plan.Count(); ++j) {
        const FirmwareSegment& entry = *plan.At(j);
        if (cancelled()) {
            return false;
        }
        const auto held = m_heldFiles.find(entry.path);
        ChunkList chunks;
        if (held == m_heldFiles.end() || !held->second->IsOpen()) {
            Fail(exit_code::kInvalidFile, IDS_CANNOT_OPEN, entry.path, true);
            link.Close();
            return false;
        }
        FirmwareFile& reader = *held->second;
        reader.SelectSegment(entry.offset, entry.length);
        if (!ReadSegmentChunks(reader, entry.crc, chunks)) {
            Fail(exit_code::kFileUnreadable, IDS_CANNOT_READ, entry.path, true);
            link.Close();
            return false;
        }
        const SegmentCheck check =
            CheckSegment(link, m_app.Journal(), entry.kind, entry.path, chunks);
        if (check.result != 0) {
            if (!cancelled()) {
                Fail(check.result, IDS_CANNOT_VERIFY, link.LastErrorText());
                link.Close();
            }
            return false;
        }
        checkedChunks += chunks.size();
        for (const VerifyEntry& mismatch : check.mismatches) {
            differing += (differing.empty() ? "" : "\n") + DescribeMismatch(mismatch);
        }
    }
    link.Close();
    if (!differing.empty()) {
        Fail(exit_code::kVerifyFailed, IDS_VERIFY_FAILED, differing, true);
        return false;
    }
    // Files of information records alone put nothing into the flash: an audit of them
    // compared nothing, and 0 would read as a flash that was found to match.
    if (checkedChunks == 0) {
        Fail(exit_code::kFileMissing, IDS_NOTHING_TO_VERIFY, "", true);
        return false;
    }
    m_app.m_nExitCode = exit_code::kSuccess;
    std::string text = FormatText(m_owner.Strings().Text(IDS_VERIFY_SUCCEEDED), m_strCurrentPath);
    if (link.Library().ServesBuiltInEmulator(link.m_workingSetup)) {
        text += std::string("\n(") + kEmulatedNote + ")";
    }
    m_app.Journal().Message(text);
    if (!m_app.m_bNoGui) {
        m_owner.ShowMessage(text, FirmwareDownloadApp::kAppName, MessageButtons::Ok,
                            MessageIcon::None);
    }
    return true;
}

bool DownloadRun::VerifyWritten(const FirmwareSegment& entry, const ChunkList& sent) {
    if (!m_link.CanDigest()) {
        if (!m_bNotVerified) {
            m_bNotVerified = true;
            m_app.Journal().NotVerified();
        }
        return true;
    }
    const SegmentCheck check = CheckSegment(m_link, m_app.Journal(), entry.kind, entry.path, sent);
    if (check.result == 0 && check.mismatches.empty()) {
        return true;
    }
    // Neither a differing flash nor a digest that failed may end in the end command: the
    // controller is taken out of download mode with the segment unconfirmed.
    if (check.result != 0 && m_link.Library().CallsLimited() != CallLimit::kNone) {
        // The operator's cancel cut the digest short: the cancel is the outcome.
        m_app.m_nExitCode = exit_code::kTransferCancelled;
    } else if (check.result != 0) {
        Fail(check.result, IDS_CANNOT_VERIFY, m_link.LastErrorText());
    } else {
        Fail(exit_code::kVerifyFailed, IDS_VERIFY_FAILED, DescribeMismatch(check.mismatches[0]),
             true);
    }
    m_link.AbortDownload();
    m_link.Close();
    return false;
}

bool DownloadRun::ExamineFiles(SegmentList& plan) {
    FileSystem& files = m_files;
    const std::vector<std::string>& paths = m_paths;
    for (std::size_t i = 0; static_cast<int>(i) < m_view.ListCount() && i < paths.size(); ++i) {
        m_strCurrentPath = paths[i];
        if (!files.Exists(m_strCurrentPath)) {
            Fail(exit_code::kFileMissing, IDS_FILE_NOT_FOUND, m_strCurrentPath);
            return false;
        }
        ReportListedFile(m_app.Journal(), files, m_strCurrentPath);
        std::unique_ptr<FirmwareFile>& held = m_heldFiles[m_strCurrentPath];
        if (!held) {
            held = std::make_unique<FirmwareFile>(m_strCurrentPath, 0, 0, files);
        }
        FirmwareFile& reader = *held;
        if (!reader.IsOpen()) {
            // Present but held by another program or closed to us.
            Fail(exit_code::kInvalidFile, IDS_CANNOT_OPEN, m_strCurrentPath, true);
            return false;
        }
        // An empty file passes the record walk but carries no firmware: downloading it would
        // erase the controller's flash and write nothing back.
        if (!reader.Validate() || reader.FileLength() == 0) {
            Fail(exit_code::kInvalidFile, IDS_NOT_VALID_BLK, m_strCurrentPath);
            return false;
        }
        const int first = plan.Count();
        reader.ParseSegments(plan);
        if (!reader.ParseReachedEnd()) {
            // The file could not be read to its end: the plan would lack part of it.
            Fail(exit_code::kFileUnreadable, IDS_CANNOT_READ, m_strCurrentPath, true);
            return false;
        }
        // The checksum of each segment as checked, against which the bytes sent are compared.
        for (int j = first; j < plan.Count(); ++j) {
            FirmwareSegment& segment = *plan.At(j);
            reader.SelectSegment(segment.offset, segment.length);
            if (!reader.ChecksumSegment(segment.crc)) {
                Fail(exit_code::kFileUnreadable, IDS_CANNOT_READ, m_strCurrentPath, true);
                return false;
            }
        }
        ++m_nExamined;
    }
    return true;
}

void DownloadRun::ApplyKindOverrides(SegmentList& plan) {
    for (int j = 0; j < plan.Count(); ++j) {
        FirmwareSegment* entry = plan.At(j);
        if (m_app.m_bBoot) {
            entry->kind = TargetKind::Boot;
        }
        if ((entry->kind == TargetKind::Firmware || entry->kind == TargetKind::Boot) &&
            m_app.m_bFwFlashcard) {
            entry->kind = TargetKind::FwFlashcard;
        }
    }
}

bool DownloadRun::Walk(SegmentList& plan) {
    ControllerLink& link = m_link;
    for (int j = 0; j < plan.Count(); ++j) {
        const FirmwareSegment& entry = *plan.At(j);
        const auto held = m_heldFiles.find(entry.path);
        const bool groupStart = plan.IsFirstOfGroup(j);
        if (held == m_heldFiles.end() || !held->second->IsOpen()) {
            // The file was taken away since it was examined. Stop before erasing anything
            // more; a group already under way is abandoned on the controller.
            Fail(exit_code::kInvalidFile, IDS_CANNOT_OPEN, entry.path, true);
            if (link.IsOpen()) {
                if (!groupStart) {
                    link.AbortDownload();
                }
                link.Close();
            }
            return false;
        }
        if (groupStart) {
            const int started = StartAndErase(link, m_owner, entry.kind);
            if (started < 0) {
                return false;
            }
            if (started == 0 && j == 0) {
                m_bKindStart = true;
            }
        }
        FirmwareFile& reader = *held->second;
        reader.SelectSegment(entry.offset, entry.length);
        ChunkList sent;
        m_bLastResult =
            TransferSegment(reader, link, m_owner, TargetKindName(entry.kind), entry.crc, &sent);
        if (!m_bLastResult) {
            return false;
        }
        // Before the controller is told that the download is complete, its flash must hold
        // what was sent; a controller that cannot tell is never asked.
        if (!VerifyWritten(entry, sent)) {
            m_bLastResult = false;
            return false;
        }
        if (plan.IsLastOfGroup(j)) {
            if (plan.IsLastIndex(j)) {
                m_bLastResult =
                    EndSegment(link, m_owner, entry.kind, m_bKindStart ? kEndLast : kEndPlain);
            } else if (m_bKindStart) {
                m_bLastResult = EndSegment(link, m_owner, entry.kind, kEndIntermediate);
                if (!m_bLastResult) {
                    // The controller refused to close this group: nothing after it may be
                    // sent as if it had, and the link is left open by the step.
                    link.Close();
                    return false;
                }
            }
        }
    }
    return true;
}
