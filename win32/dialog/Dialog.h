// The dialog base class of the Win32 layer: a dialog made from a resource template, with
// `this` stored at WM_INITDIALOG, one virtual message hook and a command hook told whether
// the command came from a control. Every dialog of the program is modal; no message maps.
#pragma once

#include <windows.h>

#include <string>

class CDialog {
public:
    CDialog() = default;
    virtual ~CDialog() = default;
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Runs the dialog of `templateId` modally through the platform's own modal loop and
    // returns the value given to End, or -1 when the window could not be made.
    INT_PTR DoModal(HINSTANCE instance, int templateId, HWND owner);

    // Runs the dialog of `dialogTemplate` (DialogTemplate gives a resource's) modally in a
    // loop of our own, so that PreTranslate sees every message before the dialog's keyboard
    // handling does. The owner, if any, is disabled while the dialog runs. Returns the value
    // given to End, or -1 when there is no template or the window could not be made.
    INT_PTR DoModalOwnLoop(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND owner);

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

private:
    // Places the window at the centre of its owner, or of the screen when it has none.
    void CenterOverOwner() const;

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
