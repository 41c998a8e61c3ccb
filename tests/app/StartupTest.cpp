/*
 * Checks RunProgram's start-up sequence against a fake platform that records every platform and
 * library call in one event list. The expected order is: read the product version, run the main
 * dialog, unload the driver, sleep 10 ms, then exit the library interface. The dialog must see the
 * last path and the command-line options already applied. The program returns whatever exit code
 * the app holds when the dialog returns.
 */
#include "app/Startup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/FirmwareDownloadApp.h"
#include "tests/fakes/ProfileFake.h"
#include "tests/fakes/VekLibraryFake.h"

namespace {

// Records start-up's calls to the platform and the library in one sequence.
class StartupPlatformFake : public StartupPlatform {
public:
    StartupPlatformFake() {
        // Library calls join the platform events, with their first argument in parentheses, so one
        // vector shows their relative order.
        library.onCall = [this](const VekLibraryFake::Call& call) {
            events.push_back(call.name +
                             (call.args.empty() ? "" : "(" + std::to_string(call.args[0]) + ")"));
        };
    }

    std::string version = "1.4";
    MachineRegistryFake machine;
    ProfileFake profile;
    VekLibraryFake library;
    std::vector<std::string> events;
    std::function<void(FirmwareDownloadApp&)> dialog;  // what the operator does

    std::string ProductVersion() override {
        events.push_back("ProductVersion");
        return version;
    }
    MachineRegistry& Machine() override { return machine; }
    Profile& UserProfile() override { return profile; }
    VekLibrary& Library() override { return library; }
    void RunMainDialog(FirmwareDownloadApp& app) override {
        events.push_back("RunMainDialog");
        // With no dialog set, the dialog returns at once, like an operator closing it immediately.
        if (dialog) {
            dialog(app);
        }
    }
    void Sleep(uint32_t milliseconds) override {
        events.push_back("Sleep(" + std::to_string(milliseconds) + ")");
    }
};

TEST(Startup, StartAndLeaveRunsEveryStepInOrderAndReturnsZero) {
    StartupPlatformFake platform;
    FirmwareDownloadApp app;
    const int code = RunProgram(app, platform, {});
    EXPECT_EQ(code, 0);
    const std::vector<std::string> expected = {
        "ProductVersion", "RunMainDialog", "VekComUnloadDrv(1)", "Sleep(10)", "VekExitInterface"};
    EXPECT_EQ(platform.events, expected);
}

TEST(Startup, ReturnsTheLastExitCodeTheDialogStored) {
    StartupPlatformFake platform;
    platform.dialog = [](FirmwareDownloadApp& app) {
        // Only the value left when the dialog returns counts; the earlier stores are overwritten.
        app.m_nExitCode = 105;  // a failed download...
        app.m_nExitCode = 0;    // ...then one that succeeded
        app.m_nExitCode = 42;   // a library code passed through
    };
    FirmwareDownloadApp app;
    EXPECT_EQ(RunProgram(app, platform, {}), 42);
    // The library is shut down after a failure as well.
    EXPECT_EQ(platform.library.Names(),
              (std::vector<std::string>{"VekComUnloadDrv", "VekExitInterface"}));
}

TEST(Startup, DialogSeesLastPathAndOptionsAlreadySet) {
    StartupPlatformFake platform;
    // AppsDir is given a trailing backslash, which start-up drops before appending FW\*.blk.
    platform.machine.keys["SOFTWARE\\VORN-Marten\\QX4\\1.4\\Global"]["AppsDir"] = "D:\\Suite\\";
    FirmwareDownloadApp seen;
    // Copies the app as the dialog sees it, so the state before shutdown can be checked.
    platform.dialog = [&seen](FirmwareDownloadApp& app) { seen = app; };
    const std::vector<const char*> args = {"/NO_BAR", "/f", "list.txt", "-boot"};
    FirmwareDownloadApp app;

    RunProgram(app, platform, args);

    EXPECT_EQ(seen.m_strLastPath, "D:\\Suite\\FW\\*.blk");
    EXPECT_TRUE(seen.m_bNoBar);
    // NO_BAR alone on the command line turns on NO_GUI as well.
    EXPECT_TRUE(seen.m_bNoGui);
    EXPECT_TRUE(seen.m_bBoot);
    EXPECT_TRUE(seen.m_bCommandFile);
    EXPECT_EQ(seen.m_strCommandFile, "list.txt");
    EXPECT_TRUE(seen.m_bFileBySwitch);
}

TEST(Startup, CommandLineNeverAffectsTheInitialPath) {
    // A bare argument that looks like a path is the command file, not the last path.
    StartupPlatformFake platform;
    // The profile path is kept, while the bare argument becomes the command file with fileBySwitch
    // false.
    platform.profile.entries[{"Param", "LastPath"}] = "C:\\fw\\a.blk";
    const std::vector<const char*> args = {"D:\\other\\list.txt"};
    FirmwareDownloadApp app;
    RunProgram(app, platform, args);
    EXPECT_EQ(app.m_strLastPath, "C:\\fw\\a.blk");
    EXPECT_EQ(app.m_strCommandFile, "D:\\other\\list.txt");
    EXPECT_FALSE(app.m_bFileBySwitch);
}

}  // namespace
