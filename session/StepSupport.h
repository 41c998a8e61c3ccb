// What the download steps share: the run they belong to (observer, texts, journal,
// options), their messages and questions, and the library's progress dialog. Internal to
// the session folder.
#pragma once

#include <cstdint>
#include <string>

#include "app/FirmwareDownloadApp.h"
#include "app/RunJournal.h"
#include "app/StringTable.h"
#include "link/StepJournal.h"
#include "session/DownloadObserver.h"
#include "session/DownloadOptions.h"
#include "vekcommon/VekLibrary.h"

// The run a step belongs to. Every reference outlives the run.
struct StepContext {
    DownloadObserver& observer;
    const StringTable& strings;
    RunJournal& journal;
    DownloadOptions options;
    // Receives the text of every message the steps make, when given: the session names the
    // last one in its outcome.
    std::string* lastMessage = nullptr;
};

namespace session_detail {

// The Error line of an erase that the operator cancelled at the prompt.
constexpr const char* kOperatorCancelledText = "cancelled by the operator";

// True once the operator's cancel has reached the library's calls (a Cancel button, a
// signal): a call that failed then may have been cut short by it, and the run stops at its
// next cancel point.
inline bool CancelPending(VekLibrary& library) {
    return library.CallsLimited() != CallLimit::kNone;
}

// The operator chose to go on after all: the library's calls wait as configured again.
inline void ResumeCalls(VekLibrary& library) {
    library.LimitCalls(CallLimit::kNone);
}

// Message `id` with `argument` as the outcome `code` tells it: to the run's journal always,
// to the operator in an error box (OK, the application's title) unless unattended. Returns
// `code`, the step's result.
inline int Fail(const StepContext& run, int code, int id, const std::string& argument,
                MessageIcon icon = MessageIcon::None) {
    const std::string text = FormatText(run.strings.Text(id), argument);
    if (run.lastMessage != nullptr) {
        *run.lastMessage = text;
    }
    run.journal.Message(text);
    if (!run.options.unattended) {
        run.observer.Tell(text, FirmwareDownloadApp::kAppName, icon, code);
    }
    return code;
}

// An OK/Cancel question with an empty caption; true only for OK. Asked also when
// unattended: the callers decide when to ask.
inline bool AskOkCancel(const StepContext& run, Question question, int id) {
    return run.observer.Ask(question, run.strings.Text(id), MessageButtons::OkCancel) ==
           MessageAnswer::Ok;
}

// The observer's progress display for one erase wait or one segment transfer. Every
// operation is a no-op when the observer shows none. It keeps the result of the step's last
// erase poll or data chunk and the data bytes accepted, which the close reports.
class ProgressDisplay {
public:
    explicit ProgressDisplay(const StepContext& run) : m_run(run) {}
    ~ProgressDisplay() { Close(); }
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    void Open(const ProgressStep& step) { m_shown = m_run.observer.ProgressOpened(step); }

    bool IsShown() const { return m_shown; }

    // Shows `position` and `text`; returns progress_code::kCancelRequested after the
    // operator asked to cancel, else 1.
    int Update(int position, const std::string& text) {
        return m_run.observer.ProgressUpdated(position, text, m_bytes)
                   ? progress_code::kCancelRequested
                   : 1;
    }

    // The result of an erase poll or a data chunk.
    void CallResult(int result) { m_lastCall = result; }
    // Data bytes the controller accepted.
    void Accepted(uint64_t bytes) { m_bytes += bytes; }

    void Close() {
        if (!m_shown) {
            return;
        }
        m_shown = false;
        m_run.observer.ProgressClosed(m_lastCall, m_bytes);
    }

private:
    const StepContext& m_run;
    bool m_shown = false;
    int m_lastCall = 0;
    uint64_t m_bytes = 0;
};

// One segment's transfer: the data bytes the controller accepted and the transfer's result,
// recorded when the transfer ends, however it ends.
class SegmentReport {
public:
    SegmentReport(RunJournal& journal, VekLibrary& library, std::string path, std::string kindName)
        : m_journal(journal),
          m_step(journal, library, "transfer " + kindName),
          m_path(std::move(path)),
          m_kindName(std::move(kindName)) {}
    ~SegmentReport() { Finish(0); }
    SegmentReport(const SegmentReport&) = delete;
    SegmentReport& operator=(const SegmentReport&) = delete;

    // Records the transfer's end once, with `result` unless it succeeded: called before the
    // abort that a failed transfer sends, so that the log tells the transfer's result before
    // the abort.
    void Finish(int result) {
        if (m_finished || !m_journal.IsKept()) {
            return;
        }
        m_finished = true;
        m_journal.SegmentSent(m_path, m_kindName, m_bytes);
        // A failed transfer's message is journaled on its own.
        m_step.Done(m_succeeded ? 0 : result, "");
    }

    void Accepted(uint32_t bytes) { m_bytes += bytes; }
    void Succeeded() { m_succeeded = true; }

private:
    RunJournal& m_journal;
    link_detail::JournaledStep m_step;
    std::string m_path;
    std::string m_kindName;
    uint64_t m_bytes = 0;
    bool m_succeeded = false;
    bool m_finished = false;
};

}  // namespace session_detail
