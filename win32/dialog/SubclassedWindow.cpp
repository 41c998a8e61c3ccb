/*
 * Links a window to its SubclassedWindow object through a window property and routes the window's
 * messages. Attach stores the object and swaps in StaticProc. StaticProc finds the object and
 * calls its WindowProc, and CallDefault forwards to the saved procedure. Detach, or the window's
 * WM_NCDESTROY, restores the procedure and removes the property.
 */
#include "win32/dialog/SubclassedWindow.h"

namespace {

const char kObjectProperty[] = "Kestrel.SubclassedWindow";

}  // namespace

SubclassedWindow::~SubclassedWindow() {
    Detach();
}

bool SubclassedWindow::Attach(HWND window) {
    // A window that already carries the property belongs to another object, and each object takes
    // over at most one window.
    if (window == nullptr || !IsWindow(window) || m_window != nullptr ||
        GetPropA(window, kObjectProperty) != nullptr) {
        return false;
    }
    if (!SetPropA(window, kObjectProperty, this)) {
        return false;
    }
    m_window = window;
    m_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassedWindow::StaticProc)));
    // A null previous procedure counts as failure; the property is removed again and the object
    // stays unattached.
    if (m_previous == nullptr) {
        RemovePropA(window, kObjectProperty);
        m_window = nullptr;
        return false;
    }
    return true;
}

void SubclassedWindow::Detach() {
    if (m_window == nullptr) {
        return;
    }
    // A window already destroyed has nothing to restore; the fields are cleared either way.
    if (IsWindow(m_window)) {
        SetWindowLongPtrA(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previous));
        RemovePropA(m_window, kObjectProperty);
    }
    m_window = nullptr;
    m_previous = nullptr;
}

LRESULT SubclassedWindow::CallDefault(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_previous == nullptr) {
        return DefWindowProcA(m_window, message, wParam, lParam);
    }
    return CallWindowProcA(m_previous, m_window, message, wParam, lParam);
}

LRESULT CALLBACK SubclassedWindow::StaticProc(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    auto* self = static_cast<SubclassedWindow*>(GetPropA(window, kObjectProperty));
    if (self == nullptr) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        // The control's own procedure finishes its destruction; then the object is told.
        const WNDPROC previous = self->m_previous;
        self->Detach();
        const LRESULT result = CallWindowProcA(previous, window, message, wParam, lParam);
        try {
            self->OnFinalDestroy();
        } catch (...) {
            OutputDebugStringA("Kestrel: a control's destroy handler failed\n");
        }
        return result;
    }
    try {
        return self->WindowProc(message, wParam, lParam);
    } catch (...) {
        // Nothing unwinds through the platform's code; the message gets the default.
        OutputDebugStringA("Kestrel: a control's message handler failed\n");
        return self->CallDefault(message, wParam, lParam);
    }
}
