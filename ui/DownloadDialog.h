// The main dialog's logic: the file list, the commands and their enabling rules, and the
// download session started by Start, whose messages and questions it shows through its view.
// The list's profile storage is ui/FileListProfile.h, the status text ui/StatusText.h.
#pragma once

#include <string>
#include <vector>

#include "link/ControllerLink.h"
#include "session/DownloadObserver.h"
#include "ui/DialogView.h"
#include "ui/FileListProfile.h"
#include "ui/LibraryProgress.h"

class FileSystem;
class FirmwareDownloadApp;
class Profile;
class StringTable;
class VekLibrary;

class DownloadDialog : public DownloadObserver {
public:
    // Profile-loaded lists stop at this many entries.
    static constexpr int kMaxListEntries = kMaxProfileListEntries;

    DownloadDialog(FirmwareDownloadApp& app, Profile& profile, VekLibrary& library,
                   const StringTable& strings, FileSystem& fileSystem);
    ~DownloadDialog() override = default;

    DownloadDialog(const DownloadDialog&) = delete;
    DownloadDialog& operator=(const DownloadDialog&) = delete;

    // Connects the window once it exists; the view outlives every call below.
    void AttachView(DialogView& view);

    // Initialisation once the window exists (the view has done the platform's part).
    void OnInitDialog();
    // A command; `fromControl` is false for menu items, posted commands and the list box keys.
    void OnCommand(int id, bool fromControl);
    void OnSelectionChange();
    // The close box or the system menu's Close; ends the dialog unless a download runs.
    void OnClose();
    // The window is being destroyed.
    void OnDestroy();

    bool IsDownloadRunning() const { return m_bRunning; }
    // The exit code of the last outcome: of the last download run, or of a list that could
    // not be loaded; 0 before any.
    int ExitCode() const { return m_nExitCode; }

    // Data exchange: towards the controls, or from them; both end with the enabling rules.
    void UpdateControls();
    void ReadControls();

    bool LoadFileList();
    bool LoadCommandFile();
    void SaveFileList();
    void ComposeStatus();

    // Whether a command is allowed at this moment. Commands without a rule always are.
    bool IsCommandEnabled(int id);

    // The attached window; null before AttachView.
    DialogView* View() { return m_view; }
    FileSystem& Files() { return m_fileSystem; }

    // A message box through the view; a question without a view is answered No or Cancel.
    MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                              MessageButtons buttons, MessageIcon icon);

    // DownloadObserver: the run's messages and questions go to the view's message boxes.
    WindowHandle Window() override;
    void PumpMessages() override;
    void Planned(const DownloadPlan&) override {}
    void Connected() override;
    void Tell(const std::string& text, const std::string& caption, MessageIcon icon,
              int exitCode) override;
    MessageAnswer Ask(Question question, const std::string& text, MessageButtons buttons) override;
    // The library's progress dialog, unless NO_BAR.
    bool ProgressOpened(const ProgressStep& step) override;
    bool ProgressUpdated(int position, const std::string& text, uint64_t bytes) override;
    void ProgressClosed(int lastCall, uint64_t bytes) override;

    std::string m_strStatus;
    std::vector<std::string> m_arrFilePaths;
    ControllerLink m_link;

private:
    void ApplyEnablingRules();
    // After a command that disabled the control under the focus or ran a dialog, the focus
    // goes where Enter does no harm: Start when the list has files, otherwise the list.
    // Never Exit, whose Enter would end the program.
    void FocusForEnter();
    bool AddRule() const;
    bool EditDelRule();
    bool StartRule();
    bool IsRefusedWhileRunning(int id) const;

    void OnAdd();
    void OnEdit();
    void OnDel();
    void OnStart();
    void OnExit();
    void OnSettings();
    void OnBootOption();
    void OnFlashcardOption();

    // Mirrors a list box insertion that reported `index` into the path array. False when the
    // list box refused the item or reported an index the array cannot take; the list and the
    // array stay equal either way.
    bool MirrorInsertion(int index, const std::string& path);
    // Adds `path` by the list box's sorted insertion and remembers it as the last path.
    void AddSortedEntry(const std::string& path);
    // The operator's choice of a file not listed yet; empty when the selection was cancelled
    // (after a data exchange) or names a listed file (after saying so).
    std::string ChooseUnlistedFile(const std::string& initialName);
    bool IsDuplicate(const std::string& path) const;
    int SelectedIndex();

    FirmwareDownloadApp& m_app;
    Profile& m_profile;
    const StringTable& m_strings;
    FileSystem& m_fileSystem;
    DialogView* m_view = nullptr;
    LibraryProgress m_progress;
    int m_nExitCode = 0;
    bool m_bRunning = false;
    // Set when unattended initialisation posts Start: that one Start runs even with an empty
    // list, so the run reports the empty list instead of the dialog waiting unseen.
    bool m_bUnattendedStartPending = false;
};
