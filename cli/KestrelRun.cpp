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
#include "link/Clock.h"
#include "resources/resource_ids.h"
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

// Pause between unloading the library's driver and leaving its interface, as at the
// Windows program's end.
constexpr uint32_t kUnloadPauseMs = 10;

int RunDownload(FirmwareDownloadApp& app, VekLibrary& library, FileSystem& files,
                ConsoleOutput& output, std::function<bool()> cancelRequested);

}  // namespace

int RunKestrel(const KestrelCommandLine& line, VekLibrary& library, FileSystem& files,
               ConsoleOutput& output, std::function<bool()> cancelRequested,
               JournalPlatform& journalPlatform) {
    FirmwareDownloadApp app;
    app.ApplyOptions(line.options);

    // A script that asked for a log must not get a run without one; an empty name is a log
    // that cannot be opened, not a run without one.
    std::unique_ptr<FileRunJournal> log;
    if (line.options.m_pszLog != nullptr && !app.m_strLogFile.empty()) {
        log = FileRunJournal::Open(journalPlatform, app.m_strLogFile);
    }
    if (line.options.m_pszLog != nullptr && !log) {
        app.m_nExitCode = exit_code::kLogUnopenable;
        output.Message(FormatText(BuiltInStrings().Text(IDS_CANNOT_OPEN_LOG), app.m_strLogFile),
                       app.m_nExitCode);
        output.Outcome(app.m_nExitCode);
        return app.m_nExitCode;
    }
    JournalAttachment attached(app, log.get());
    app.Journal().ProgramStarted(std::string(KESTREL_VERSION) + " (kestrel, native command line)",
                                 line.arguments);
    const int exitCode = RunDownload(app, library, files, output, std::move(cancelRequested));
    app.Journal().ProgramEnded(exitCode);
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

    console.VekComUnloadDrv(1);
    SleepMs(kUnloadPauseMs);
    console.VekExitInterface();
    output.Outcome(app.m_nExitCode);
    return app.m_nExitCode;
}

}  // namespace
