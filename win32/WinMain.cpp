// Kestrel.exe's entry point and the outermost catch boundary: nothing thrown below it
// leaves the process without an exit code.
#include <windows.h>

#include <commctrl.h>

#include "app/ExitCodes.h"
#include "app/FirmwareDownloadApp.h"
#include "startup/Startup.h"
#include "vekcom/VekCom.h"
#include "win32/app/Win32MachineRegistry.h"
#include "win32/app/Win32Profile.h"
#include "win32/app/Win32Startup.h"
#include "win32/app/Win32StringTable.h"

namespace {

// The one application object; it lives for the process.
FirmwareDownloadApp theApp;

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    try {
        // The common controls (list box, progress bars) of every dialog.
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof(controls);
        controls.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
        InitCommonControlsEx(&controls);

        Win32Profile profile(FirmwareDownloadApp::kCompanyKey, FirmwareDownloadApp::kAppName);
        Win32MachineRegistry machine;
        Win32StringTable strings(instance);
        Win32Startup platform(instance, machine, profile, VekComLibrary(), strings);
        const std::vector<const char*> args = CrtArguments();
        return RunProgram(theApp, platform, args);
    } catch (...) {
        return exit_code::kStartupFailed;
    }
}
