// The Windows test program: GoogleTest, plus test-only entry points that the Wine scripts
// and the argument-splitting test call.
//
//   --print-options ARGS...     parse ARGS as Kestrel.exe does and print the result
//   --load-last-path            resolve the initial firmware path from the real registry,
//                               with Kestrel.exe's product version, and print it
//   --post-command TITLE ID     wait for the top-level window TITLE and post it WM_COMMAND ID
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/CommandLineOptions.h"
#include "app/FirmwareDownloadApp.h"
#include "tests/windows/TestSupport.h"
#include "win32/app/VersionInfo.h"
#include "win32/app/Win32MachineRegistry.h"
#include "win32/app/Win32Profile.h"
#include "win32/app/Win32Startup.h"

namespace {

std::string Shown(const char* text) {
    return text == nullptr ? "none" : "[" + std::string(text) + "]";
}

// Parses the arguments after the entry point's own name exactly as WinMain does.
int PrintOptions() {
    std::vector<const char*> args = CrtArguments();
    args.erase(args.begin());
    CommandLineOptions options;
    ParseCommandLine(options, args);
    FirmwareDownloadApp app;
    app.ApplyOptions(options);
    std::printf("count=%u\n", static_cast<unsigned>(args.size()));
    std::printf("boot=%d fwflashcard=%d multiflashcard=%d nogui=%d nobar=%d\n", app.m_bBoot,
                app.m_bFwFlashcard, app.m_bMultiFlashcard, app.m_bNoGui, app.m_bNoBar);
    std::printf("file=%s byswitch=%d\n", Shown(options.m_pszFile).c_str(), app.m_bFileBySwitch);
    std::printf("ini=%s section=%s\n", Shown(options.m_pszChannelIni).c_str(),
                Shown(options.m_pszChannelSection).c_str());
    return 0;
}

int LoadLastPath() {
    const VersionInfo version(KestrelExePath());
    Win32MachineRegistry machine;
    Win32Profile profile(FirmwareDownloadApp::kCompanyKey, FirmwareDownloadApp::kAppName);
    FirmwareDownloadApp app;
    app.LoadLastPath(version.GetString("ProductVersion").value_or(""), machine, profile);
    std::printf("%s\n", app.m_strLastPath.c_str());
    return 0;
}

int PostCommand(const char* title, const char* id) {
    // Up to a minute: Wine may take a while to bring the first window up.
    for (int attempt = 0; attempt < 600; ++attempt) {
        if (HWND window = FindWindowA(nullptr, title)) {
            if (IsWindowVisible(window) &&
                PostMessageA(window, WM_COMMAND, MAKEWPARAM(std::atoi(id), 0), 0)) {
                return 0;
            }
        }
        Sleep(100);
    }
    std::fprintf(stderr, "no window \"%s\"\n", title);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--print-options") == 0) {
        return PrintOptions();
    }
    if (argc == 2 && std::strcmp(argv[1], "--load-last-path") == 0) {
        return LoadLastPath();
    }
    if (argc == 4 && std::strcmp(argv[1], "--post-command") == 0) {
        return PostCommand(argv[2], argv[3]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
