// One download of the main dialog's listed files: checks the channel and every file before
// any contact with the controller, builds and sorts the plan, connects and stops the
// controller, then walks the plan group by group through the download steps.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ControllerLink;
class DialogView;
class DownloadOwner;
class FileSystem;
class FirmwareDownloadApp;
class FirmwareFile;
class SegmentList;
struct FirmwareSegment;
struct WrittenChunk;

class DownloadRun {
public:
    // `owner` shows the messages and holds the options and texts; `view` is the dialog's
    // window, whose list decides how many of `paths` take part; `connected` is called once
    // the controller is connected and stopped, to show the connection. Every reference must
    // outlive the run.
    DownloadRun(DownloadOwner& owner, DialogView& view, ControllerLink& link, FileSystem& files,
                const std::vector<std::string>& paths, std::function<void()> connected);

    ~DownloadRun();
    DownloadRun(const DownloadRun&) = delete;
    DownloadRun& operator=(const DownloadRun&) = delete;

    // Runs the download to its outcome: the exit code, the messages unless unattended, and
    // in unattended mode the end of the dialog.
    void Execute();

private:
    // Stores `code` and, unless unattended, shows message `messageId` with `argument` in an
    // error box of the application.
    void Fail(int code, int messageId, const std::string& argument, bool errorIcon = false);
    // The run's last act on every outcome: an unattended dialog ends.
    void Finish(bool success);
    bool ExamineFiles(SegmentList& plan);
    void ApplyKindOverrides(SegmentList& plan);
    bool Walk(SegmentList& plan);
    // The audit: connects, reads the status and checks every segment of `plan` against
    // the controller's flash; nothing is stopped, started, erased or written.
    bool Audit(SegmentList& plan);
    // Checks the controller's flash against the chunks of `entry` just sent; on a failure
    // the outcome is stored, the download aborted and the link closed.
    bool VerifyWritten(const FirmwareSegment& entry, const std::vector<WrittenChunk>& sent);

    DownloadOwner& m_owner;
    DialogView& m_view;
    ControllerLink& m_link;
    FileSystem& m_files;
    const std::vector<std::string>& m_paths;
    // Every listed file, open from its check to the run's end: the platform keeps other
    // programs from writing it meanwhile where it can, and the transfer reads the file it
    // checked.
    std::map<std::string, std::unique_ptr<FirmwareFile>> m_heldFiles;
    std::function<void()> m_connected;
    FirmwareDownloadApp& m_app;
    std::string m_strCurrentPath;
    int m_nExamined = 0;
    bool m_bKindStart = false;
    bool m_bLastResult = false;
    bool m_bNotVerified = false;  // a segment was written that the controller could not check
};
