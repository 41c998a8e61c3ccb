// The Win32 view of the main dialog: template 102 with its controls, forwarding every event
// to DownloadDialog and doing what it asks of the window.
#include "win32/MainDialog.h"

#include "app/FirmwareDownloadApp.h"
#include "firmware/FileAccess.h"
#include "resources/resource_ids.h"
#include "ui/DialogView.h"
#include "ui/DownloadDialog.h"
#include "platform/win32/UniqueHandle.h"
#include "win32/dialog/AboutDialog.h"
#include "vekcommon/win32/Dialog.h"
#include "win32/dialog/FileListBox.h"
#include "win32/dialog/FileSelection.h"
#include "win32/dialog/HelpViewer.h"
#include "win32/dialog/MinimizedIcon.h"
#include "win32/dialog/StatusEditBox.h"

namespace {

// Point sizes of the title line and the file list.
constexpr int kTitlePoints = 14;
constexpr int kListPoints = 9;
// A fixed-pitch face, so file names in the list line up in columns.
const char kListFace[] = "Courier New";

// A font of `points` in the face `face`, sized for the screen.
HFONT CreatePointFont(int points, const char* face) {
    // The screen's vertical dots per inch turn points into pixels; 96 is used when no screen DC is
    // available.
    HDC screen = GetDC(nullptr);
    const int pixelsPerInch = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) {
        ReleaseDC(nullptr, screen);
    }
    LOGFONTA description{};
    // A negative height asks for the character height rather than the cell height; MulDiv rounds,
    // so 14 points at 96 dpi is 18.67, giving -19, and 9 points gives -12.
    description.lfHeight = -MulDiv(points, pixelsPerInch, 72);
    description.lfCharSet = DEFAULT_CHARSET;
    // Copies at most LF_FACESIZE - 1 characters and always ends with a NUL.
    lstrcpynA(description.lfFaceName, face, LF_FACESIZE);
    return CreateFontIndirectA(&description);
}

// Combines one button set and one icon by OR; MB_OK is zero, so Ok adds no bits.
UINT MessageBoxFlags(MessageButtons buttons, MessageIcon icon) {
    UINT flags = 0;
    switch (buttons) {
        case MessageButtons::Ok:
            flags |= MB_OK;
            break;
        case MessageButtons::OkCancel:
            flags |= MB_OKCANCEL;
            break;
        case MessageButtons::YesNo:
            flags |= MB_YESNO;
            break;
    }
    switch (icon) {
        case MessageIcon::None:
            break;
        case MessageIcon::Error:
            flags |= MB_ICONERROR;
            break;
        case MessageIcon::Exclamation:
            flags |= MB_ICONEXCLAMATION;
            break;
        case MessageIcon::Question:
            flags |= MB_ICONQUESTION;
            break;
        case MessageIcon::Information:
            flags |= MB_ICONINFORMATION;
            break;
    }
    return flags;
}

MessageAnswer AnswerOf(int pressed, MessageButtons buttons) {
    switch (pressed) {
        case IDOK:
            return MessageAnswer::Ok;
        case IDYES:
            return MessageAnswer::Yes;
        case IDNO:
            return MessageAnswer::No;
        default:
            // Cancel, or the box could not be shown: the answer that changes nothing.
            return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
    }
}

// LB_ERR (-1) and LB_ERRSPACE (-2) both become -1, so callers test a single failure value; indexes
// from 0 up pass through.
int ListResult(LRESULT result) {
    return result == LB_ERR || result == LB_ERRSPACE ? -1 : static_cast<int>(result);
}

// Serves as both the Win32 dialog and the DialogView that DownloadDialog drives: window events go
// to DownloadDialog through OnInit, OnCommand and OnMessage, and its requests come back through
// the DialogView overrides.
class MainDialogWindow : public CDialog, public DialogView {
public:
    MainDialogWindow(HINSTANCE instance, FirmwareDownloadApp& app, DownloadDialog& dialog)
        : m_instance(instance), m_dialog(dialog), m_lstFiles(app) {
        // Loads the one icon resource twice, at the system's large and small icon sizes, so each
        // WM_SETICON slot gets an image of its own size.
        const int big = GetSystemMetrics(SM_CXICON);
        const int small = GetSystemMetrics(SM_CXSMICON);
        m_bigIcon.reset(static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_MAINICON),
                                                      IMAGE_ICON, big, big, LR_DEFAULTCOLOR)));
        m_smallIcon.reset(static_cast<HICON>(LoadImageA(
            instance, MAKEINTRESOURCEA(IDI_MAINICON), IMAGE_ICON, small, small, LR_DEFAULTCOLOR)));
    }

    int Run() {
        return static_cast<int>(
            DoModalOwnLoop(m_instance, DialogTemplate(m_instance, IDD_DOWNLOAD), nullptr));
    }

    // DialogView
    int ListInsert(int index, const std::string& text) override {
        // LB_INSERTSTRING does not sort: the text lands at index, and -1 appends it at the end.
        return ListResult(SendItemMessage(IDC_FILE_LIST, LB_INSERTSTRING,
                                          static_cast<WPARAM>(index),
                                          reinterpret_cast<LPARAM>(text.c_str())));
    }
    int ListAddSorted(const std::string& text) override {
        // Where LB_ADDSTRING puts the text depends on the list's sort style; the returned index
        // tells where it went.
        return ListResult(SendItemMessage(IDC_FILE_LIST, LB_ADDSTRING, 0,
                                          reinterpret_cast<LPARAM>(text.c_str())));
    }
    void ListDelete(int index) override {
        SendItemMessage(IDC_FILE_LIST, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
    }
    void ListClear() override { SendItemMessage(IDC_FILE_LIST, LB_RESETCONTENT, 0, 0); }
    int ListCount() override {
        // An error counts as an empty list, so loops over the count never get a negative bound.
        const int count = ListResult(SendItemMessage(IDC_FILE_LIST, LB_GETCOUNT, 0, 0));
        return count < 0 ? 0 : count;
    }
    int ListSelection() override {
        // Gives -1 both when nothing is selected and on failure.
        return ListResult(SendItemMessage(IDC_FILE_LIST, LB_GETCURSEL, 0, 0));
    }

    void EnableControl(int id, bool enabled) override {
        // A control that loses its enabled state while it has the focus would leave the
        // keyboard nowhere: the focus moves on to the next control first.
        if (!enabled && GetFocus() == Item(id)) {
            SendMessageA(Handle(), WM_NEXTDLGCTL, 0, FALSE);
        }
        EnableItem(id, enabled);
    }
    void FocusControl(int id) override {
        // Disabled or missing controls are skipped; WM_NEXTDLGCTL with TRUE takes item as a handle
        // and keeps the dialog's default-button state in step.
        HWND item = Item(id);
        if (item != nullptr && IsWindowEnabled(item)) {
            SendMessageA(Handle(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item), TRUE);
        }
    }
    void SetMenuCheck(int id, bool checked) override {
        // Ids without a menu item (the boot option) change nothing.
        CheckMenuItem(GetMenu(Handle()), static_cast<UINT>(id),
                      MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
    }
    void SetStatusText(const std::string& text) override { SetItemText(IDC_STATUS, text); }
    std::string GetStatusText() override { return GetItemText(IDC_STATUS); }

    MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                              MessageButtons buttons, MessageIcon icon) override {
        const int pressed =
            MessageBoxA(Handle(), text.c_str(), caption.c_str(), MessageBoxFlags(buttons, icon));
        return AnswerOf(pressed, buttons);
    }
    std::string SelectFile(const std::string& initialName) override {
        return SelectBlockFile(Handle(), initialName);
    }

    // Posted, not sent: the command runs after the current handler returns, with no control
    // handle, so OnCommandMessage passes it on to the command hook.
    void PostCommand(int id) override { PostMessageA(Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0); }
    void EndDialog(int result) override { End(result); }
    // Drains waiting messages so the window repaints and takes input during a long operation;
    // dialog keys such as Tab go through IsDialogMessageA first.
    void PumpMessages() override {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Left for the loop that owns the thread; draining stops here.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            if (Handle() != nullptr && IsDialogMessageA(Handle(), &msg)) {
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    void ShowMinimized() override { ShowWindow(Handle(), SW_SHOWMINIMIZED); }
    void ApplyIcon() override {
        // The window does not take ownership of either icon; the members keep both alive while the
        // window uses them.
        SendMessageA(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_bigIcon.get()));
        SendMessageA(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon.get()));
    }
    void ApplyFonts() override {
        // The title keeps the face of its current font at a larger size.
        char face[LF_FACESIZE] = "MS Sans Serif";
        // WM_GETFONT gives null while the control uses the system font; the face then stays MS
        // Sans Serif.
        HFONT current = reinterpret_cast<HFONT>(SendItemMessage(IDC_TITLE, WM_GETFONT, 0, 0));
        LOGFONTA description{};
        if (current != nullptr &&
            GetObjectA(current, sizeof(description), &description) == sizeof(description)) {
            lstrcpynA(face, description.lfFaceName, LF_FACESIZE);
        }
        // The members hold the fonts because WM_SETFONT does not hand over ownership; they must
        // stay alive while the controls draw with them.
        m_titleFont.reset(CreatePointFont(kTitlePoints, face));
        m_listFont.reset(CreatePointFont(kListPoints, kListFace));
        // A font that could not be created leaves the control's current font in place.
        if (m_titleFont) {
            SendItemMessage(IDC_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(m_titleFont.get()),
                            TRUE);
        }
        if (m_listFont) {
            SendItemMessage(IDC_FILE_LIST, WM_SETFONT, reinterpret_cast<WPARAM>(m_listFont.get()),
                            TRUE);
        }
    }
    void ShowHelp(HelpRequest request, unsigned long data) override {
        m_help.Show(Handle(), request, data);
    }
    void ShowAboutBox() override {
        AboutDialog about;
        about.DoModal(m_instance, Handle());
    }
    WindowHandle Window() override { return Handle(); }

protected:
    bool OnInit() override {
        // The controls are attached before the view, so DownloadDialog's first calls in
        // OnInitDialog already find them set up.
        m_lstFiles.AttachItem(Handle(), IDC_FILE_LIST);
        m_status.AttachItem(Handle(), IDC_STATUS);
        m_dialog.AttachView(*this);
        m_dialog.OnInitDialog();
        return true;
    }

    bool OnCommand(int id, bool fromControl) override {
        // Ending the dialog is Exit's or the close box's; the keyboard's OK and Cancel are
        // not commands of this dialog.
        if (id == IDOK || id == IDCANCEL) {
            return true;
        }
        // Menu items and button clicks reach DownloadDialog by id; returning true marks every
        // command handled.
        m_dialog.OnCommand(id, fromControl);
        return true;
    }

    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override {
        switch (message) {
            case WM_COMMAND:
                return OnCommandMessage(wParam, lParam);
            case WM_CLOSE:
                // The close box only informs DownloadDialog; the default handling that would end
                // the dialog does not run.
                m_dialog.OnClose();
                result = 0;
                return true;
            case WM_PAINT:
                // While minimized the dialog draws its own icon; otherwise painting gets the
                // default handling.
                if (IsIconic(Handle())) {
                    PaintMinimized();
                    result = TRUE;
                    return true;
                }
                return false;
            case WM_QUERYDRAGICON:
                // The icon shown while the minimized window is dragged.
                result = reinterpret_cast<INT_PTR>(m_bigIcon.get());
                return true;
            case WM_DESTROY:
                m_dialog.OnDestroy();
                // Returns false so the default handling of WM_DESTROY still runs after
                // DownloadDialog has been told.
                return false;
            default:
                return false;
        }
    }

    // Escape goes to the focused control like any other key instead of the dialog's
    // keyboard handling, which would turn it into Cancel.
    bool PreTranslate(MSG& msg) override {
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            return true;
        }
        return false;
    }

private:
    // Controls' notifications: only a button's click and the list's selection change mean
    // something here; menu items (no control) go to the command hook as they are.
    bool OnCommandMessage(WPARAM wParam, LPARAM lParam) {
        // A zero lParam means a menu item or accelerator; false passes it on to the command hook
        // unchanged.
        if (lParam == 0) {
            return false;
        }
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        // Every list notification is consumed, so none of them reaches OnCommand; only
        // LBN_SELCHANGE is forwarded.
        if (id == IDC_FILE_LIST) {
            if (code == LBN_SELCHANGE) {
                m_dialog.OnSelectionChange();
            }
            return true;
        }
        // Other button notifications are consumed; a click returns false and goes on to OnCommand.
        if (code != BN_CLICKED) {
            return true;
        }
        return false;
    }

    void PaintMinimized() {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(Handle(), &paint);
        // Lets the default handling paint the background behind the icon before the icon is drawn.
        SendMessageA(Handle(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        RECT client;
        GetClientRect(Handle(), &client);
        // Places the icon from the client area's size and the system icon size.
        const POINT at =
            MinimizedIconPosition(client.right - client.left, client.bottom - client.top,
                                  GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
        DrawIcon(dc, at.x, at.y, m_bigIcon.get());
        EndPaint(Handle(), &paint);
    }

    HINSTANCE m_instance;
    DownloadDialog& m_dialog;
    // Wraps the file list control once OnInit attaches it; it gets the app at construction.
    FileListBox m_lstFiles;
    StatusEditBox m_status;
    // Kept for the window's life; WM_SETICON, WM_QUERYDRAGICON and the minimized paint use these
    // handles without owning them.
    unique_hicon m_bigIcon;
    unique_hicon m_smallIcon;
    // Created by ApplyFonts and kept while the controls draw with them.
    unique_hfont m_titleFont;
    unique_hfont m_listFont;
    HelpViewer m_help;
};

}  // namespace

int RunMainDialog(HINSTANCE instance, FirmwareDownloadApp& app, Profile& profile,
                  VekLibrary& library, const StringTable& strings) {
    // The dialog is declared before the window, so it is destroyed after it; the window keeps a
    // reference to it until then.
    DownloadDialog dialog(app, profile, library, strings, PlatformFileSystem());
    MainDialogWindow window(instance, app, dialog);
    // Run's own result is dropped: the exit code is whatever DownloadDialog recorded as the last
    // outcome.
    window.Run();
    return dialog.ExitCode();
}
