/*
 * Answers start-up's platform requests on Windows by handing each to the platform. The product
 * version comes from the executable's version resource. The main dialog gets the stored instance,
 * profile, library and strings. Messages go to a message box with no owner, and CrtArguments
 * supplies the command line.
 */
#include "win32/app/Win32Startup.h"

#include <cstdlib>

#include "app/FirmwareDownloadApp.h"
#include "app/JournalPlatform.h"

#include "win32/MainDialog.h"
#include "win32/app/VersionInfo.h"

std::string Win32Startup::ProductVersion() {
    // Read and released at once; a missing value counts as empty.
    const VersionInfo version(m_instance);
    return version.GetString("ProductVersion").value_or(std::string());
}

int Win32Startup::RunMainDialog(FirmwareDownloadApp& app) {
    return ::RunMainDialog(m_instance, app, m_profile, m_library, m_strings);
}

JournalPlatform& Win32Startup::Journal() {
    return PlatformJournal();
}

void Win32Startup::ShowMessage(const std::string& text, MessageIcon icon) {
    // Any icon other than Error is shown as information.
    const UINT flags = icon == MessageIcon::Error ? MB_ICONERROR : MB_ICONINFORMATION;
    MessageBoxA(nullptr, text.c_str(), FirmwareDownloadApp::kAppName, MB_OK | flags);
}

std::vector<const char*> CrtArguments() {
    std::vector<const char*> args;
    for (int i = 1; i < __argc; ++i) {
        args.push_back(__argv[i]);
    }
    return args;
}
