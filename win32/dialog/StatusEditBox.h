// The main dialog's read-only status box (control 1008). A multi-line edit control in a
// dialog answers Escape by closing its dialog; Escape means nothing to a read-only box, so
// this one never sees the key and the dialog only closes through Exit and its close box.
#pragma once

#include <windows.h>

#include "win32/dialog/SubclassedWindow.h"

class StatusEditBox : public SubclassedWindow {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if ((message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR) &&
            wParam == VK_ESCAPE) {
            return 0;
        }
        return CallDefault(message, wParam, lParam);
    }
};
