// The library's settings dialog, built from an in-memory template and run modally on the
// shared dialog base with the caller's window as owner. The form logic (what each channel type
// uses, checking the values) lives in ConnectionForm; this file moves values between it and the
// controls.
#include <windows.h>

#include <string>

#include "vekcom/ConnectionForm.h"
#include "vekcom/Platform.h"
#include "vekcom/win32/TemplateBuilder.h"
#include "vekcommon/win32/Dialog.h"

namespace vekcom {

namespace {

// Predefined window class ordinals used in a dialog template for button, edit, static and combo
// box controls.
constexpr WORD kButton = 0x0080;
constexpr WORD kEdit = 0x0081;
constexpr WORD kStatic = 0x0082;
constexpr WORD kComboBox = 0x0085;

// Control ids start at 200, clear of IDOK and IDCANCEL. The labels use -1 because nothing
// addresses them.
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

// Pairs a form field with its control. Enabling and the focus after a failed check both go through
// this table. kIdType and kIdEmulator are not in it, so they are never disabled.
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

// The form's texts and check boxes, each with its control.
struct TextControl {
    int id;
    // A pointer to a member lets ShowForm and ReadForm move every text with one loop instead of a
    // line per control.
    std::string ConnectionForm::*text;
};
const TextControl kTextControls[] = {
    {kIdComPort, &ConnectionForm::comPort},         {kIdBaudRate, &ConnectionForm::baudRate},
    {kIdStation, &ConnectionForm::station},         {kIdIpAddress, &ConnectionForm::ipAddress},
    {kIdIpPort, &ConnectionForm::ipPort},           {kIdModemName, &ConnectionForm::modemName},
    {kIdPhoneNumber, &ConnectionForm::phoneNumber}, {kIdFdlStation, &ConnectionForm::fdlStation},
};
struct CheckControl {
    int id;
    bool ConnectionForm::*checked;
};
const CheckControl kCheckControls[] = {
    {kIdEmulator, &ConnectionForm::emulator},
    {kIdAutoStation, &ConnectionForm::autoStation},
    {kIdWaiting, &ConnectionForm::waiting},
    {kIdDontClose, &ConnectionForm::dontClose},
};

// Coordinates are in dialog units for a 250 by 200 dialog. Each & in a label gives the next
// control a keyboard mnemonic.
TemplateBuilder BuildTemplate() {
    TemplateBuilder t("Connection settings",
                      DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 250, 200,
                      nullptr, "MS Shell Dlg");
    const DWORD label = SS_LEFT;
    const DWORD edit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
    const DWORD check = BS_AUTOCHECKBOX | WS_TABSTOP;
    t.Add(kStatic, label, 8, 10, 64, 8, -1, "Channel &type:");
    // For a drop-down list the height of 120 is the height of the opened list, not of the closed
    // box.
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

// m_form holds the setup as texts and check states. Only OnOk passes m_setup to ApplyForm, so
// Cancel never reaches the caller's setup.
class ConnectionDialog : public CDialog {
public:
    explicit ConnectionDialog(ChannelSetup& setup) : m_setup(setup), m_form(FormFromSetup(setup)) {}

protected:
    bool OnInit() override;
    bool OnCommand(int id, bool fromControl) override;

private:
    void OnOk();
    void ShowForm();
    void ReadForm();
    void UpdateEnabling();

    ChannelSetup& m_setup;
    ConnectionForm m_form;
};

// Only the type box and the two check boxes change which fields apply. Other ids return false for
// the default handling.
bool ConnectionDialog::OnCommand(int id, bool /*fromControl*/) {
    switch (id) {
        case IDOK:
            OnOk();
            return true;
        case IDCANCEL:
            End(0);
            return true;
        case kIdType:
        case kIdAutoStation:
        case kIdWaiting:
            UpdateEnabling();
            return true;
        default:
            return false;
    }
}

bool ConnectionDialog::OnInit() {
    // The types are added in numeric order, so a list index is the channel type itself.
    for (int type = 0; type < kChannelTypeCount; ++type) {
        SendItemMessage(kIdType, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ChannelTypeName(type)));
    }
    for (const int id : {kIdModemName, kIdPhoneNumber}) {
        // Keeps the text one short of each setup buffer so there is room for the terminating NUL.
        SendItemMessage(id, EM_LIMITTEXT,
                        id == kIdModemName ? ChannelSetup::kModemNameSize - 1
                                           : ChannelSetup::kPhoneNumberSize - 1,
                        0);
    }
    ShowForm();
    UpdateEnabling();
    return true;
}

void ConnectionDialog::ShowForm() {
    // A type outside the list, such as -1, leaves the box with no selection.
    SendItemMessage(kIdType, CB_SETCURSEL, static_cast<WPARAM>(m_form.channelType), 0);
    for (const TextControl& tc : kTextControls) {
        SetItemText(tc.id, m_form.*tc.text);
    }
    for (const CheckControl& cc : kCheckControls) {
        CheckItem(cc.id, m_form.*cc.checked);
    }
}

void ConnectionDialog::ReadForm() {
    // CB_GETCURSEL gives -1 when nothing is selected; OnOk relies on that value.
    m_form.channelType = static_cast<int>(SendItemMessage(kIdType, CB_GETCURSEL, 0, 0));
    for (const TextControl& tc : kTextControls) {
        m_form.*tc.text = GetItemText(tc.id);
    }
    for (const CheckControl& cc : kCheckControls) {
        m_form.*cc.checked = IsItemChecked(cc.id);
    }
}

void ConnectionDialog::UpdateEnabling() {
    // FieldEnabled looks at the current type and check boxes, so the controls are read back before
    // any field is enabled.
    ReadForm();
    for (const FieldControl& fc : kFieldControls) {
        EnableItem(fc.id, FieldEnabled(m_form, fc.field));
    }
}

void ConnectionDialog::OnOk() {
    ReadForm();
    std::string error;
    FormField bad = FormField::kComPort;
    // bad starts at kComPort in case ApplyForm fails without naming a field.
    if (!ApplyForm(m_form, m_setup, error, bad)) {
        MessageBoxA(Handle(), error.c_str(), "Connection settings", MB_OK | MB_ICONWARNING);
        for (const FieldControl& fc : kFieldControls) {
            if (fc.field == bad) {
                // With no channel type selected, the focus goes to the type box instead of the
                // field ApplyForm named.
                SetFocus(Item(m_form.channelType < 0 ? kIdType : fc.id));
            }
        }
        return;
    }
    // The dialog closes only after ApplyForm accepted every value; otherwise it stays open for a
    // correction.
    End(1);
}

}  // namespace

int RunConnectionDialog(WindowHandle owner, ChannelSetup& setup) {
    const TemplateBuilder t = BuildTemplate();
    ConnectionDialog dialog(setup);
    const INT_PTR r = dialog.DoModal(GetModuleHandleA(nullptr), t.Get(), static_cast<HWND>(owner));
    // Cancel and a failed DoModal both give 0, so callers see only 1 or 0.
    return r == 1 ? 1 : 0;
}

}  // namespace vekcom
