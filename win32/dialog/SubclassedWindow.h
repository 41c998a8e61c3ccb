// A control of a dialog whose window procedure we take over (subclassing): messages reach
// the virtual hook first, which passes what it does not handle to the control's own
// procedure. The link between window and object is a window property, released when the
// window is destroyed or the object detached.
#pragma once

#include <windows.h>

class SubclassedWindow {
public:
    SubclassedWindow() = default;
    virtual ~SubclassedWindow();
    SubclassedWindow(const SubclassedWindow&) = delete;
    SubclassedWindow& operator=(const SubclassedWindow&) = delete;

    // Takes over `window`; false when it is no window or is already taken over.
    bool Attach(HWND window);
    // Takes over control `id` of `dialog`.
    bool AttachItem(HWND dialog, int id) { return Attach(GetDlgItem(dialog, id)); }
    // Gives the window its own procedure back.
    void Detach();

    HWND Window() const { return m_window; }

protected:
    // Every message of the window. The default passes it on to the control's procedure.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
        return CallDefault(message, wParam, lParam);
    }
    LRESULT CallDefault(UINT message, WPARAM wParam, LPARAM lParam);
    // After the window has gone (WM_NCDESTROY); the object may delete itself here.
    virtual void OnFinalDestroy() {}

private:
    static LRESULT CALLBACK StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_window = nullptr;
    WNDPROC m_previous = nullptr;
};
