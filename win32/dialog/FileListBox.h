// The main dialog's file list (control 1001): the Insert key asks for Add and the Delete key
// for Del, posted to the dialog as commands without a control so that the dialog's enabling
// rules decide; a Delete while Del is not allowed only beeps.
#pragma once

#include <windows.h>

#include "win32/dialog/SubclassedWindow.h"

class FirmwareDownloadApp;

class FileListBox : public SubclassedWindow {
public:
    explicit FileListBox(const FirmwareDownloadApp& app) : m_app(app) {}

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void PostToOwner(int command) const;

    const FirmwareDownloadApp& m_app;
};
