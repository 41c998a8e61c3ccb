// The program's one application object: the options every part reads and the last path of
// the file selection. The exit code is no part of it: each front-end returns the outcome of
// its last run.
#pragma once

#include <string>

class CommandLineOptions;
class MachineRegistry;
class Profile;
class RunJournal;

class FirmwareDownloadApp {
public:
    // The application name: the executable's base name. The profile key and the caption of
    // the error message boxes use it.
    static constexpr const char* kAppName = "Kestrel";
    // The company key of the profile and of the suite's local-machine key.
    static constexpr const char* kCompanyKey = "VORN-Marten";

    virtual ~FirmwareDownloadApp() = default;

    bool m_bDelEnabled = false;
    std::string m_strLastPath;
    bool m_bCommandFile = false;
    bool m_bBoot = false;
    bool m_bFwFlashcard = false;
    bool m_bMultiFlashcard = false;
    std::string m_strCommandFile;
    bool m_bFileBySwitch = false;
    bool m_bNoGui = false;
    bool m_bNoBar = false;
    // Start audits the controller's flash against the listed files and writes nothing.
    bool m_bVerify = false;
    std::string m_strChannelIni;
    std::string m_strChannelSection;
    std::string m_strLogFile;
    // The journal the download runs report to while the program runs with a log; not owned.
    RunJournal* m_pJournal = nullptr;

    // The run's journal: the log's, or one that keeps nothing.
    RunJournal& Journal() const;

    // Sets m_strLastPath: the suite's firmware folder pattern when the local-machine key of
    // `productVersion` names one, otherwise the profile's "Param"/"LastPath".
    void LoadLastPath(const std::string& productVersion, MachineRegistry& machine,
                      Profile& profile);
    // Writes m_strLastPath to the profile's "Param"/"LastPath".
    void SaveLastPath(Profile& profile) const;
    // Copies the parsed command line into the option fields (NO_BAR implies NO_GUI).
    void ApplyOptions(const CommandLineOptions& options);
};

// The journal the application reports to for as long as this object lives.
class JournalAttachment {
public:
    JournalAttachment(FirmwareDownloadApp& app, RunJournal* journal) : m_app(app) {
        m_app.m_pJournal = journal;
    }
    ~JournalAttachment() { m_app.m_pJournal = nullptr; }
    JournalAttachment(const JournalAttachment&) = delete;
    JournalAttachment& operator=(const JournalAttachment&) = delete;

private:
    FirmwareDownloadApp& m_app;
};

// The local-machine key of the maker's programming suite for `productVersion`.
std::string SuiteKeyName(const std::string& productVersion);
