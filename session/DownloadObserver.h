// What a download session tells the operator and asks of them, and the window that owns the
// library's progress dialog. The main dialog and kestrel's console each implement it; the
// session decides when to tell and when to ask, the observer how.
#pragma once

#include <cstdint>
#include <string>

#include "app/MessageBoxStyle.h"
#include "vekcommon/VekLibrary.h"

struct DownloadPlan;

// One erase wait or one segment transfer, as a progress display shows it.
struct ProgressStep {
    bool erase = false;       // an erase wait, or a segment transfer
    std::string target;       // the target's name: "Firmware", "Boot", ...
    std::string heading;      // the display's heading
    std::string file;         // the file the transfer sends from; empty for an erase
    uint64_t totalBytes = 0;  // the data bytes the transfer sends; 0 for an erase
};

// The questions a session asks the operator.
enum class Question {
    kSelection,          // several files listed, one highlighted: download them all?
    kControllerRunning,  // the controller runs: stop it?
    kCancel,             // the operator asked to cancel: go on after all?
};

class DownloadObserver {
public:
    virtual ~DownloadObserver() = default;
    // The owner window of the library's progress dialog; null where there is none.
    virtual WindowHandle Window() = 0;
    // Dispatches every waiting message of the thread so the windows stay responsive.
    virtual void PumpMessages() = 0;
    // The plan the run follows. Told once per run: after the listed files were checked, or
    // empty when the run ended before a plan was made.
    virtual void Planned(const DownloadPlan& plan) = 0;
    // The controller is connected (and, for a download, not running).
    virtual void Connected() = 0;
    // A message the operator must see, with the exit code the run has when it is shown.
    virtual void Tell(const std::string& text, const std::string& caption, MessageIcon icon,
                      int exitCode) = 0;
    // A question without caption; `buttons` are YesNo or OkCancel.
    virtual MessageAnswer Ask(Question question, const std::string& text,
                              MessageButtons buttons) = 0;

    // A progress display opens for `step`. False when there is none: the session then
    // neither updates it nor takes a cancel from it.
    virtual bool ProgressOpened(const ProgressStep& step) = 0;
    // The display shows `position` (0..100) and `text`; `bytes` are the data bytes the
    // controller accepted so far. True when the operator asked to cancel.
    virtual bool ProgressUpdated(int position, const std::string& text, uint64_t bytes) = 0;
    // The display closes. `lastCall` is the result of the step's last erase poll or data
    // chunk (0 before any), `bytes` the data bytes the controller accepted.
    virtual void ProgressClosed(int lastCall, uint64_t bytes) = 0;
};
