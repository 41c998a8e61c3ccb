// The library's settings dialog, built from an in-memory template and run modally with
// the caller's window as owner. The form logic (what each channel type uses, checking the
// values) lives in ConnectionForm; this file moves values between it and the controls.
#include <windows.h>

#include <string>
#include <vector>

#include "vekcom/ConnectionForm.h"
#include "vekcom/Platform.h"

namespace vekcom {

namespace {

constexpr WORD kButton = 0x0080;
constexpr WORD kEdit = 0x0081;
constexpr WORD kStatic = 0x0082;
constexpr WORD kComboBox = 0x0085;

constexpr int kIdType = 200;
constexpr int kIdEmulator = 201;
constexpr int kIdComPort = 202;
constexpr int kIdBaudRate = 203;
constexpr int kIdStation = 204;
constexpr int kIdAutoStation = 205;
constexpr int kIdIpAddress = 206;
constexpr int kIdIpPort = 207;
constexpr int kIdModemName = 208;
constexpr int kIdPhoneNumber = 209;
constexpr int kIdWaiting = 210;
constexpr int kIdDontClose = 211;
constexpr int kIdFdlStation = 212;

struct FieldControl {
    FormField field;
    int id;
};
const FieldControl kFieldControls[] = {
    {FormField::kComPort, kIdComPort},       {FormField::kBaudRate, kIdBaudRate},
    {FormField::kStation, kIdStation},       {FormField::kAutoStation, kIdAutoStation},
    {FormField::kIpAddress, kIdIpAddress},   {FormField::kIpPort, kIdIpPort},
    {FormField::kModemName, kIdModemName},   {FormField::kPhoneNumber, kIdPhoneNumber},
    {FormField::kWaiting, kIdWaiting},       {FormField::kDontClose, kIdDontClose},
    {FormField::kFdlStation, kIdFdlStation},
};

// A DLGTEMPLATE with its items, laid out in memory as the dialog manager reads it.
class DialogTemplate {
public:
    DialogTemplate(const char* title, short cx, short cy) {
        Dword(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
        Dword(0);
        m_words.push_back(0);  // item count, filled in by Add
        m_words.insert(m_words.end(), {0, 0, static_cast<WORD>(cx), static_cast<WORD>(cy)});
        m_words.push_back(0);  // no menu
        m_words.push_back(0);  // standard dialog class
        Text(title);
        m_words.push_back(8);
        Text("MS Shell Dlg");
    }
    void Add(WORD atom, DWORD style, short x, short y, short cx, short cy, int id,
             const char* text) {
        if (m_words.size() % 2 != 0) {
            m_words.push_back(0);  // items start on a DWORD boundary
        }
        Dword(WS_CHILD | WS_VISIBLE | style);
        Dword(0);
        m_words.insert(m_words.end(),
                       {static_cast<WORD>(x), static_cast<WORD>(y), static_cast<WORD>(cx),
                        static_cast<WORD>(cy), static_cast<WORD>(id), 0xFFFF, atom});
        Text(text);
        m_words.push_back(0);  // no creation data
        ++m_words[4];
    }
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.data()); }

private:
    void Dword(DWORD v) {
        m_words.push_back(LOWORD(v));
        m_words.push_back(HIWORD(v));
    }
    void Text(const char* s) {
        for (; *s != '\0'; ++s) {
            m_words.push_back(static_cast<unsigned char>(*s));
        }
        m_words.push_back(0);
    }
    std::vector<WORD> m_words;
};

DialogTemplate BuildTemplate() {
    DialogTemplate t("Connection settings", 250, 200);
    const DWORD label = SS_LEFT;
    const DWORD edit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
    const DWORD check = BS_AUTOCHECKBOX | WS_TABSTOP;
    t.Add(kStatic, label, 8, 10, 64, 8, -1, "Channel &type:");
    t.Add(kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 78, 8, 120, 120, kIdType, "");
    t.Add(kButton, check, 78, 26, 164, 10, kIdEmulator, "&Built-in emulated controller");
    t.Add(kStatic, label, 8, 46, 64, 8, -1, "&COM port:");
    t.Add(kEdit, edit | ES_NUMBER, 78, 44, 40, 12, kIdComPort, "");
    t.Add(kStatic, label, 128, 46, 44, 8, -1, "Baud &rate:");
    t.Add(kEdit, edit | ES_NUMBER, 176, 44, 66, 12, kIdBaudRate, "");
    t.Add(kStatic, label, 8, 64, 64, 8, -1, "&Station:");
    t.Add(kEdit, edit | ES_NUMBER, 78, 62, 40, 12, kIdStation, "");
    t.Add(kButton, check, 128, 63, 100, 10, kIdAutoStation, "&Auto station");
    t.Add(kStatic, label, 8, 82, 64, 8, -1, "&IP address:");
    t.Add(kEdit, edit, 78, 80, 84, 12, kIdIpAddress, "");
    t.Add(kStatic, label, 170, 82, 20, 8, -1, "P&ort:");
    t.Add(kEdit, edit | ES_NUMBER, 192, 80, 50, 12, kIdIpPort, "");
    t.Add(kStatic, label, 8, 100, 64, 8, -1, "&Modem name:");
    t.Add(kEdit, edit, 78, 98, 164, 12, kIdModemName, "");
    t.Add(kStatic, label, 8, 118, 64, 8, -1, "&Phone number:");
    t.Add(kEdit, edit, 78, 116, 164, 12, kIdPhoneNumber, "");
    t.Add(kButton, check, 78, 134, 84, 10, kIdWaiting, "&Waiting for a call");
    t.Add(kButton, check, 170, 134, 72, 10, kIdDontClose, "&Don't close");
    t.Add(kStatic, label, 8, 154, 64, 8, -1, "&Fieldbus station:");
    t.Add(kEdit, edit | ES_NUMBER, 78, 152, 40, 12, kIdFdlStation, "");
    t.Add(kButton, BS_DEFPUSHBUTTON | WS_TABSTOP, 136, 178, 50, 14, IDOK, "OK");
    t.Add(kButton, BS_PUSHBUTTON | WS_TABSTOP, 192, 178, 50, 14, IDCANCEL, "Cancel");
    return t;
}

class ConnectionDialog {
public:
    explicit ConnectionDialog(ChannelSetup& setup) : m_setup(setup), m_form(FormFromSetup(setup)) {}
    static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

private:
    INT_PTR OnMessage(UINT message, WPARAM wParam);
    void OnInit();
    void OnOk();
    void ShowForm();
    void ReadForm();
    void UpdateEnabling();
    std::string ItemText(int id) const {
        char buffer[256] = {};
        GetDlgItemTextA(m_dialog, id, buffer, sizeof buffer);
        return buffer;
    }
    bool Checked(int id) const { return IsDlgButtonChecked(m_dialog, id) == BST_CHECKED; }

    HWND m_dialog = nullptr;
    ChannelSetup& m_setup;
    ConnectionForm m_form;
};

INT_PTR CALLBACK ConnectionDialog::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        reinterpret_cast<ConnectionDialog*>(lParam)->m_dialog = dialog;
    }
    auto* self = reinterpret_cast<ConnectionDialog*>(GetWindowLongPtrA(dialog, DWLP_USER));
    if (self == nullptr) {
        return FALSE;
    }
    try {
        return self->OnMessage(message, wParam);
    } catch (...) {
        EndDialog(dialog, 0);
        return TRUE;
    }
}

INT_PTR ConnectionDialog::OnMessage(UINT message, WPARAM wParam) {
    switch (message) {
        case WM_INITDIALOG:
            OnInit();
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                    OnOk();
                    return TRUE;
                case IDCANCEL:
                    EndDialog(m_dialog, 0);
                    return TRUE;
                case kIdType:
                case kIdAutoStation:
                case kIdWaiting:
                    UpdateEnabling();
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

void ConnectionDialog::OnInit() {
    for (int type = 0; type < kChannelTypeCount; ++type) {
        SendDlgItemMessageA(m_dialog, kIdType, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(ChannelTypeName(type)));
    }
    for (const int id : {kIdModemName, kIdPhoneNumber}) {
        SendDlgItemMessageA(m_dialog, id, EM_LIMITTEXT,
                            id == kIdModemName ? ChannelSetup::kModemNameSize - 1
                                               : ChannelSetup::kPhoneNumberSize - 1,
                            0);
    }
    ShowForm();
    UpdateEnabling();
}

void ConnectionDialog::ShowForm() {
    SendDlgItemMessageA(m_dialog, kIdType, CB_SETCURSEL, static_cast<WPARAM>(m_form.channelType),
                        0);
    CheckDlgButton(m_dialog, kIdEmulator, m_form.emulator ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemTextA(m_dialog, kIdComPort, m_form.comPort.c_str());
    SetDlgItemTextA(m_dialog, kIdBaudRate, m_form.baudRate.c_str());
    SetDlgItemTextA(m_dialog, kIdStation, m_form.station.c_str());
    CheckDlgButton(m_dialog, kIdAutoStation, m_form.autoStation ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemTextA(m_dialog, kIdIpAddress, m_form.ipAddress.c_str());
    SetDlgItemTextA(m_dialog, kIdIpPort, m_form.ipPort.c_str());
    SetDlgItemTextA(m_dialog, kIdModemName, m_form.modemName.c_str());
    SetDlgItemTextA(m_dialog, kIdPhoneNumber, m_form.phoneNumber.c_str());
    CheckDlgButton(m_dialog, kIdWaiting, m_form.waiting ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(m_dialog, kIdDontClose, m_form.dontClose ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemTextA(m_dialog, kIdFdlStation, m_form.fdlStation.c_str());
}

void ConnectionDialog::ReadForm() {
    m_form.channelType =
        static_cast<int>(SendDlgItemMessageA(m_dialog, kIdType, CB_GETCURSEL, 0, 0));
    m_form.emulator = Checked(kIdEmulator);
    m_form.comPort = ItemText(kIdComPort);
    m_form.baudRate = ItemText(kIdBaudRate);
    m_form.station = ItemText(kIdStation);
    m_form.autoStation = Checked(kIdAutoStation);
    m_form.ipAddress = ItemText(kIdIpAddress);
    m_form.ipPort = ItemText(kIdIpPort);
    m_form.modemName = ItemText(kIdModemName);
    m_form.phoneNumber = ItemText(kIdPhoneNumber);
    m_form.waiting = Checked(kIdWaiting);
    m_form.dontClose = Checked(kIdDontClose);
    m_form.fdlStation = ItemText(kIdFdlStation);
}

void ConnectionDialog::UpdateEnabling() {
    ReadForm();
    for (const FieldControl& fc : kFieldControls) {
        EnableWindow(GetDlgItem(m_dialog, fc.id), FieldEnabled(m_form, fc.field) ? TRUE : FALSE);
    }
}

void ConnectionDialog::OnOk() {
    ReadForm();
    std::string error;
    FormField bad = FormField::kComPort;
    if (!ApplyForm(m_form, m_setup, error, bad)) {
        MessageBoxA(m_dialog, error.c_str(), "Connection settings", MB_OK | MB_ICONWARNING);
        for (const FieldControl& fc : kFieldControls) {
            if (fc.field == bad) {
                SetFocus(GetDlgItem(m_dialog, m_form.channelType < 0 ? kIdType : fc.id));
            }
        }
        return;
    }
    EndDialog(m_dialog, 1);
}

}  // namespace

int RunConnectionDialog(WindowHandle owner, ChannelSetup& setup) {
    const DialogTemplate t = BuildTemplate();
    ConnectionDialog dialog(setup);
    const INT_PTR r =
        DialogBoxIndirectParamA(GetModuleHandleA(nullptr), t.Get(), static_cast<HWND>(owner),
                                &ConnectionDialog::Proc, reinterpret_cast<LPARAM>(&dialog));
    return r == 1 ? 1 : 0;
}

}  // namespace vekcom
