/*
 * Turns the download session's observer callbacks into ConsoleOutput calls. The plan becomes a
 * plan event with its segments as a raw JSON array, messages become message lines, and questions
 * become question events. Each erase or transfer opens, updates and closes one progress display,
 * whose state is kept across ProgressOpened, ProgressUpdated and ProgressClosed. A cancel seen
 * during an update is remembered, so the closing step event reports the run's cancel code instead
 * of the last call's result.
 */
#include "cli/ConsoleObserver.h"

#include "app/ExitCodes.h"
#include "cli/ConsoleOutput.h"
#include "session/DownloadPlan.h"

// Builds the array by hand, with a comma before every element but the first, so an empty plan
// gives "[]".
std::string PlanJson(const DownloadPlan& plan) {
    std::string out = "[";
    for (std::size_t i = 0; i < plan.segments.size(); ++i) {
        const PlannedSegment& segment = plan.segments[i];
        JsonObject o;
        o.Add("file", segment.path);
        o.Add("target", TargetKindName(segment.kind));
        o.Add("offset", segment.offset);
        o.Add("length", segment.length);
        o.Add("dataBytes", segment.dataBytes);
        out += (i > 0 ? "," : "") + o.Text();
    }
    return out + "]";
}

ConsoleObserver::ConsoleObserver(ConsoleOutput& output, std::size_t listedFiles,
                                 std::function<bool()> cancelRequested)
    : m_output(output), m_listedFiles(listedFiles), m_cancelRequested(std::move(cancelRequested)) {}

void ConsoleObserver::Planned(const DownloadPlan& plan) {
    m_output.Event("plan", [&](JsonObject& o) {
        o.Add("files", static_cast<int>(m_listedFiles));
        o.AddRaw("segments", PlanJson(plan));
    });
}

void ConsoleObserver::Tell(const std::string& text, const std::string&, MessageIcon, int exitCode) {
    m_output.Message(text, exitCode);
}

// Never waits for input: YesNo gets No, and every other button set gets Cancel, each recorded as a
// question event.
MessageAnswer ConsoleObserver::Ask(Question, const std::string& text, MessageButtons buttons) {
    if (buttons == MessageButtons::YesNo) {
        m_output.Question(text, "No");
        return MessageAnswer::No;
    }
    m_output.Question(text, "Cancel");
    return MessageAnswer::Cancel;
}

bool ConsoleObserver::ProgressOpened(const ProgressStep& step) {
    // Clears the previous step's figures; an erase keeps an empty file and a zero total, since
    // only transfers report bytes.
    m_state = ProgressState();
    m_state.erase = step.erase;
    m_state.target = step.target;
    if (!step.erase) {
        m_state.file = step.file;
        m_state.totalBytes = step.totalBytes;
    }
    m_progressOpen = true;
    m_cancelAnswered = false;
    m_output.BeginProgress(m_state);
    return true;
}

bool ConsoleObserver::ProgressUpdated(int, const std::string&, uint64_t bytes) {
    // An update with no open progress is dropped and never reports a cancel.
    if (!m_progressOpen) {
        return false;
    }
    // Bytes are forced to 0 for an erase. Returning true hands the cancel to the session, and the
    // flag set below is what ProgressClosed reads.
    m_state.bytes = m_state.erase ? 0 : bytes;
    m_output.Progress(m_state);
    if (m_cancelRequested && m_cancelRequested()) {
        // The session asks its cancel question next; the console answers it for the
        // operator who pressed Ctrl-C.
        m_cancelAnswered = true;
        return true;
    }
    return false;
}

void ConsoleObserver::ProgressClosed(int lastCall, uint64_t bytes) {
    // A close with no open progress, or a second close, emits nothing.
    if (!m_progressOpen) {
        return;
    }
    m_progressOpen = false;
    m_state.bytes = m_state.erase ? 0 : bytes;
    const bool erase = m_state.erase;
    const bool cancelled = m_cancelAnswered;
    // An erase poll answers 1 once the flash is erased: the step succeeded. A cancelled step
    // ends with the run's code for it, as the log and the outcome tell it, not with the last
    // call's success.
    const int result = cancelled ? (erase ? exit_code::kEraseFailed : exit_code::kTransferCancelled)
                                 : (erase && lastCall == 1 ? 0 : lastCall);
    // An uncancelled erase whose last poll returned 1 ends with result 0. A transfer whose last
    // call returned 5 ends with 5. Any cancelled erase ends with kEraseFailed, whatever its polls
    // returned.
    m_output.EndProgress(m_state, [&](JsonObject& o) {
        o.Add("result", result);
        o.Add("cancelled", cancelled);
    });
}
