/*
 * Subclasses the file list so that Insert and Delete post Add and Del commands to the dialog, or
 * beep when Del is not allowed. The list box still handles every key itself.
 */
#include "win32/dialog/FileListBox.h"

#include "app/FirmwareDownloadApp.h"
#include "resources/resource_ids.h"

LRESULT FileListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN) {
        if (wParam == VK_INSERT) {
            PostToOwner(IDC_ADD);
        } else if (wParam == VK_DELETE) {
            if (m_app.m_bDelEnabled) {
                PostToOwner(IDC_DEL);
            } else {
                MessageBeep(MB_ICONEXCLAMATION);
            }
        }
    }
    // Every key, these two included, keeps the list box's own handling.
    return CallDefault(message, wParam, lParam);
}

void FileListBox::PostToOwner(int command) const {
    HWND target = GetWindow(Window(), GW_OWNER);
    if (target == nullptr) {
        target = GetParent(Window());
    }
    if (target != nullptr) {
        // An lParam of 0 marks the command as coming from no control.
        PostMessageA(target, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    }
}
