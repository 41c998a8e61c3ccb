#include "session/DownloadSession.h"

#include "app/ExitCodes.h"
#include "app/FirmwareDownloadApp.h"
#include "app/OutcomeText.h"
#include "app/RunJournal.h"
#include "app/StringTable.h"
#include "firmware/FirmwareFile.h"
#include "link/ControllerLink.h"
#include "link/VerifyFlash.h"
#include "resources/resource_ids.h"
#include "session/DownloadObserver.h"
#include "session/DownloadSteps.h"
#include "session/StepSupport.h"
#include "session/TransferSegment.h"
#include "vekcommon/ChannelSetup.h"

namespace {

StepContext MakeContext(DownloadObserver& observer, const StringTable& strings, RunJournal& journal,
                        const DownloadOptions& options, std::string& lastMessage) {
    StepContext run{observer, strings, journal, options};
    run.lastMessage = &lastMessage;
    return run;
}

}  // namespace

DownloadSession::DownloadSession(ControllerLink& link, FileSystem& files,
                                 const StringTable& strings, RunJournal& journal,
                                 const DownloadOptions& options, DownloadObserver& observer)
    : m_link(link),
      m_files(files),
      m_strings(strings),
      m_journal(journal),
      m_options(options),
      m_observer(observer) {}

DownloadSession::~DownloadSession() = default;

DownloadOutcome DownloadSession::Run(const std::vector<std::string>& paths, bool askSelection) {
    m_strMessage.clear();
    m_heldFiles.clear();
    m_plan = DownloadPlan();
    m_bChecked = false;
    m_bNotVerified = false;

    DownloadOutcome outcome;
    const int code = Execute(paths, askSelection);
    if (code == kDeclined) {
        return outcome;
    }
    // The one place a run's result becomes its outcome.
    outcome.ran = true;
    outcome.exitCode = code;
    outcome.message = m_strMessage;
    outcome.emulated = m_link.Library().ServesBuiltInEmulator(m_link.m_workingSetup);
    outcome.verified = code == exit_code::kSuccess && m_bChecked && !m_bNotVerified;
    outcome.notVerified = m_bNotVerified;
    m_journal.Outcome(code);
    m_heldFiles.clear();
    return outcome;
}

int DownloadSession::Fail(int code, int messageId, const std::string& argument, bool errorIcon) {
    const StepContext run = MakeContext(m_observer, m_strings, m_journal, m_options, m_strMessage);
    return session_detail::Fail(run, code, messageId, argument,
                                errorIcon ? MessageIcon::Error : MessageIcon::None);
}

int DownloadSession::Succeed(int messageId) {
    std::string text = FormatText(m_strings.Text(messageId), m_plan.lastFile);
    if (m_bNotVerified) {
        // The note carries its own reason in brackets, so it stands on its line alone.
        text += std::string("\n") + kNotVerifiedNote;
    }
    // A rehearsal must never read as the update of a real controller.
    if (m_link.Library().ServesBuiltInEmulator(m_link.m_workingSetup)) {
        text += std::string("\n(") + kEmulatedNote + ")";
    }
    m_strMessage = text;
    m_journal.Message(text);
    if (!m_options.unattended) {
        m_observer.Tell(text, FirmwareDownloadApp::kAppName, MessageIcon::None,
                        exit_code::kSuccess);
    }
    return exit_code::kSuccess;
}

FirmwareFile* DownloadSession::HeldReader(const std::string& path) {
    const auto held = m_heldFiles.find(path);
    if (held == m_heldFiles.end() || !held->second->IsOpen()) {
        return nullptr;
    }
    return held->second.get();
}

int DownloadSession::Execute(const std::vector<std::string>& paths, bool askSelection) {
    // A cancel of an earlier run in this session does not carry over.
    m_link.Library().LimitCalls(CallLimit::kNone);
    m_journal.Channel(m_link.Describe(),
                      m_link.Library().ServesBuiltInEmulator(m_link.m_workingSetup));

    if (m_link.m_savedSetup.channelType() == ChannelSetup::kTarn) {
        m_observer.Planned(m_plan);
        return Fail(exit_code::kTarnChannel, IDS_TARN_REFUSED, "");
    }

    if (askSelection && !m_options.unattended) {
        const MessageAnswer answer = m_observer.Ask(
            Question::kSelection, m_strings.Text(IDS_SELECTION_QUESTION), MessageButtons::YesNo);
        if (answer != MessageAnswer::Yes) {
            return kDeclined;
        }
    }

    m_plan = PlanDownload(paths, m_options, m_files, m_journal, m_heldFiles);
    m_observer.Planned(m_plan);
    if (m_plan.problem.code != 0) {
        return Fail(m_plan.problem.code, m_plan.problem.messageId, m_plan.problem.path,
                    m_plan.problem.errorIcon);
    }
    if (m_plan.filesExamined == 0 || m_plan.segments.empty()) {
        return Fail(exit_code::kFileMissing, IDS_NO_FILENAME, "");
    }

    if (m_options.verify) {
        return Audit();
    }

    const StepContext run = MakeContext(m_observer, m_strings, m_journal, m_options, m_strMessage);
    const int connected = ConnectAndStop(m_link, run);
    if (connected != 0) {
        return connected;
    }
    m_observer.Connected();
    ReportPlan(m_journal, m_plan);
    const int walked = Walk();
    if (walked != 0) {
        return walked;
    }
    return Succeed(IDS_DOWNLOAD_SUCCEEDED);
}

int DownloadSession::Audit() {
    ControllerLink& link = m_link;
    // The operator's cancel ends the audit at its next point, with the link closed.
    auto cancelled = [&] { return link.Library().CallsLimited() != CallLimit::kNone; };
    auto endCancelled = [&] {
        if (link.IsOpen()) {
            link.Close();
        }
        return exit_code::kTransferCancelled;
    };
    // Connect and read the status only: the controller is neither stopped nor started, so
    // it keeps running whatever its flash holds.
    if (cancelled()) {
        return endCancelled();
    }
    if (link.Connect() != 0) {
        if (cancelled()) {
            return endCancelled();
        }
        return Fail(link.m_nLastError, IDS_CANNOT_CONNECT, link.LastErrorText());
    }
    int32_t status = -1;
    if (link.ReadStatus(status) != 0) {
        if (cancelled()) {
            return endCancelled();
        }
        const int failed = Fail(link.m_nLastError, IDS_CANNOT_CONNECT, link.LastErrorText());
        link.Close();
        return failed;
    }
    if (!link.CanDigest()) {
        m_journal.NotVerified();
        const int failed = Fail(vek_error::kDigestNotSupported, IDS_CANNOT_VERIFY,
                                link.Library().VekMessage(vek_error::kDigestNotSupported));
        link.Close();
        return failed;
    }
    m_observer.Connected();
    ReportPlan(m_journal, m_plan);

    // Every segment is checked, so that the outcome names every one that differs.
    std::string differing;
    std::size_t checkedChunks = 0;
    for (const PlannedSegment& entry : m_plan.segments) {
        if (cancelled()) {
            return endCancelled();
        }
        FirmwareFile* reader = HeldReader(entry.path);
        if (reader == nullptr) {
            const int failed = Fail(exit_code::kInvalidFile, IDS_CANNOT_OPEN, entry.path, true);
            link.Close();
            return failed;
        }
        ChunkList chunks;
        reader->SelectSegment(entry.offset, entry.length);
        if (!ReadSegmentChunks(*reader, entry.crc, chunks)) {
            const int failed = Fail(exit_code::kFileUnreadable, IDS_CANNOT_READ, entry.path, true);
            link.Close();
            return failed;
        }
        const SegmentCheck check = CheckSegment(link, m_journal, entry.kind, entry.path, chunks);
        if (check.result != 0) {
            if (cancelled()) {
                return endCancelled();
            }
            const int failed = Fail(check.result, IDS_CANNOT_VERIFY, link.LastErrorText());
            link.Close();
            return failed;
        }
        checkedChunks += chunks.size();
        for (const VerifyEntry& mismatch : check.mismatches) {
            differing += (differing.empty() ? "" : "\n") + DescribeMismatch(mismatch);
        }
    }
    link.Close();
    if (!differing.empty()) {
        return Fail(exit_code::kVerifyFailed, IDS_VERIFY_FAILED, differing, true);
    }
    // Files of information records alone put nothing into the flash: an audit of them
    // compared nothing, and 0 would read as a flash that was found to match.
    if (checkedChunks == 0) {
        return Fail(exit_code::kFileMissing, IDS_NOTHING_TO_VERIFY, "", true);
    }
    m_bChecked = true;
    return Succeed(IDS_VERIFY_SUCCEEDED);
}

int DownloadSession::VerifyWritten(const PlannedSegment& entry, const ChunkList& sent) {
    if (!m_link.CanDigest()) {
        if (!m_bNotVerified) {
            m_bNotVerified = true;
            m_journal.NotVerified();
        }
        return 0;
    }
    const SegmentCheck check = CheckSegment(m_link, m_journal, entry.kind, entry.path, sent);
    if (check.result == 0 && check.mismatches.empty()) {
        m_bChecked = m_bChecked || !sent.empty();
        return 0;
    }
    // Neither a differing flash nor a digest that failed may end in the end command: the
    // controller is taken out of download mode with the segment unconfirmed.
    int failed = exit_code::kTransferCancelled;
    if (check.result != 0 && m_link.Library().CallsLimited() != CallLimit::kNone) {
        // The operator's cancel cut the digest short: the cancel is the outcome.
    } else if (check.result != 0) {
        failed = Fail(check.result, IDS_CANNOT_VERIFY, m_link.LastErrorText());
    } else {
        failed = Fail(exit_code::kVerifyFailed, IDS_VERIFY_FAILED,
                      DescribeMismatch(check.mismatches[0]), true);
    }
    m_link.AbortDownload();
    m_link.Close();
    return failed;
}

int DownloadSession::Walk() {
    ControllerLink& link = m_link;
    const StepContext run = MakeContext(m_observer, m_strings, m_journal, m_options, m_strMessage);
    bool kindStart = false;
    const std::size_t count = m_plan.segments.size();
    for (std::size_t j = 0; j < count; ++j) {
        const PlannedSegment& entry = m_plan.segments[j];
        FirmwareFile* reader = HeldReader(entry.path);
        if (reader == nullptr) {
            // The file was taken away since it was examined. Stop before erasing anything
            // more; a group already under way is abandoned on the controller.
            const int failed = Fail(exit_code::kInvalidFile, IDS_CANNOT_OPEN, entry.path, true);
            if (link.IsOpen()) {
                if (!entry.firstOfGroup) {
                    link.AbortDownload();
                }
                link.Close();
            }
            return failed;
        }
        if (entry.firstOfGroup) {
            const StartResult started = StartAndErase(link, run, entry.kind);
            if (started.code != 0) {
                return started.code;
            }
            if (!started.plainStart && j == 0) {
                kindStart = true;
            }
        }
        reader->SelectSegment(entry.offset, entry.length);
        ChunkList sent;
        const int transferred = TransferSegment(*reader, link, run, TargetKindName(entry.kind),
                                                entry.crc, &sent, entry.dataBytes);
        if (transferred != 0) {
            return transferred;
        }
        // Before the controller is told that the download is complete, its flash must hold
        // what was sent; a controller that cannot tell is never asked.
        const int verified = VerifyWritten(entry, sent);
        if (verified != 0) {
            return verified;
        }
        if (entry.lastOfGroup) {
            if (j + 1 == count) {
                return EndSegment(link, run, entry.kind, kindStart ? kEndLast : kEndPlain);
            }
            if (kindStart) {
                const int ended = EndSegment(link, run, entry.kind, kEndIntermediate);
                if (ended != 0) {
                    // The controller refused to close this group: nothing after it may be
                    // sent as if it had, and the link is left open by the step.
                    link.Close();
                    return ended;
                }
            }
        }
    }
    return 0;
}
