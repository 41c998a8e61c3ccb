/*
 * Implements the hyperlink control. LinkTarget opens a text through the shell. CStaticLink
 * subclasses a static control. When the parent forwards WM_CTLCOLORSTATIC, it draws the text
 * underlined in the link colour. It also shows a hand cursor, opens its target on a click, and may
 * delete itself once its window is gone. The target comes from the constructor or, at the first
 * click, from the window text. A successful open switches the colour to visited and repaints.
 */
#include "win32/dialog/StaticLink.h"

#include <shellapi.h>

#include <vector>

#include "vekcommon/win32/Dialog.h"

namespace {

// The cursor resource of the help program that shows a pointing hand.
constexpr int kHandCursorId = 106;

}  // namespace

HCURSOR CStaticLink::s_linkCursor = nullptr;
bool CStaticLink::s_cursorTried = false;

intptr_t LinkTarget::Open() const {
    // The 0 returned here is read by callers as failure, since it is not above 32.
    if (m_strLink.empty()) {
        return 0;
    }
    HINSTANCE result =
        ShellExecuteA(nullptr, "open", m_strLink.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<intptr_t>(result);
}

CStaticLink::CStaticLink(const char* target, bool selfDelete)
    : m_target(target != nullptr ? std::string(target) : std::string()),
      m_selfDelete(selfDelete ? TRUE : FALSE),
      m_open([](const LinkTarget& link) { return link.Open(); }) {}

HBRUSH CStaticLink::OnCtlColor(HDC dc) {
    HWND window = Window();
    if (window == nullptr) {
        return nullptr;
    }
    // The low byte of the style holds the static control's kind; every kind other than the three
    // text kinds gets null.
    const DWORD kind = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & 0xFF;
    if (kind != SS_LEFT && kind != SS_CENTER && kind != SS_RIGHT) {
        return nullptr;
    }
    // The underlined font is made once and kept for the control's life, from the control's font or
    // the system font when it has none. If the font description cannot be read, the text keeps the
    // current font.
    if (!m_linkFont) {
        HFONT current = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
        if (current == nullptr) {
            current = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
        }
        LOGFONTA description{};
        if (GetObjectA(current, sizeof(description), &description) == sizeof(description)) {
            description.lfUnderline = TRUE;
            m_linkFont.reset(CreateFontIndirectA(&description));
        }
    }
    if (m_linkFont) {
        SelectObject(dc, m_linkFont.get());
    }
    SetTextColor(dc, m_textColor);
    SetBkMode(dc, TRANSPARENT);
    // The hollow brush lets the parent's background show behind the text.
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

LRESULT CStaticLink::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCHITTEST:
            // A plain static control lets the mouse through to its parent.
            return HTCLIENT;
        case WM_LBUTTONDOWN:
            OnLeftButtonDown();
            return 0;
        case WM_SETCURSOR:
            // Without the hand cursor, the control's own cursor handling applies.
            if (OnSetCursor()) {
                return TRUE;
            }
            return CallDefault(message, wParam, lParam);
        default:
            return CallDefault(message, wParam, lParam);
    }
}

void CStaticLink::OnFinalDestroy() {
    if (m_selfDelete) {
        delete this;
    }
}

void CStaticLink::OnLeftButtonDown() {
    // The window text is taken once; later clicks open what was stored.
    if (m_target.m_strLink.empty()) {
        m_target.m_strLink = WindowText(Window());
    }
    if (m_target.m_strLink.empty()) {
        return;
    }
    // The opener returns the shell's code; 32 or less means nothing opened, so the colour stays
    // unvisited.
    const intptr_t result = m_open(m_target);
    if (result <= 32) {
        MessageBeep(MB_OK);
        return;
    }
    m_textColor = kVisitedColor;
    // Erasing and repainting makes the parent send WM_CTLCOLORSTATIC again, which now gives the
    // visited colour.
    InvalidateRect(Window(), nullptr, TRUE);
}

bool CStaticLink::OnSetCursor() {
    if (s_linkCursor == nullptr) {
        // s_cursorTried keeps a failed load from being repeated on every mouse move over any link.
        if (s_cursorTried) {
            return false;
        }
        s_cursorTried = true;
        char folder[MAX_PATH] = {};
        const UINT length = GetWindowsDirectoryA(folder, MAX_PATH);
        // A length of MAX_PATH or more means the folder did not fit the buffer, so no load is
        // tried.
        if (length > 0 && length < MAX_PATH) {
            const std::string path = std::string(folder, length) + "\\winhlp32.exe";
            // Loaded as data: only its resources are wanted, none of its code runs.
            unique_hmodule module(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
            if (module) {
                HCURSOR cursor = LoadCursorA(module.get(), MAKEINTRESOURCEA(kHandCursorId));
                if (cursor != nullptr) {
                    // The copy outlives the module, which unique_hmodule frees at the end of this
                    // block.
                    s_linkCursor = CopyCursor(cursor);
                }
            }
        }
        if (s_linkCursor == nullptr) {
            return false;
        }
    }
    SetCursor(s_linkCursor);
    return true;
}
