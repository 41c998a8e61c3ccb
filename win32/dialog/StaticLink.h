// A static text control that behaves like a hyperlink: underlined, blue until it has been
// opened and purple afterwards, a hand cursor over it, and a click opens its target through
// the shell.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win32/UniqueHandle.h"
#include "win32/dialog/SubclassedWindow.h"

// What a link opens: a web address, a file or anything else the shell can open.
class LinkTarget {
public:
    LinkTarget() = default;
    explicit LinkTarget(std::string text) : m_strLink(std::move(text)) {}
    virtual ~LinkTarget() = default;

    // The shell's result (above 32 means success), or 0 when the link text is empty.
    intptr_t Open() const;

    std::string m_strLink;
};

class CStaticLink : public SubclassedWindow {
public:
    static constexpr COLORREF kUnvisitedColor = 0xFF0000;  // blue
    static constexpr COLORREF kVisitedColor = 0x800080;    // purple

    // Opens a target; the shell by default. Tests put a recorder in its place.
    using Opener = std::function<intptr_t(const LinkTarget&)>;

    // `target` null or empty: the control's window text is opened. With `selfDelete` the
    // object deletes itself once its window is gone (it must then live on the heap).
    explicit CStaticLink(const char* target = nullptr, bool selfDelete = false);

    // The parent's WM_CTLCOLORSTATIC for this control, forwarded to it: text controls
    // (SS_LEFT, SS_CENTER, SS_RIGHT) draw in the link colour with the underlined font on a
    // transparent background and get the hollow brush; any other control gets null, so the
    // parent's default colouring applies.
    HBRUSH OnCtlColor(HDC dc);

    COLORREF TextColor() const { return m_textColor; }
    HFONT LinkFont() const { return m_linkFont.get(); }
    const LinkTarget& Target() const { return m_target; }
    void SetOpener(Opener opener) { m_open = std::move(opener); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnFinalDestroy() override;

private:
    void OnLeftButtonDown();
    bool OnSetCursor();

    LinkTarget m_target;
    COLORREF m_textColor = kUnvisitedColor;
    unique_hfont m_linkFont;
    BOOL m_selfDelete = FALSE;
    Opener m_open;

    // The hand cursor, shared by every link of the process: loaded at the first request
    // and never released; a failed load is not tried again.
    static HCURSOR s_linkCursor;
    static bool s_cursorTried;
};
