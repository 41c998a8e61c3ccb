// The dialog base class of the program's Win32 layer and of the library's windows: a dialog
// made from a resource or in-memory template, with `this` stored at WM_INITDIALOG, one
// virtual message hook and a command hook told whether the command came from a control. The
// program's dialogs are modal; the library's progress window is the one modeless dialog. No
// message maps.
#pragma once

#include <windows.h>

#include <string>

class CDialog {
public:
    CDialog() = default;
    // Destroys a modeless window still open; a derived class whose handlers must see its
    // destruction calls Destroy in its own destructor.
    virtual ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Runs the dialog of `templateId` modally through the platform's own modal loop and
    // returns the value given to End, or -1 when the window could not be made.
    INT_PTR DoModal(HINSTANCE instance, int templateId, HWND owner);
    // The same for an in-memory template; -1 also when there is none.
    INT_PTR DoModal(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND owner);

    // Runs the dialog of `dialogTemplate` (DialogTemplate gives a resource's) modally in a
    // loop of our own, so that PreTranslate sees every message before the dialog's keyboard
    // handling does. The owner, if any, is disabled while the dialog runs. Returns the value
    // given to End, or -1 when there is no template or the window could not be made.
    INT_PTR DoModalOwnLoop(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND owner);

    // Makes the dialog of `dialogTemplate` as a modeless window owned by `owner`, hidden
    // unless the template says WS_VISIBLE; the caller's message loop serves it. Returns the
    // window, or null when there is no template, it could not be made or its initialisation
    // ended it.
    HWND CreateModeless(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND owner);
    // Destroys the window of a modeless dialog; nothing when there is none.
    void Destroy();

    // Ends the modal run with `result`; the window is destroyed when the loop returns.
    void End(INT_PTR result);

    HWND Handle() const { return m_window; }
    HWND Item(int id) const { return GetDlgItem(m_window, id); }
    void EnableItem(int id, bool enabled) const { EnableWindow(Item(id), enabled ? TRUE : FALSE); }
    void SetItemText(int id, const std::string& text) const {
        SetDlgItemTextA(m_window, id, text.c_str());
    }
    std::string GetItemText(int id) const;
    LRESULT SendItemMessage(int id, UINT message, WPARAM wParam, LPARAM lParam) const {
        return SendDlgItemMessageA(m_window, id, message, wParam, lParam);
    }
    bool IsItemChecked(int id) const { return IsDlgButtonChecked(m_window, id) == BST_CHECKED; }
    void CheckItem(int id, bool checked) const {
        CheckDlgButton(m_window, id, checked ? BST_CHECKED : BST_UNCHECKED);
    }

protected:
    // WM_INITDIALOG; the result goes back to the platform (true: it sets the focus).
    virtual bool OnInit() { return true; }
    // A WM_COMMAND. `fromControl` is false for menu items, accelerators and posted commands
    // (lParam 0). True when handled.
    virtual bool OnCommand(int /*id*/, bool /*fromControl*/) { return false; }
    // Every message before the command hook. Return true and set `result` when handled;
    // `result` is what the dialog procedure answers (for WM_CTLCOLOR* a brush).
    virtual bool OnMessage(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/,
                           INT_PTR& /*result*/) {
        return false;
    }
    // Own loop only: a message taken from the queue before the dialog's keyboard handling.
    // Return true when it has been dealt with.
    virtual bool PreTranslate(MSG& /*msg*/) { return false; }
    // Called once the window is gone.
    virtual void OnDestroyed() {}

    // Places the window at the centre of its owner, or of the screen when it has none. Done
    // before OnInit; a dialog that sizes itself there calls it again.
    void CenterOverOwner() const;

private:
    void PrepareOwnLoop();
    INT_PTR RunOwnLoop(HWND window, HWND owner);

    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_window = nullptr;
    bool m_ownLoop = false;
    bool m_ended = false;
    INT_PTR m_result = 0;
};

// The dialog template resource `templateId` of `instance`; null when there is none. Resources
// stay loaded for the life of the module.
const DLGTEMPLATE* DialogTemplate(HINSTANCE instance, int templateId);

// The whole text of a window; empty when it has none.
std::string WindowText(HWND window);
