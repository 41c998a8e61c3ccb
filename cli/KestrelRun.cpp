#include "cli/KestrelRun.h"

#include "app/ExitCodes.h"
#include "app/FileRunJournal.h"
#include "app/FirmwareDownloadApp.h"
#include "app/Profile.h"
#include "app/StringTable.h"
#include "cli/CommandLine.h"
#include "cli/ConsoleLibrary.h"
#include "cli/ConsoleOutput.h"
#include "cli/ConsoleView.h"
#include "cli/DownloadPlan.h"
#include "cli/RegularFiles.h"
#include "resources/resource_ids.h"
#include "ui/CommandFileReader.h"
#include "ui/DownloadDialog.h"

namespace {

// kestrel keeps no per-user file list: the list comes from the command file, and without
// one it is empty.
class NoProfile : public Profile {
public:
    std::string GetString(const std::string&, const std::string&,
                          const std::string& defaultValue) override {
        return defaultValue;
    }
    int GetInt(const std::string&, const std::string&, int defaultValue) override {
        return defaultValue;
    }
    bool WriteString(const std::string&, const std::string&, const std::string&) override {
        return true;
    }
    bool WriteInt(const std::string&, const std::string&, int) override { return true; }
    bool DeleteSection(const std::string&) override { return true; }
};

int RunDownload(FirmwareDownloadApp& app, VekLibrary& library, FileSystem& files,
                ConsoleOutput& output, std::function<bool()> cancelRequested);

// The run's journal as kestrel keeps it: every entry goes to the log (or nowhere), and the
// flash checks also become JSON events and the outcome's "verified".
class ConsoleJournal : public RunJournal {
public:
    ConsoleJournal(RunJournal& log, ConsoleOutput& output) : m_log(log), m_output(output) {}
    bool IsKept() const override { return m_log.IsKept(); }
    void Usage(const std::string& text) override { m_log.Usage(text); }
    void ProgramStarted(const std::string& version, const std::string& commandLine) override {
        m_log.ProgramStarted(version, commandLine);
    }
    void Settings(const std::string& description) override { m_log.Settings(description); }
    void Channel(const std::string& description, bool emulated) override {
        m_log.Channel(description, emulated);
    }
    void ListedFile(const std::string& path, bool readable, uint64_t size, uint32_t crc) override {
        m_log.ListedFile(path, readable, size, crc);
    }
    void PlanSegment(int number, int count, int group, const std::string& kindName,
                     const std::string& path, uint32_t offset, uint32_t length) override {
        m_log.PlanSegment(number, count, group, kindName, path, offset, length);
    }
    void Step(const std::string& name, int result, const std::string& text,
              uint32_t durationMs) override {
        m_log.Step(name, result, text, durationMs);
    }
    void SegmentSent(const std::string& path, const std::string& kindName,
                     uint64_t bytes) override {
        m_log.SegmentSent(path, kindName, bytes);
    }
    void Verify(const VerifyEntry& entry) override {
        m_log.Verify(entry);
        m_output.Verify(entry);
    }
    void NotVerified() override {
        m_log.NotVerified();
        m_output.NotVerified();
    }
    void Message(const std::string& text) override { m_log.Message(text); }
    void Outcome(int exitCode) override { m_log.Outcome(exitCode); }
    void ProgramEnded(int exitCode) override { m_log.ProgramEnded(exitCode); }

private:
    RunJournal& m_log;
    ConsoleOutput& m_output;
};

// True when the log file exists and is the command file, the settings file or one of the
// files the command file lists.
bool LogNamesAnInput(const FirmwareDownloadApp& app, FileSystem& files,
                     const SettingsLocation& settings) {
    const std::string& log = app.m_strLogFile;
    if (SameExistingFile(log, app.m_strCommandFile) || SameExistingFile(log, settings.file) ||
        SameExistingFile(log, app.m_strChannelIni)) {
        return true;
    }
    bool listed = false;
    if (!app.m_strCommandFile.empty()) {
        ReadCommandFile(files, app.m_strCommandFile, [&](const std::string& path) {
            listed = SameExistingFile(log, path);
            return !listed;
        });
    }
    return listed;
}

}  // namespace

int RunKestrel(const KestrelCommandLine& line, VekLibrary& library, FileSystem& files,
               ConsoleOutput& output, std::function<bool()> cancelRequested,
               JournalPlatform& journalPlatform, const SettingsLocation& settings) {
    FirmwareDownloadApp app;
    app.ApplyOptions(line.options);

    // A script that asked for a log must not get a run without one; an empty name is a log
    // that cannot be opened, not a run without one. A log that names one of the run's inputs
    // would write into it, so it is refused before a line is written.
    std::unique_ptr<FileRunJournal> log;
    if (line.options.m_pszLog != nullptr && !app.m_strLogFile.empty() &&
        !LogNamesAnInput(app, files, settings)) {
        log = FileRunJournal::Open(journalPlatform, app.m_strLogFile);
    }
    if (line.options.m_pszLog != nullptr && !log) {
        app.m_nExitCode = exit_code::kLogUnopenable;
        output.Message(FormatText(BuiltInStrings().Text(IDS_CANNOT_OPEN_LOG), app.m_strLogFile),
                       app.m_nExitCode);
        output.Outcome(app.m_nExitCode);
        return app.m_nExitCode;
    }
    if (log) {
        // Once, at the first line that cannot be written whole; the download goes on.
        log->OnWriteFailure([&output, &app] {
            output.Warning("cannot write to the log file " + app.m_strLogFile +
                           " (disk full?); the run goes on");
        });
    }
    ConsoleJournal journal(log ? static_cast<RunJournal&>(*log) : NoJournal(), output);
    JournalAttachment attached(app, &journal);
    app.Journal().ProgramStarted(std::string(KESTREL_VERSION) + " (kestrel, native command line)",
                                 line.arguments);
    if (!settings.section.empty()) {
        app.Journal().Settings(DescribeSettings(settings));
    }
    const int exitCode = RunDownload(app, library, files, output, std::move(cancelRequested));
    app.Journal().ProgramEnded(exitCode);
    // Last, so that the outcome is the last line on stderr even when the log's last line
    // could not be written.
    output.Outcome(exitCode);
    return exitCode;
}

namespace {

int RunDownload(FirmwareDownloadApp& app, VekLibrary& library, FileSystem& files,
                ConsoleOutput& output, std::function<bool()> cancelRequested) {
    // The run's messages and questions reach the console view, which writes the messages
    // and answers every question as an unattended run does (No, Cancel), so the outcomes are
    // those of an unattended run. The progress display is always made, drawn or not, since
    // the operator's cancel is taken at its updates.
    app.m_bNoGui = false;
    app.m_bNoBar = false;

    output.Event("start", [&](JsonObject& o) {
        o.Add("commandFile", app.m_strCommandFile);
        o.Add("iniFile", app.m_strChannelIni);
        o.Add("section", app.m_strChannelSection);
        o.Add("boot", app.m_bBoot);
        o.Add("fwflashcard", app.m_bFwFlashcard);
        o.Add("multiflashcard", app.m_bMultiFlashcard);
    });

    ConsoleLibrary console(library, output, std::move(cancelRequested));
    {
        NoProfile profile;
        DownloadDialog dialog(app, profile, console, BuiltInStrings(), files);
        // The setup is read: a run that the built-in emulated controller serves says so in
        // its outcome.
        output.SetEmulated(console.ServesBuiltInEmulator(dialog.m_link.m_savedSetup));
        ConsoleView view(output, app);
        dialog.AttachView(view);
        // What an unattended start does: load the list (a failure has stored its outcome),
        // then start even with an empty list, which the run reports.
        if (dialog.LoadFileList()) {
            const std::vector<PlannedSegment> plan =
                PlanDownload(dialog.m_arrFilePaths, app, files);
            output.Event("plan", [&](JsonObject& o) {
                o.Add("files", static_cast<int>(dialog.m_arrFilePaths.size()));
                o.AddRaw("segments", PlanJson(plan));
            });
            console.SetPlan(plan);
            dialog.ComposeStatus();
            dialog.OnCommand(IDC_START, true);
        }
    }

    // No pause between the two: our library's unload is done when the call returns (every
    // link closed, the built-in controller's records written), unlike the driver that
    // Kestrel.exe's start-up waits for.
    console.VekComUnloadDrv(1);
    console.VekExitInterface();
    return app.m_nExitCode;
}

}  // namespace
