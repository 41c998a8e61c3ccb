/*
 * Drives the main dialog through a DialogView. It loads the file list from the profile or from a
 * command file and keeps m_arrFilePaths index-for-index equal to the list box. It enables commands
 * by rules built on the running flag, command-file mode and the list's state. On Start it runs a
 * DownloadSession with itself as the observer. AttachView must come before OnInitDialog and any
 * command, because most methods dereference m_view without checking it. While a run pumps
 * messages, m_bRunning makes the dialog refuse commands that would disturb it.
 */
#include "ui/DownloadDialog.h"

#include <algorithm>
#include <cstddef>

#include "app/ExitCodes.h"
#include "app/FirmwareDownloadApp.h"
#include "app/PathDisplay.h"
#include "app/Profile.h"
#include "app/RunJournal.h"
#include "app/StringTable.h"
#include "resources/resource_ids.h"
#include "session/CommandFileReader.h"
#include "session/DownloadSession.h"
#include "ui/FileListProfile.h"
#include "ui/StatusText.h"

namespace {

// The length passed to ShortenPath for each list box entry; m_arrFilePaths always keeps the full
// path.
constexpr int kListEntryLength = 55;

// Clears the running flag however the run ends.
class RunningFlag {
public:
    // Sets the flag as soon as it is constructed, so everything inside the guarded scope already
    // counts as running.
    explicit RunningFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~RunningFlag() { m_flag = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    bool& m_flag;
};

}  // namespace

// m_progress pumps messages through PumpMessages, which does nothing while no view is attached.
DownloadDialog::DownloadDialog(FirmwareDownloadApp& app, Profile& profile, VekLibrary& library,
                               const StringTable& strings, FileSystem& fileSystem)
    : m_link(library, app),
      m_app(app),
      m_profile(profile),
      m_strings(strings),
      m_fileSystem(fileSystem),
      m_progress(library, [this] { PumpMessages(); }) {}

// The link gets the window handle here, so this must run before anything that opens the link or
// shows its settings.
void DownloadDialog::AttachView(DialogView& view) {
    m_view = &view;
    m_link.SetWindow(view.Window());
}

// The first UpdateControls applies the empty status and the rules before the list exists. The
// second runs after the list and status are composed. With no GUI, a list that fails to load ends
// the dialog with Cancel. With a GUI, the dialog stays open with whatever was loaded. The posted
// Start arrives only after initialisation returns.
void DownloadDialog::OnInitDialog() {
    UpdateControls();
    m_view->ApplyIcon();
    m_view->SetMenuCheck(ID_OPTION_BOOT, m_app.m_bBoot);
    m_view->SetMenuCheck(ID_OPTION_FWFLASHCARD, m_app.m_bFwFlashcard);
    if (!LoadFileList() && m_app.m_bNoGui) {
        m_view->EndDialog(kDialogCancel);
        return;
    }
    m_view->ApplyFonts();
    ComposeStatus();
    UpdateControls();
    if (m_app.m_bNoGui) {
        m_view->ShowMinimized();
        m_bUnattendedStartPending = true;
        m_view->PostCommand(IDC_START);
    }
}

// About and the help commands are left out, so they stay usable during a run.
bool DownloadDialog::IsRefusedWhileRunning(int id) const {
    switch (id) {
        case IDC_START:
        case IDC_ADD:
        case IDC_DEL:
        case IDC_EDIT:
        case ID_SETTINGS:
        case ID_OPTION_BOOT:
        case ID_OPTION_FWFLASHCARD:
        case ID_APP_EXIT:
            return true;
        default:
            return false;
    }
}

// Add, Delete, Edit and Start have their own rules; any other command is refused only when it is
// refused while running.
bool DownloadDialog::IsCommandEnabled(int id) {
    switch (id) {
        case IDC_ADD:
            return AddRule();
        case IDC_DEL:
        case IDC_EDIT:
            return EditDelRule();
        case IDC_START:
            return StartRule();
        default:
            return !(m_bRunning && IsRefusedWhileRunning(id));
    }
}

// The order of checks matters. The running check comes first. Next, the one posted unattended
// Start bypasses IsCommandEnabled, so it runs even with an empty list. Last, commands that do not
// come from a control are checked against the rules. Commands from controls are not checked again
// here.
void DownloadDialog::OnCommand(int id, bool fromControl) {
    // A download in progress drains the message queue; commands that would change the list,
    // the link or the options, or end the dialog under the run, are refused until it ends.
    if (m_bRunning && IsRefusedWhileRunning(id)) {
        return;
    }
    if (id == IDC_START && !fromControl && m_bUnattendedStartPending) {
        // Cleared before OnStart, so only the first posted Start is exempt; any later one goes
        // through StartRule.
        m_bUnattendedStartPending = false;
        OnStart();
        return;
    }
    if (!fromControl && !IsCommandEnabled(id)) {
        return;
    }
    switch (id) {
        case IDC_ADD:
            OnAdd();
            break;
        case IDC_DEL:
            OnDel();
            break;
        case IDC_EDIT:
            OnEdit();
            break;
        case IDC_START:
            OnStart();
            break;
        case ID_APP_EXIT:
            OnExit();
            break;
        case ID_SETTINGS:
            OnSettings();
            break;
        case ID_APP_ABOUT:
            m_view->ShowAboutBox();
            break;
        case ID_OPTION_BOOT:
            OnBootOption();
            break;
        case ID_OPTION_FWFLASHCARD:
            OnFlashcardOption();
            break;
        case ID_HELP_FINDER:
            m_view->ShowHelp(HelpRequest::Contents, 0);
            break;
        case ID_HELP:
            m_view->ShowHelp(HelpRequest::Context, HELP_CONTEXT_MAIN_DIALOG);
            break;
        default:
            break;
    }
}

void DownloadDialog::OnSelectionChange() {
    // Edit and Delete depend on the selection, so a selection change reapplies the rules.
    ReadControls();
}

void DownloadDialog::OnClose() {
    // A run may be pumping messages; closing now would end the dialog under it.
    if (m_bRunning) {
        return;
    }
    m_view->EndDialog(kDialogCancel);
}

void DownloadDialog::OnDestroy() {
    if (m_view != nullptr) {
        m_view->ShowHelp(HelpRequest::Quit, 0);
    }
}

// UpdateControls writes m_strStatus to the status edit. ReadControls reads the edit back first, so
// text shown there survives the next UpdateControls.
void DownloadDialog::UpdateControls() {
    m_view->SetStatusText(m_strStatus);
    ApplyEnablingRules();
}

void DownloadDialog::ReadControls() {
    m_strStatus = m_view->GetStatusText();
    ApplyEnablingRules();
}

// A command-file list is never saved (see SaveFileList), so it cannot be changed either.
bool DownloadDialog::AddRule() const {
    return !m_bRunning && !m_app.m_bCommandFile;
}

bool DownloadDialog::EditDelRule() {
    return !m_bRunning && !m_app.m_bCommandFile && m_view->ListSelection() >= 0 &&
           m_view->ListCount() > 0;
}

bool DownloadDialog::StartRule() {
    return !m_bRunning && m_view->ListCount() >= 1;
}

void DownloadDialog::FocusForEnter() {
    m_view->FocusControl(StartRule() ? IDC_START : IDC_FILE_LIST);
}

// Delete's state is also copied into the app's m_bDelEnabled.
void DownloadDialog::ApplyEnablingRules() {
    m_view->EnableControl(IDC_ADD, AddRule());
    m_view->EnableControl(IDC_EDIT, EditDelRule());
    const bool del = EditDelRule();
    m_app.m_bDelEnabled = del;
    m_view->EnableControl(IDC_DEL, del);
    m_view->EnableControl(IDC_START, StartRule());
}

// An index equal to the array size appends. With 3 paths, a reported 3 is inserted at the end. A
// reported 5 is deleted from the list box again and gives false. A reported -1 means the list box
// refused the item, so nothing is changed.
bool DownloadDialog::MirrorInsertion(int index, const std::string& path) {
    if (index < 0) {
        return false;
    }
    if (static_cast<std::size_t>(index) > m_arrFilePaths.size()) {
        // The list box placed the item where the array has no place: take it out again.
        m_view->ListDelete(index);
        return false;
    }
    m_arrFilePaths.insert(m_arrFilePaths.begin() + index, path);
    return true;
}

bool DownloadDialog::LoadFileList() {
    // The channel ini and section must both be given or both be absent. With an ini but no
    // section, true != false fails before the list is touched.
    if (m_app.m_strChannelIni.empty() != m_app.m_strChannelSection.empty()) {
        m_nExitCode = exit_code::kChannelOptionsIncomplete;
        return false;
    }
    // The list box and the array are cleared together, so mirroring starts from two equal empty
    // lists.
    m_view->ListClear();
    m_arrFilePaths.clear();
    if (m_app.m_bCommandFile) {
        return LoadCommandFile();
    }
    LoadProfileFileList(m_profile, [this](const std::string& path) {
        // Inserting at the array's size asks the list box to append, which keeps the profile's
        // order.
        const int reported = m_view->ListInsert(static_cast<int>(m_arrFilePaths.size()),
                                                ShortenPath(path, kListEntryLength));
        // The list box takes no more entries when it refuses one.
        return MirrorInsertion(reported, path);
    });
    return true;
}

// Command-file entries are appended in file order; paths accepted before a failing line stay
// listed. An unopenable or refused path only sets the exit code. A read error is also journaled,
// and is shown only when there is a GUI.
bool DownloadDialog::LoadCommandFile() {
    const CommandFileOutcome outcome =
        ReadCommandFile(m_fileSystem, m_app.m_strCommandFile, [this](const std::string& path) {
            const int reported = m_view->ListInsert(-1, ShortenPath(path, kListEntryLength));
            return MirrorInsertion(reported, path);
        });
    switch (outcome) {
        case CommandFileOutcome::kRead:
            return true;
        case CommandFileOutcome::kPathUnopenable:
        case CommandFileOutcome::kPathRefused:
            // A list that silently misses a listed file must not be downloaded as if whole.
            m_nExitCode = CommandFileExitCode(outcome);
            return false;
        case CommandFileOutcome::kUnreadable:
            break;
    }
    // What was read before a read error stays listed.
    m_nExitCode = CommandFileExitCode(outcome);
    const std::string text =
        FormatText(m_strings.Text(IDS_COMMAND_FILE_NOT_FOUND), m_app.m_strCommandFile);
    m_app.Journal().Message(text);
    if (!m_app.m_bNoGui) {
        ShowMessage(text, "", MessageButtons::Ok, MessageIcon::Error);
    }
    return false;
}

void DownloadDialog::SaveFileList() {
    // A command-file list is never written back to the profile.
    if (m_app.m_bCommandFile) {
        return;
    }
    SaveProfileFileList(m_profile, m_arrFilePaths);
}

void DownloadDialog::ComposeStatus() {
    // The status combines the link's description with the app's options, so it must be composed
    // again after either changes.
    m_strStatus = StatusText(m_link.Describe(), m_app);
}

int DownloadDialog::SelectedIndex() {
    const int selected = m_view->ListSelection();
    // A selection beyond the array gives -1, so callers can index m_arrFilePaths with any result
    // that is not negative.
    if (selected < 0 || static_cast<std::size_t>(selected) >= m_arrFilePaths.size()) {
        return -1;
    }
    return selected;
}

bool DownloadDialog::IsDuplicate(const std::string& path) const {
    for (const std::string& listed : m_arrFilePaths) {
        // Full paths are compared without regard to case; any match counts as a duplicate.
        if (PathsEqualIgnoringCase(listed, path)) {
            return true;
        }
    }
    return false;
}

void DownloadDialog::AddSortedEntry(const std::string& path) {
    const int reported = m_view->ListAddSorted(ShortenPath(path, kListEntryLength));
    // The last path is remembered and saved only when the list box and the array both took the
    // entry.
    if (MirrorInsertion(reported, path)) {
        m_app.m_strLastPath = path;
        m_app.SaveLastPath(m_profile);
    }
}

std::string DownloadDialog::ChooseUnlistedFile(const std::string& initialName) {
    const std::string path = m_view->SelectFile(initialName);
    // A cancelled selection still runs the data exchange, so the rules are applied again.
    if (path.empty()) {
        UpdateControls();
        return path;
    }
    if (IsDuplicate(path)) {
        ShowMessage(FormatText(m_strings.Text(IDS_ALREADY_SELECTED), path),
                    FirmwareDownloadApp::kAppName, MessageButtons::Ok, MessageIcon::None);
        return std::string();
    }
    return path;
}

void DownloadDialog::OnAdd() {
    ReadControls();
    // The file dialog starts from the last path added.
    const std::string path = ChooseUnlistedFile(m_app.m_strLastPath);
    if (path.empty()) {
        return;
    }
    AddSortedEntry(path);
    UpdateControls();
}

void DownloadDialog::OnEdit() {
    ReadControls();
    const int selected = SelectedIndex();
    if (selected < 0) {
        return;
    }
    // The selected path seeds the dialog. Choosing the same file again counts as a duplicate, so
    // the entry stays as it was.
    const std::string path = ChooseUnlistedFile(m_arrFilePaths[selected]);
    if (!path.empty()) {
        // The old entry leaves both the list and the array before the new one is sorted in, so it
        // may end up at another index.
        m_view->ListDelete(selected);
        m_arrFilePaths.erase(m_arrFilePaths.begin() + selected);
        AddSortedEntry(path);
        UpdateControls();
    }
    FocusForEnter();
}

void DownloadDialog::OnDel() {
    ReadControls();
    const int selected = SelectedIndex();
    if (selected >= 0) {
        m_view->ListDelete(selected);
        m_arrFilePaths.erase(m_arrFilePaths.begin() + selected);
    }
    UpdateControls();
    FocusForEnter();
}

void DownloadDialog::OnStart() {
    {
        RunningFlag running(m_bRunning);
        ApplyEnablingRules();  // the buttons stay disabled while the run drains messages
        SaveFileList();
        ReadControls();
        // The list decides how many of the paths take part.
        const std::size_t listed = static_cast<std::size_t>(std::max(0, m_view->ListCount()));
        // With 3 list entries and 4 paths, only the first 3 paths take part. std::max keeps a
        // negative count from becoming a huge size_t.
        const std::vector<std::string> paths(
            m_arrFilePaths.begin(), m_arrFilePaths.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                 listed, m_arrFilePaths.size())));
        // The session is asked about the selection only when more than one entry is listed and one
        // is selected.
        const bool askSelection = m_view->ListCount() > 1 && m_view->ListSelection() >= 0;
        DownloadSession session(m_link, m_fileSystem, m_strings, m_app.Journal(),
                                DownloadOptionsOf(m_app), *this);
        const DownloadOutcome outcome = session.Run(paths, askSelection);
        if (outcome.ran) {
            // The exit code changes only when the session actually ran.
            m_nExitCode = outcome.exitCode;
            // Unattended, the outcome ends the dialog.
            if (m_app.m_bNoGui) {
                m_view->EndDialog(outcome.exitCode == exit_code::kSuccess ? kDialogOk
                                                                          : kDialogCancel);
            }
        }
    }
    ApplyEnablingRules();
    FocusForEnter();
}

void DownloadDialog::OnExit() {
    // The list is saved before the dialog ends; in command-file mode, saving does nothing.
    SaveFileList();
    m_view->EndDialog(kDialogOk);
}

void DownloadDialog::OnSettings() {
    ReadControls();
    // The settings may change the link, so the status is composed again afterwards.
    m_link.EditSettings();
    ComposeStatus();
    UpdateControls();
    FocusForEnter();
}

void DownloadDialog::OnBootOption() {
    // Only switching boot mode on asks for confirmation; without a view, the answer is Cancel and
    // boot stays off.
    if (!m_app.m_bBoot) {
        const MessageAnswer answer =
            ShowMessage(m_strings.Text(IDS_BOOT_WARNING), "", MessageButtons::OkCancel,
                        MessageIcon::Exclamation);
        if (answer != MessageAnswer::Ok) {
            return;
        }
    }
    m_app.m_bBoot = !m_app.m_bBoot;
    m_view->SetMenuCheck(ID_OPTION_BOOT, m_app.m_bBoot);
}

void DownloadDialog::OnFlashcardOption() {
    // The flashcard option takes effect at once and shows in the status text.
    m_app.m_bFwFlashcard = !m_app.m_bFwFlashcard;
    m_view->SetMenuCheck(ID_OPTION_FWFLASHCARD, m_app.m_bFwFlashcard);
    ReadControls();
    ComposeStatus();
    UpdateControls();
}

void DownloadDialog::Connected() {
    // Show the connection now made.
    ComposeStatus();
    UpdateControls();
}

void DownloadDialog::Tell(const std::string& text, const std::string& caption, MessageIcon icon,
                          int) {
    // The exit code is ignored here; every message gets only an Ok button.
    ShowMessage(text, caption, MessageButtons::Ok, icon);
}

MessageAnswer DownloadDialog::Ask(Question, const std::string& text, MessageButtons buttons) {
    // The kind of question is ignored; every question is shown with an empty caption and no icon.
    return ShowMessage(text, "", buttons, MessageIcon::None);
}

bool DownloadDialog::ProgressOpened(const ProgressStep& step) {
    // With NO_BAR, no progress dialog is opened and false is returned.
    if (m_app.m_bNoBar) {
        return false;
    }
    return m_progress.Open(Window(), step.heading, m_app.m_bFileBySwitch);
}

bool DownloadDialog::ProgressUpdated(int position, const std::string& text, uint64_t) {
    // The byte count is ignored; only the position and the text reach the progress dialog.
    return m_progress.Update(position, text);
}

void DownloadDialog::ProgressClosed(int, uint64_t) {
    m_progress.Close();
}

WindowHandle DownloadDialog::Window() {
    return m_view != nullptr ? m_view->Window() : nullptr;
}

void DownloadDialog::PumpMessages() {
    if (m_view != nullptr) {
        m_view->PumpMessages();
    }
}

MessageAnswer DownloadDialog::ShowMessage(const std::string& text, const std::string& caption,
                                          MessageButtons buttons, MessageIcon icon) {
    if (m_view == nullptr) {
        // No window to ask: never let a question continue on its own.
        return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
    }
    return m_view->ShowMessage(text, caption, buttons, icon);
}
