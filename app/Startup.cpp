#include "app/Startup.h"

#include "app/CommandLineOptions.h"
#include "app/FirmwareDownloadApp.h"
#include "link/VekLibrary.h"

namespace {

// Pause between unloading the library's driver and leaving its interface.
constexpr uint32_t kUnloadPauseMs = 10;

}  // namespace

int RunProgram(FirmwareDownloadApp& app, StartupPlatform& platform,
               const std::vector<const char*>& args) {
    app.LoadLastPath(platform.ProductVersion(), platform.Machine(), platform.UserProfile());
    {
        CommandLineOptions options;
        ParseCommandLine(options, args);
        app.ApplyOptions(options);
    }
    platform.RunMainDialog(app);

    // The library is shut down whether or not a link was ever opened; its results tell
    // nothing the exit code could use.
    VekLibrary& library = platform.Library();
    library.VekComUnloadDrv(1);
    platform.Sleep(kUnloadPauseMs);
    library.VekExitInterface();
    return app.m_nExitCode;
}
