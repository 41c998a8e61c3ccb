// The library's progress window: a heading, a status line, a progress bar from 0 to 100 and
// a Cancel button, in a small window owned by the caller's window. It lives from
// ZRDlgProgress to the close code; Cancel is remembered until the next progress update,
// which answers 2 and forgets it, so the button serves again for the next question. The
// window stays in front of its owner for its whole life: some window managers (Wine's own
// desktop among them) let a click on the owner raise the owner above it, which would hide
// Cancel for the rest of the step.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vekcom/CallBudget.h"
#include "vekcommon/ErrorCodes.h"
#include "vekcom/Platform.h"

namespace vekcom {

namespace {

constexpr char kClassName[] = "VekComProgress";
constexpr int kIdHeading = 100;
constexpr int kIdStatus = 101;
constexpr int kIdBar = 102;
constexpr UINT_PTR kFrontTimer = 1;
constexpr UINT kFrontCheckMs = 100;

class ProgressWindow {
public:
    bool Create(HWND owner);
    ~ProgressWindow() {
        if (m_window != nullptr) {
            DestroyWindow(m_window);
        }
    }

    void SetHeading(const std::string& text) {
        SetDlgItemTextA(m_window, kIdHeading, text.c_str());
        SetWindowTextA(m_window, text.c_str());
    }
    int Update(int percent, const std::string& status) {
        KeepInFront();
        SendDlgItemMessageA(m_window, kIdBar, PBM_SETPOS,
                            static_cast<WPARAM>(std::clamp(percent, 0, 100)), 0);
        SetDlgItemTextA(m_window, kIdStatus, status.c_str());
        const bool cancel = m_cancelRequested;
        m_cancelRequested = false;
        return cancel ? progress_code::kCancelRequested : 1;
    }
    void SetOption(int32_t value) { m_option = value; }
    // Handles the input waiting for the window and its controls.
    void Pump() {
        HWND targets[] = {m_window, m_cancelButton};
        for (HWND target : targets) {
            MSG msg;
            while (target != nullptr && IsWindow(target) &&
                   PeekMessageA(&msg, target, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }

    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Puts the window back directly above its owner when the owner came to lie above it.
    void KeepInFront();

    void RequestCancel() {
        m_cancelRequested = true;
        SetCallLimit(CallLimit::kCancel);
    }

    HWND m_window = nullptr;
    HWND m_cancelButton = nullptr;
    bool m_cancelRequested = false;
    int32_t m_option = 0;  // stored; the window shows nothing different for it
};

std::vector<std::unique_ptr<ProgressWindow>>& Windows() {
    static std::vector<std::unique_ptr<ProgressWindow>> windows;
    return windows;
}

bool RegisterOnce() {
    static const bool registered = [] {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&controls);
        WNDCLASSA wc{};
        wc.lpfnWndProc = &ProgressWindow::Proc;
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

bool ProgressWindow::Create(HWND owner) {
    if (!RegisterOnce()) {
        return false;
    }
    RECT r{0, 0, 380, 130};
    const DWORD style = WS_POPUP | WS_CAPTION | WS_BORDER;
    AdjustWindowRectEx(&r, style, FALSE, WS_EX_DLGMODALFRAME);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    // Centred on the owner while it is on screen; on the work area when it is minimised (as
    // in an unattended run) or hidden, where its rectangle says nothing useful.
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    RECT o = work;
    if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) {
        GetWindowRect(owner, &o);
    }
    const int left = static_cast<int>(work.left);
    const int top = static_cast<int>(work.top);
    const int x = std::clamp(static_cast<int>(o.left + (o.right - o.left - w) / 2), left,
                             std::max(left, static_cast<int>(work.right) - w));
    const int y = std::clamp(static_cast<int>(o.top + (o.bottom - o.top - h) / 2), top,
                             std::max(top, static_cast<int>(work.bottom) - h));
    m_window = CreateWindowExA(WS_EX_DLGMODALFRAME, kClassName, "Progress", style, x, y, w, h,
                               owner, nullptr, GetModuleHandleA(nullptr), this);
    if (m_window == nullptr) {
        return false;
    }
    Child(m_window, "STATIC", "", SS_LEFT | SS_NOPREFIX, 12, 10, 356, 18, kIdHeading);
    Child(m_window, "STATIC", "", SS_LEFT | SS_NOPREFIX, 12, 32, 356, 18, kIdStatus);
    HWND bar = Child(m_window, PROGRESS_CLASSA, "", 0, 12, 56, 356, 18, kIdBar);
    SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    m_cancelButton =
        Child(m_window, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 144, 90, 92, 26, IDCANCEL);
    ShowWindow(m_window, SW_SHOWNORMAL);
    UpdateWindow(m_window);
    // Between two updates (a long erase poll, a slow chunk) the timer keeps the window in
    // front while the caller drains the messages.
    SetTimer(m_window, kFrontTimer, kFrontCheckMs, nullptr);
    return true;
}

void ProgressWindow::KeepInFront() {
    HWND owner = GetWindow(m_window, GW_OWNER);
    if (owner == nullptr) {
        return;
    }
    for (HWND above = GetWindow(owner, GW_HWNDPREV); above != nullptr;
         above = GetWindow(above, GW_HWNDPREV)) {
        if (above == m_window) {
            return;  // already in front of the owner
        }
    }
    HWND justAbove = GetWindow(owner, GW_HWNDPREV);
    SetWindowPos(m_window, justAbove != nullptr ? justAbove : HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

LRESULT CALLBACK ProgressWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* created = reinterpret_cast<CREATESTRUCTA*>(lParam);
        auto* owner = static_cast<ProgressWindow*>(created->lpCreateParams);
        owner->m_window = window;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    }
    auto* self = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    try {
        return self->OnMessage(message, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

LRESULT ProgressWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wParam) == IDCANCEL) {
                RequestCancel();
                return 0;
            }
            break;
        case WM_TIMER:
            if (wParam == kFrontTimer) {
                KeepInFront();
                return 0;
            }
            break;
        case WM_CLOSE:
            // The close box asks to cancel as the button does; the caller decides.
            RequestCancel();
            return 0;
        case WM_NCDESTROY: {
            HWND window = m_window;
            SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            m_window = nullptr;
            return DefWindowProcA(window, message, wParam, lParam);
        }
        default:
            break;
    }
    return DefWindowProcA(m_window, message, wParam, lParam);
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
    if (!window->Create(static_cast<HWND>(parent))) {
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
