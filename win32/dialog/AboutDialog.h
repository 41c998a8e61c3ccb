// The About box (template 100): the version and author of the executable's own version
// resource, and the support address as a link.
#pragma once

#include <windows.h>

#include <string>

#include "vekcommon/win32/Dialog.h"
#include "win32/dialog/StaticLink.h"

class AboutDialog : public CDialog {
public:
    AboutDialog() = default;

    // Shows the box modally over `owner`; every showing needs a new AboutDialog, so the link
    // starts unvisited each time.
    INT_PTR DoModal(HINSTANCE instance, HWND owner);

    std::string m_strAuthor;
    std::string m_strVersion;
    CStaticLink m_linkSupport{nullptr, false};

protected:
    bool OnInit() override;
    bool OnCommand(int id, bool fromControl) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
};
