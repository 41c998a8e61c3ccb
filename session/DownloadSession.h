// One download session of the listed files, for both front-ends: checks the channel and
// every file before any contact with the controller, plans once, connects and stops the
// controller, then walks the plan group by group through the download steps (or, for an
// audit, compares the controller's flash with the plan). The observer shows the messages and
// answers the questions; the session alone decides the exit code.
#pragma once

#include <string>
#include <vector>

#include "session/DownloadOptions.h"
#include "session/DownloadPlan.h"

class ControllerLink;
class DownloadObserver;
class FileSystem;
class RunJournal;
class StringTable;
struct StepContext;

struct DownloadOutcome {
    // False only when the operator declined the selection question: nothing was done and
    // the run has no outcome.
    bool ran = false;
    int exitCode = 0;
    std::string message;    // the text of the outcome's message; empty when none was made
    bool emulated = false;  // the library's built-in emulated controller served the run
    bool verified = false;  // every range written or audited was checked and matched
    // Segments were written that the controller could not check: a success says so.
    bool notVerified = false;
};

class DownloadSession {
public:
    // Every reference must outlive the session.
    DownloadSession(ControllerLink& link, FileSystem& files, const StringTable& strings,
                    RunJournal& journal, const DownloadOptions& options,
                    DownloadObserver& observer);
    ~DownloadSession();
    DownloadSession(const DownloadSession&) = delete;
    DownloadSession& operator=(const DownloadSession&) = delete;

    // Runs the download of `paths` to its outcome. With `askSelection` (several files listed
    // and one highlighted) the operator is first asked whether all are meant.
    DownloadOutcome Run(const std::vector<std::string>& paths, bool askSelection = false);

private:
    // The run up to its exit code; kDeclined when the selection question was declined.
    int Execute(const std::vector<std::string>& paths, bool askSelection);
    // Message `messageId` with `argument` for the outcome `code`; returns `code`.
    int Fail(int code, int messageId, const std::string& argument, bool errorIcon = false);
    int Succeed(int messageId);
    int Walk();
    int Audit();
    // Checks the controller's flash against the chunks of `entry` just sent; on a failure
    // the download is aborted and the link closed.
    int VerifyWritten(const PlannedSegment& entry, const std::vector<struct WrittenChunk>& sent);
    FirmwareFile* HeldReader(const std::string& path);

    static constexpr int kDeclined = -1;

    ControllerLink& m_link;
    FileSystem& m_files;
    const StringTable& m_strings;
    RunJournal& m_journal;
    DownloadOptions m_options;
    DownloadObserver& m_observer;
    std::string m_strMessage;  // the last message the run made
    HeldFiles m_heldFiles;
    DownloadPlan m_plan;
    bool m_bChecked = false;      // a written or audited range was checked
    bool m_bNotVerified = false;  // a segment was written that the controller could not check
};
