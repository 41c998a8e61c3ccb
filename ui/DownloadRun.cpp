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
#include "link/ChannelSetup.h"
#include "link/ControllerLink.h"
#include "link/DownloadOwner.h"
#include "link/DownloadSteps.h"
#include "link/TransferSegment.h"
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
        m_bLastResult =
            TransferSegment(reader, link, m_owner, TargetKindName(entry.kind), entry.crc);
        if (!m_bLastResult) {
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
