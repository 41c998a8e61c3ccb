/*
 * Fills the About box from the running executable's version resource and turns the support text
 * into a link. OnInit reads FileVersion and Author into the fields and shows them. OK or Cancel
 * ends the box with that id. The parent's colour request for the link is passed to the link.
 */
#include "win32/dialog/AboutDialog.h"

#include "resources/resource_ids.h"
#include "win32/app/VersionInfo.h"

INT_PTR AboutDialog::DoModal(HINSTANCE instance, HWND owner) {
    return CDialog::DoModal(instance, IDD_ABOUTBOX, owner);
}

bool AboutDialog::OnInit() {
    {
        // The running executable's own version resource; none gives empty fields.
        VersionInfo version(GetModuleHandleA(nullptr));
        m_strVersion = version.GetString("FileVersion").value_or(std::string());
        m_strAuthor = version.GetString("Author").value_or(std::string());
    }
    // The control exists only from WM_INITDIALOG on, so the link takes it over here rather than in
    // the constructor.
    m_linkSupport.AttachItem(Handle(), IDC_SUPPORT_LINK);
    SetItemText(IDC_AUTHOR_TEXT, m_strAuthor);
    SetItemText(IDC_VERSION_TEXT, m_strVersion);
    return true;
}

bool AboutDialog::OnCommand(int id, bool /*fromControl*/) {
    if (id == IDOK || id == IDCANCEL) {
        End(id);
        return true;
    }
    return false;
}

bool AboutDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    // The link colours itself: its colour request is handed to it.
    if (message == WM_CTLCOLORSTATIC && m_linkSupport.Window() != nullptr &&
        reinterpret_cast<HWND>(lParam) == m_linkSupport.Window()) {
        HBRUSH brush = m_linkSupport.OnCtlColor(reinterpret_cast<HDC>(wParam));
        // A null brush means the control is not of a text style; returning false leaves the
        // dialog's default colouring.
        if (brush != nullptr) {
            result = reinterpret_cast<INT_PTR>(brush);
            return true;
        }
    }
    return false;
}
