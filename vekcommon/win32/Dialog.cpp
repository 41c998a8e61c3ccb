/*
 * Runs the Win32 dialog procedure for CDialog objects. Every run hands `this` to the platform as
 * the creation parameter. DialogProc keeps it in DWLP_USER from WM_INITDIALOG to WM_NCDESTROY and
 * passes each message to Dispatch, which offers it to OnMessage before the init and command hooks.
 * m_ended and m_result carry End's outcome to whichever loop runs: the platform's loop for
 * DoModal, RunOwnLoop for DoModalOwnLoop, or the check after creation in CreateModeless.
 */
#include "vekcommon/win32/Dialog.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace {

// Nothing may unwind through the platform's dialog code: a failure in a handler is reported
// to the debugger and the message counts as not handled.
void ReportHandlerFailure(const char* what) {
    OutputDebugStringA("a dialog handler failed: ");
    OutputDebugStringA(what);
    OutputDebugStringA("\n");
}

}  // namespace

// By this point the derived part is already destroyed, so the WM_NCDESTROY that Destroy triggers
// reaches only CDialog's OnDestroyed.
CDialog::~CDialog() {
    Destroy();
}

INT_PTR CDialog::DoModal(HINSTANCE instance, int templateId, HWND owner) {
    // With m_ownLoop false, End calls EndDialog, and DialogBoxParamA returns the value given to
    // it, or -1 when the window cannot be made.
    m_ownLoop = false;
    m_ended = false;
    return DialogBoxParamA(instance, MAKEINTRESOURCEA(templateId), owner, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

INT_PTR CDialog::DoModal(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND owner) {
    if (dialogTemplate == nullptr) {
        return -1;
    }
    m_ownLoop = false;
    m_ended = false;
    return DialogBoxIndirectParamA(instance, dialogTemplate, owner, DialogProc,
                                   reinterpret_cast<LPARAM>(this));
}

HWND CDialog::CreateModeless(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND owner) {
    if (dialogTemplate == nullptr) {
        return nullptr;
    }
    m_ownLoop = false;
    // m_ended is cleared before creation so that an End during WM_INITDIALOG, including the
    // End(-1) after a handler throws, can be seen once the call returns.
    m_ended = false;
    HWND window = CreateDialogIndirectParamA(instance, dialogTemplate, owner, DialogProc,
                                             reinterpret_cast<LPARAM>(this));
    if (window != nullptr && m_ended) {
        // Initialisation failed and ended the dialog.
        DestroyWindow(window);
        return nullptr;
    }
    return window;
}

void CDialog::Destroy() {
    if (m_window != nullptr) {
        DestroyWindow(m_window);
    }
}

const DLGTEMPLATE* DialogTemplate(HINSTANCE instance, int templateId) {
    HRSRC resource = FindResourceA(instance, MAKEINTRESOURCEA(templateId), RT_DIALOG);
    // Each step needs the one before it, and a null at any step gives null.
    HGLOBAL loaded = resource != nullptr ? LoadResource(instance, resource) : nullptr;
    return loaded != nullptr ? static_cast<const DLGTEMPLATE*>(LockResource(loaded)) : nullptr;
}

std::string WindowText(HWND window) {
    const int length = GetWindowTextLengthA(window);
    if (length <= 0) {
        return std::string();
    }
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    // The length is only an upper bound, so the count actually copied sets the string's size. The
    // buffer holds one more char for the terminating null.
    const int copied = GetWindowTextA(window, buffer.data(), length + 1);
    return std::string(buffer.data(), copied > 0 ? static_cast<size_t>(copied) : 0);
}

INT_PTR CDialog::DoModalOwnLoop(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND owner) {
    // Prepared before the window exists because WM_INITDIALOG runs inside the create call. An End
    // there must find m_ownLoop set so that it posts a message instead of calling EndDialog.
    PrepareOwnLoop();
    HWND window = dialogTemplate != nullptr
                      ? CreateDialogIndirectParamA(instance, dialogTemplate, owner, DialogProc,
                                                   reinterpret_cast<LPARAM>(this))
                      : nullptr;
    return RunOwnLoop(window, owner);
}

void CDialog::PrepareOwnLoop() {
    m_ownLoop = true;
    m_ended = false;
    m_result = -1;
}

INT_PTR CDialog::RunOwnLoop(HWND window, HWND owner) {
    if (window == nullptr) {
        m_ownLoop = false;
        return -1;
    }
    const bool disableOwner = owner != nullptr && IsWindowEnabled(owner);
    if (disableOwner) {
        EnableWindow(owner, FALSE);
    }
    // Initialisation may already have shown the window (minimised) or ended the run.
    if (!m_ended && !IsWindowVisible(window)) {
        ShowWindow(window, SW_SHOW);
    }
    MSG msg;
    while (!m_ended) {
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == -1) {
            m_result = IDCANCEL;
            break;
        }
        if (got == 0) {
            // Someone asked the thread to quit: leave the dialog and keep the request for
            // the caller's loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            m_result = IDCANCEL;
            break;
        }
        if (PreTranslate(msg)) {
            continue;
        }
        // IsDialogMessage gives the dialog its keyboard handling (Tab, Enter, Escape); any message
        // it does not take is dispatched as usual.
        if (!IsDialogMessageA(window, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    // The owner is enabled again before the dialog goes, so that it receives the activation.
    if (disableOwner) {
        EnableWindow(owner, TRUE);
    }
    // The window is already gone when a WM_NCDESTROY is what ended the run.
    if (IsWindow(window)) {
        DestroyWindow(window);
    }
    m_ownLoop = false;
    return m_result;
}

void CDialog::End(INT_PTR result) {
    m_result = result;
    m_ended = true;
    // Before WM_INITDIALOG and after WM_NCDESTROY there is no window, so the flags alone end the
    // run.
    if (m_window == nullptr) {
        return;
    }
    if (m_ownLoop) {
        // Wakes the loop should it be waiting in GetMessage.
        PostMessageA(m_window, WM_NULL, 0, 0);
    } else {
        EndDialog(m_window, result);
    }
}

void CDialog::CenterOverOwner() const {
    RECT window;
    if (!GetWindowRect(m_window, &window)) {
        return;
    }
    // Over the owner when it is visible and not minimised, else over the work area of the
    // monitor the dialog is on; kept inside that work area either way.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoA(MonitorFromWindow(m_window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    RECT area = monitor.rcWork;
    HWND owner = GetWindow(m_window, GW_OWNER);
    if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) {
        GetWindowRect(owner, &area);
    }
    const LONG width = window.right - window.left;
    const LONG height = window.bottom - window.top;
    // For example, an owner spanning x 1700..2100 and a 400-wide dialog give a left edge of 1700.
    // With a work area of 0..1920, the clamp below pulls it to 1920 - 400 = 1520.
    LONG left = area.left + (area.right - area.left - width) / 2;
    LONG top = area.top + (area.bottom - area.top - height) / 2;
    const RECT& work = monitor.rcWork;
    // Taking max after min keeps the top-left corner inside the work area even for a dialog wider
    // or taller than that area.
    left = std::max(work.left, std::min(left, work.right - width));
    top = std::max(work.top, std::min(top, work.bottom - height));
    SetWindowPos(m_window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::string CDialog::GetItemText(int id) const {
    HWND item = Item(id);
    return item != nullptr ? WindowText(item) : std::string();
}

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialog* self = nullptr;
    if (message == WM_INITDIALOG) {
        // lParam here is the `this` passed by every create call; it is stored so that later
        // messages find their object.
        self = reinterpret_cast<CDialog*>(lParam);
        self->m_window = window;
        SetWindowLongPtrA(window, DWLP_USER, lParam);
    } else {
        self = reinterpret_cast<CDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    }
    // Messages sent before WM_INITDIALOG, such as WM_SETFONT, find no pointer yet and go
    // unhandled.
    if (self == nullptr) {
        return FALSE;
    }
    INT_PTR result = FALSE;
    try {
        result = self->Dispatch(message, wParam, lParam);
    } catch (const std::exception& failure) {
        ReportHandlerFailure(failure.what());
        if (message == WM_INITDIALOG) {
            self->End(-1);
        }
        result = FALSE;
    } catch (...) {
        ReportHandlerFailure("unknown exception");
        if (message == WM_INITDIALOG) {
            self->End(-1);
        }
        result = FALSE;
    }
    if (message == WM_NCDESTROY) {
        // WM_NCDESTROY is the last message a window receives. Clearing the pointer and m_window
        // lets the object run again or be destroyed.
        SetWindowLongPtrA(window, DWLP_USER, 0);
        self->m_window = nullptr;
        // A window destroyed by anyone but our own loop still ends the modal run.
        if (self->m_ownLoop && !self->m_ended) {
            self->m_ended = true;
            self->m_result = IDCANCEL;
        }
        try {
            self->OnDestroyed();
        } catch (...) {
            ReportHandlerFailure("destroy handler");
        }
    }
    return result;
}

INT_PTR CDialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = FALSE;
    // OnMessage sees every message first and can take over WM_INITDIALOG and WM_COMMAND too, which
    // then skip the centring and the hooks.
    if (OnMessage(message, wParam, lParam, result)) {
        return result;
    }
    switch (message) {
        case WM_INITDIALOG:
            CenterOverOwner();
            return OnInit() ? TRUE : FALSE;
        case WM_COMMAND:
            // The low word of wParam is the command id, and lParam is the sending control's
            // window, or 0 for menus and accelerators.
            return OnCommand(LOWORD(wParam), lParam != 0) ? TRUE : FALSE;
        default:
            return FALSE;
    }
}
