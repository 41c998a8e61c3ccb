// Start-up and shut-down of the program once the platform's window system and profile are
// ready: the initial firmware path, the command line, the main dialog, and the library's
// unload before the process ends with the exit code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/MessageBoxStyle.h"

class FirmwareDownloadApp;
class JournalPlatform;
class MachineRegistry;
class Profile;
class VekLibrary;

// What start-up needs from the platform.
class StartupPlatform {
public:
    virtual ~StartupPlatform() = default;
    // "ProductVersion" of the program's own version resource; empty when there is none.
    virtual std::string ProductVersion() = 0;
    virtual MachineRegistry& Machine() = 0;
    virtual Profile& UserProfile() = 0;
    virtual VekLibrary& Library() = 0;
    // Creates the main dialog without a parent and runs it modally until it closes; returns
    // the exit code of the dialog's last outcome.
    virtual int RunMainDialog(FirmwareDownloadApp& app) = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
    // The files and clock of the run log.
    virtual JournalPlatform& Journal() = 0;
    // A message box of the application without an owner window (before the main dialog).
    virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;
};

// Runs the program: LoadLastPath (before the command line, so no option affects it), the
// command line `args` (everything after the program name; they must outlive the call), the
// run log when one is named, the main dialog (or the usage for /?), then VekComUnloadDrv(1),
// a 10 ms pause and VekExitInterface(). A log that cannot be opened ends the program before
// the main dialog with exit code kLogUnopenable. Returns the process exit code: the main
// dialog's last outcome, 0 for the usage alone.
int RunProgram(FirmwareDownloadApp& app, StartupPlatform& platform,
               const std::vector<const char*>& args);
