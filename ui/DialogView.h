// The main dialog's window as its logic sees it: the controls' state, message boxes, file
// selection and the message queue. The Win32 view sets and gets control state and forwards
// events; every decision is DownloadDialog's.
#pragma once

#include <string>

#include "app/MessageBoxStyle.h"
#include "vekcommon/VekLibrary.h"

enum class HelpRequest { Contents, Context, Quit };

class DialogView {
public:
    virtual ~DialogView() = default;

    // File list box (control 1001). Insert and AddSorted return the index the list box
    // reports, or -1 when it refused the item.
    virtual int ListInsert(int index, const std::string& text) = 0;  // -1 appends
    virtual int ListAddSorted(const std::string& text) = 0;
    virtual void ListDelete(int index) = 0;
    virtual void ListClear() = 0;
    virtual int ListCount() = 0;
    virtual int ListSelection() = 0;  // -1 when no item is selected

    virtual void EnableControl(int id, bool enabled) = 0;
    // Gives the keyboard focus to control `id` as the dialog's own keyboard handling would
    // (the default button follows it); nothing when the control is disabled.
    virtual void FocusControl(int id) = 0;
    virtual void SetMenuCheck(int id, bool checked) = 0;
    virtual void SetStatusText(const std::string& text) = 0;  // edit control 1008
    virtual std::string GetStatusText() = 0;

    virtual MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                                      MessageButtons buttons, MessageIcon icon) = 0;
    // The platform's open-file dialog for block files; empty when the operator cancelled.
    virtual std::string SelectFile(const std::string& initialName) = 0;

    // Queues a command to the dialog itself, arriving later without a sending control.
    virtual void PostCommand(int id) = 0;
    virtual void EndDialog(int result) = 0;
    virtual void PumpMessages() = 0;
    virtual void ShowMinimized() = 0;
    // Big and small icon 128; the title and list fonts.
    virtual void ApplyIcon() = 0;
    virtual void ApplyFonts() = 0;
    virtual void ShowHelp(HelpRequest request, unsigned long data) = 0;
    virtual void ShowAboutBox() = 0;
    virtual WindowHandle Window() = 0;
};

// End results of the dialog.
constexpr int kDialogOk = 1;
constexpr int kDialogCancel = 2;
