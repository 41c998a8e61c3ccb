#include "startup/Startup.h"

#include <memory>

#include "app/CommandLineOptions.h"
#include "app/ExitCodes.h"
#include "app/FileRunJournal.h"
#include "app/FirmwareDownloadApp.h"
#include "app/StringTable.h"
#include "app/Usage.h"
#include "vekcommon/VekLibrary.h"
#include "resources/resource_ids.h"

namespace {

// Pause between unloading the library's driver and leaving its interface. The library
// interface Kestrel.exe is written against lets the driver finish its unload after
// VekComUnloadDrv returns, and VekExitInterface must not come before it has; a library of
// that contract may stand in for ours on Windows. (Our own library's unload is done when
// the call returns, which is why kestrel, which only ever has ours, does not wait.)
constexpr uint32_t kUnloadPauseMs = 10;

// The main dialog, or the usage alone when it was asked for; returns the exit code.
int RunSession(FirmwareDownloadApp& app, StartupPlatform& platform, bool usage,
               const std::string& version, const std::vector<const char*>& args) {
    RunJournal& journal = app.Journal();
    if (usage) {
        // Unattended there is nobody to read a box: the log is the only place for it.
        journal.Usage(UsageText());
        if (!app.m_bNoGui) {
            platform.ShowMessage(UsageText(), MessageIcon::Information);
        }
    }
    journal.ProgramStarted(version, JoinArguments(args));
    const int exitCode = usage ? exit_code::kSuccess : platform.RunMainDialog(app);
    journal.ProgramEnded(exitCode);
    return exitCode;
}

}  // namespace

int RunProgram(FirmwareDownloadApp& app, StartupPlatform& platform,
               const std::vector<const char*>& args) {
    const std::string version = platform.ProductVersion();
    app.LoadLastPath(version, platform.Machine(), platform.UserProfile());
    bool usage = false;
    bool logged = false;
    {
        CommandLineOptions options;
        ParseCommandLine(options, args);
        app.ApplyOptions(options);
        usage = options.m_bUsage;
        logged = options.m_pszLog != nullptr;
    }

    // An empty name (`/log ""`) is a log that cannot be opened, not a run without one.
    std::unique_ptr<FileRunJournal> log;
    if (logged && !app.m_strLogFile.empty()) {
        log = FileRunJournal::Open(platform.Journal(), app.m_strLogFile);
    }
    int exitCode = exit_code::kSuccess;
    if (logged && !log) {
        // A script that asked for a log must not get a run without one.
        exitCode = exit_code::kLogUnopenable;
        if (!app.m_bNoGui) {
            platform.ShowMessage(
                FormatText(BuiltInStrings().Text(IDS_CANNOT_OPEN_LOG), app.m_strLogFile),
                MessageIcon::Error);
        }
    } else {
        JournalAttachment attached(app, log.get());
        exitCode = RunSession(app, platform, usage, version, args);
    }

    // The library is shut down whether or not a link was ever opened; its results tell
    // nothing the exit code could use.
    VekLibrary& library = platform.Library();
    library.VekComUnloadDrv(1);
    platform.Sleep(kUnloadPauseMs);
    library.VekExitInterface();
    return exitCode;
}
