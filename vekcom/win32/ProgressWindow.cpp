// The library's progress window, a modeless dialog on the shared dialog base: a heading, a status
// line, a progress bar from 0 to 100 and a Cancel button, in a small window owned by the caller's
// window. It lives from ZRDlgProgress to the close code; Cancel is remembered until the next
// progress update, which answers 2 and forgets it, so the button serves again for the next
// question. The window stays in front of its owner for its whole life: some window managers (Wine's
// own desktop among them) let a click on the owner raise the owner above it, which would hide
// Cancel for the rest of the step.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vekcom/CallBudget.h"
#include "vekcom/Platform.h"
#include "vekcom/win32/TemplateBuilder.h"
#include "vekcommon/ErrorCodes.h"
#include "vekcommon/win32/Dialog.h"

namespace vekcom {

namespace {

constexpr char kClassName[] = "VekComProgress";
constexpr int kIdHeading = 100;
constexpr int kIdStatus = 101;
constexpr int kIdBar = 102;
constexpr UINT_PTR kFrontTimer = 1;
constexpr UINT kFrontCheckMs = 100;
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_BORDER;
constexpr DWORD kExtendedStyle = WS_EX_DLGMODALFRAME;
constexpr int kClientWidth = 380;
constexpr int kClientHeight = 130;

class ProgressWindow : public CDialog {
public:
    ~ProgressWindow() override { Destroy(); }

    // Makes the window, owned by `owner`, and shows it.
    bool Open(HWND owner);

    void SetHeading(const std::string& text) {
        SetItemText(kIdHeading, text);
        SetWindowTextA(Handle(), text.c_str());
    }
    int Update(int percent, const std::string& status) {
        KeepInFront();
        SendItemMessage(kIdBar, PBM_SETPOS, static_cast<WPARAM>(std::clamp(percent, 0, 100)), 0);
        SetItemText(kIdStatus, status);
        const bool cancel = m_cancelRequested;
        m_cancelRequested = false;
        return cancel ? progress_code::kCancelRequested : 1;
    }
    void SetOption(int32_t value) { m_option = value; }
    // Handles the input waiting for the window and its controls.
    void Pump() {
        HWND targets[] = {Handle(), m_cancelButton};
        for (HWND target : targets) {
            MSG msg;
            while (target != nullptr && IsWindow(target) &&
                   PeekMessageA(&msg, target, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }

protected:
    bool OnInit() override;
    bool OnCommand(int id, bool fromControl) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    // Puts the window back directly above its owner when the owner came to lie above it.
    void KeepInFront();

    void RequestCancel() {
        m_cancelRequested = true;
        SetCallLimit(CallLimit::kCancel);
    }

    HWND m_cancelButton = nullptr;
    bool m_cancelRequested = false;
    int32_t m_option = 0;  // stored; the window shows nothing different for it
};

std::vector<std::unique_ptr<ProgressWindow>>& Windows() {
    static std::vector<std::unique_ptr<ProgressWindow>> windows;
    return windows;
}

// The window's own class, so that it can be found by its class name; a dialog class, run by
// the platform's dialog procedure.
bool RegisterOnce() {
    static const bool registered = [] {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&controls);
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefDlgProcA;
        wc.cbWndExtra = DLGWINDOWEXTRA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kClassName;
        return RegisterClassA(&wc) != 0;
    }();
    return registered;
}

HWND Child(HWND parent, const char* cls, const char* text, DWORD style, int x, int y, int w, int h,
           int id) {
    HWND c = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             GetModuleHandleA(nullptr), nullptr);
    SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    return c;
}

bool ProgressWindow::Open(HWND owner) {
    if (!RegisterOnce()) {
        return false;
    }
    // An empty frame: the window is sized and filled in pixels by OnInit.
    const TemplateBuilder frame("Progress", kStyle, kExtendedStyle, 0, 0, kClassName);
    if (CreateModeless(GetModuleHandleA(nullptr), frame.Get(), owner) == nullptr) {
        return false;
    }
    ShowWindow(Handle(), SW_SHOWNORMAL);
    UpdateWindow(Handle());
    return true;
}

bool ProgressWindow::OnInit() {
    RECT r{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&r, kStyle, FALSE, kExtendedStyle);
    SetWindowPos(Handle(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Centred on the owner while it is on screen; on the work area when it is minimised (as
    // in an unattended run) or hidden, where its rectangle says nothing useful.
    CenterOverOwner();
    HWND window = Handle();
    Child(window, "STATIC", "", SS_LEFT | SS_NOPREFIX, 12, 10, 356, 18, kIdHeading);
    Child(window, "STATIC", "", SS_LEFT | SS_NOPREFIX, 12, 32, 356, 18, kIdStatus);
    HWND bar = Child(window, PROGRESS_CLASSA, "", 0, 12, 56, 356, 18, kIdBar);
    SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    m_cancelButton =
        Child(window, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 144, 90, 92, 26, IDCANCEL);
    // Between two updates (a long erase poll, a slow chunk) the timer keeps the window in
    // front while the caller drains the messages.
    SetTimer(window, kFrontTimer, kFrontCheckMs, nullptr);
    return false;
}

void ProgressWindow::KeepInFront() {
    HWND owner = GetWindow(Handle(), GW_OWNER);
    if (owner == nullptr) {
        return;
    }
    for (HWND above = GetWindow(owner, GW_HWNDPREV); above != nullptr;
         above = GetWindow(above, GW_HWNDPREV)) {
        if (above == Handle()) {
            return;  // already in front of the owner
        }
    }
    HWND justAbove = GetWindow(owner, GW_HWNDPREV);
    SetWindowPos(Handle(), justAbove != nullptr ? justAbove : HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

bool ProgressWindow::OnCommand(int id, bool /*fromControl*/) {
    if (id != IDCANCEL) {
        return false;
    }
    RequestCancel();
    return true;
}

bool ProgressWindow::OnMessage(UINT message, WPARAM wParam, LPARAM /*lParam*/, INT_PTR& result) {
    switch (message) {
        case WM_TIMER:
            if (wParam != kFrontTimer) {
                return false;
            }
            KeepInFront();
            result = TRUE;
            return true;
        case WM_CLOSE:
            // The close box asks to cancel as the button does; the caller decides.
            RequestCancel();
            result = TRUE;
            return true;
        // The window keeps the keyboard focus itself, as a plain window does, instead of
        // handing it to Cancel as a dialog would: a stray Space must not cancel a download.
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(Handle())) {
                SetFocus(Handle());
            }
            result = TRUE;
            return true;
        case WM_SETFOCUS:
            result = TRUE;
            return true;
        default:
            return false;
    }
}

ProgressWindow* Find(ProgressHandle handle) {
    for (const auto& w : Windows()) {
        if (w.get() == handle) {
            return w.get();
        }
    }
    return nullptr;
}

// The NUL-terminated text in `data`, never read past `length` bytes.
std::string TextOf(const void* data, int length) {
    if (data == nullptr || length <= 0) {
        return {};
    }
    const char* p = static_cast<const char*>(data);
    const std::size_t n = static_cast<std::size_t>(length);
    const void* nul = std::memchr(p, 0, n);
    return std::string(p, nul != nullptr ? static_cast<const char*>(nul) - p : n);
}

}  // namespace

ProgressHandle OpenProgressDialog(WindowHandle parent) {
    auto window = std::make_unique<ProgressWindow>();
    if (!window->Open(static_cast<HWND>(parent))) {
        return nullptr;
    }
    Windows().push_back(std::move(window));
    return Windows().back().get();
}

int ProgressDialogCallback(ProgressHandle progress, int code, int value, const void* data,
                           int length) {
    ProgressWindow* w = Find(progress);
    if (w == nullptr) {
        return vekcom_error::kBadArgument;
    }
    switch (code) {
        case progress_code::kHeading:
            w->SetHeading(TextOf(data, length));
            return 0;
        case progress_code::kOption: {
            int32_t option = 0;
            if (data == nullptr || length < 4) {
                return vekcom_error::kBadArgument;
            }
            std::memcpy(&option, data, sizeof option);
            w->SetOption(option);
            return 0;
        }
        case progress_code::kProgress:
            return w->Update(value, TextOf(data, length));
        case progress_code::kClose: {
            auto& all = Windows();
            all.erase(std::remove_if(
                          all.begin(), all.end(),
                          [w](const std::unique_ptr<ProgressWindow>& p) { return p.get() == w; }),
                      all.end());
            return 0;
        }
        default:
            return vekcom_error::kBadArgument;
    }
}

void CloseAllProgressDialogs() {
    Windows().clear();
}

void PumpProgressDialogs() {
    for (const auto& w : Windows()) {
        w->Pump();
    }
}

}  // namespace vekcom
