#include "cli/KestrelRun.h"

#include "app/ExitCodes.h"
#include "app/FileRunJournal.h"
#include "app/FirmwareDownloadApp.h"
#include "app/StringTable.h"
#include "cli/CommandLine.h"
#include "cli/ConsoleLibrary.h"
#include "cli/ConsoleObserver.h"
#include "cli/ConsoleOutput.h"
#include "cli/RegularFiles.h"
#include "link/ControllerLink.h"
#include "resources/resource_ids.h"
#include "session/CommandFileReader.h"
#include "session/DownloadSession.h"

namespace {

DownloadOutcome RunDownload(FirmwareDownloadApp& app, VekLibrary& library, FileSystem& files,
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
    void NotVerified() override { m_log.NotVerified(); }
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
        output.Message(FormatText(BuiltInStrings().Text(IDS_CANNOT_OPEN_LOG), app.m_strLogFile),
                       exit_code::kLogUnopenable);
        output.Outcome(exit_code::kLogUnopenable);
        return exit_code::kLogUnopenable;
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
    const DownloadOutcome outcome =
        RunDownload(app, library, files, output, std::move(cancelRequested));
    app.Journal().ProgramEnded(outcome.exitCode);
    // Last, so that the outcome is the last line on stderr even when the log's last line
    // could not be written.
    output.Outcome(outcome.exitCode, outcome.verified, outcome.notVerified);
    return outcome.exitCode;
}

namespace {

// The listed files: those of the command file, or none without one. 0, or the exit code of
// a list that cannot be loaded (with its message when the command file cannot be read).
int LoadList(const FirmwareDownloadApp& app, FileSystem& files, ConsoleOutput& output,
             std::vector<std::string>& paths) {
    if (app.m_strChannelIni.empty() != app.m_strChannelSection.empty()) {
        return exit_code::kChannelOptionsIncomplete;
    }
    if (!app.m_bCommandFile) {
        return exit_code::kSuccess;
    }
    const CommandFileOutcome outcome =
        ReadCommandFile(files, app.m_strCommandFile, [&paths](const std::string& path) {
            paths.push_back(path);
            return true;
        });
    const int code = CommandFileExitCode(outcome);
    if (outcome == CommandFileOutcome::kUnreadable) {
        const std::string text =
            FormatText(BuiltInStrings().Text(IDS_COMMAND_FILE_NOT_FOUND), app.m_strCommandFile);
        app.Journal().Message(text);
        output.Message(text, code);
    }
    return code;
}

// The session's outcome, or for a list that could not be loaded its exit code alone.
DownloadOutcome RunDownload(FirmwareDownloadApp& app, VekLibrary& library, FileSystem& files,
                            ConsoleOutput& output, std::function<bool()> cancelRequested) {
    output.Event("start", [&](JsonObject& o) {
        o.Add("commandFile", app.m_strCommandFile);
        o.Add("iniFile", app.m_strChannelIni);
        o.Add("section", app.m_strChannelSection);
        o.Add("boot", app.m_bBoot);
        o.Add("fwflashcard", app.m_bFwFlashcard);
        o.Add("multiflashcard", app.m_bMultiFlashcard);
    });

    ConsoleLibrary console(library, output, cancelRequested);
    DownloadOutcome outcome;
    {
        ControllerLink link(console, app);
        // The setup is read: a run that the built-in emulated controller serves says so in
        // its outcome.
        output.SetEmulated(console.ServesBuiltInEmulator(link.m_savedSetup));
        std::vector<std::string> paths;
        outcome.exitCode = LoadList(app, files, output, paths);
        if (outcome.exitCode == exit_code::kSuccess) {
            // The console answers every question as an unattended run does (No, Cancel), so
            // the outcomes are those of an unattended run; its messages are written all the
            // same.
            DownloadOptions options = DownloadOptionsOf(app);
            options.unattended = false;
            ConsoleObserver observer(output, paths.size(), std::move(cancelRequested));
            DownloadSession session(link, files, BuiltInStrings(), app.Journal(), options,
                                    observer);
            outcome = session.Run(paths);
        }
    }

    // No pause between the two: our library's unload is done when the call returns (every
    // link closed, the built-in controller's records written), unlike the driver that
    // Kestrel.exe's start-up waits for.
    console.VekComUnloadDrv(1);
    console.VekExitInterface();
    return outcome;
}

}  // namespace
