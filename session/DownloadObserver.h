// What a download session tells the operator and asks of them, and the window that owns the
// library's progress dialog. The main dialog and kestrel's console each implement it; the
// session decides when to tell and when to ask, the observer how.
#pragma once

#include <string>

#include "app/MessageBoxStyle.h"
#include "vekcommon/VekLibrary.h"

struct DownloadPlan;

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
};
