/*
 * Tests for RunProgram, run against a fake platform that writes every platform call and every
 * library call into one `events` list, so each test can check the order of start-up and shut-down.
 * The `dialog` hook runs inside RunMainDialog and lets a test see or change the app while the
 * dialog would be open. RunMainDialog returns the last entry of `outcomes`, which stands for the
 * exit code that the dialog stored. The cases cover the order of the steps, how the exit code
 * passes through, options and the last path set before the dialog, the run log, a log that cannot
 * be opened, and the usage text.
 */
#include "startup/Startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/FirmwareDownloadApp.h"
#include "app/RunJournal.h"
#include "tests/fakes/JournalPlatformFake.h"
#include "tests/fakes/ProfileFake.h"
#include "tests/fakes/VekLibraryFake.h"

namespace {

// Records start-up's calls to the platform and the library in one sequence.
class StartupPlatformFake : public StartupPlatform {
public:
    StartupPlatformFake() {
        // Library calls reach the shared `events` list through this callback, so they interleave
        // with the platform's own events in call order. A call with arguments is written with its
        // first argument only, so an unload called with 1 is written as "VekComUnloadDrv(1)".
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
    std::vector<int> outcomes;  // the exit codes of the dialog's runs, in order

    std::string ProductVersion() override {
        events.push_back("ProductVersion");
        return version;
    }
    MachineRegistry& Machine() override { return machine; }
    Profile& UserProfile() override { return profile; }
    VekLibrary& Library() override { return library; }
    // Returns the exit code of the dialog's last outcome, as the dialog does.
    int RunMainDialog(FirmwareDownloadApp& app) override {
        events.push_back("RunMainDialog");
        if (dialog) {
            dialog(app);
        }
        // With no outcomes the result is 0. With {105, 0, 42} it is 42, because only the last
        // stored code counts.
        return outcomes.empty() ? 0 : outcomes.back();
    }
    // The fake only records the pause and does not wait, so the tests run at once and can still
    // check its length, for example "Sleep(10)".
    void Sleep(uint32_t milliseconds) override {
        events.push_back("Sleep(" + std::to_string(milliseconds) + ")");
    }
    // The journal fake keeps each log file in memory as lines under its path. It also counts opens
    // and refuses any path in its `refused` set.
    JournalPlatform& Journal() override { return journal; }
    void ShowMessage(const std::string& text, MessageIcon icon) override {
        events.push_back("ShowMessage");
        messages.push_back({text, icon});
    }

    JournalPlatformFake journal;
    struct Shown {
        std::string text;
        MessageIcon icon;
    };
    std::vector<Shown> messages;
};

// With no arguments nothing is shown. The version is read before the dialog, and afterwards the
// driver is unloaded, the program pauses for 10 ms and the interface is exited, in that order.
TEST(Startup, StartAndLeaveRunsEveryStepInOrderAndReturnsZero) {
    StartupPlatformFake platform;
    FirmwareDownloadApp app;
    const int code = RunProgram(app, platform, {});
    EXPECT_EQ(code, 0);
    const std::vector<std::string> expected = {
        "ProductVersion", "RunMainDialog", "VekComUnloadDrv(1)", "Sleep(10)", "VekExitInterface"};
    EXPECT_EQ(platform.events, expected);
}

// The middle codes are overwritten, so a failure early in the session does not win over the last
// stored code.
TEST(Startup, ReturnsTheLastExitCodeTheDialogStored) {
    StartupPlatformFake platform;
    platform.outcomes = {
        105,  // a failed download...
        0,    // ...then one that succeeded
        42,   // a library code passed through
    };
    FirmwareDownloadApp app;
    EXPECT_EQ(RunProgram(app, platform, {}), 42);
    // The library is shut down after a failure as well.
    EXPECT_EQ(platform.library.Names(),
              (std::vector<std::string>{"VekComUnloadDrv", "VekExitInterface"}));
}

TEST(Startup, DialogSeesLastPathAndOptionsAlreadySet) {
    StartupPlatformFake platform;
    // The profile holds no LastPath here, so the path comes from this registry value under the
    // product version "1.4". "D:\\Suite\\" followed by "FW\\*.blk" gives the expected
    // "D:\\Suite\\FW\\*.blk".
    platform.machine.keys["SOFTWARE\\VORN-Marten\\QX4\\1.4\\Global"]["AppsDir"] = "D:\\Suite\\";
    FirmwareDownloadApp seen;
    // The app is copied while the dialog runs, so the checks below see the state the dialog saw,
    // not the state after RunProgram returns.
    platform.dialog = [&seen](FirmwareDownloadApp& app) { seen = app; };
    // "/NO_BAR" is expected to set both m_bNoBar and m_bNoGui. "-boot" shows that a dash prefix
    // works like a slash. "/f" takes the next argument as the command file.
    const std::vector<const char*> args = {"/NO_BAR", "/f", "list.txt", "-boot"};
    FirmwareDownloadApp app;

    RunProgram(app, platform, args);

    EXPECT_EQ(seen.m_strLastPath, "D:\\Suite\\FW\\*.blk");
    EXPECT_TRUE(seen.m_bNoBar);
    EXPECT_TRUE(seen.m_bNoGui);
    EXPECT_TRUE(seen.m_bBoot);
    EXPECT_TRUE(seen.m_bCommandFile);
    EXPECT_EQ(seen.m_strCommandFile, "list.txt");
    EXPECT_TRUE(seen.m_bFileBySwitch);
}

TEST(Startup, CommandLineNeverAffectsTheInitialPath) {
    // A bare argument that looks like a path is the command file, not the last path.
    StartupPlatformFake platform;
    platform.profile.entries[{"Param", "LastPath"}] = "C:\\fw\\a.blk";
    const std::vector<const char*> args = {"D:\\other\\list.txt"};
    FirmwareDownloadApp app;
    RunProgram(app, platform, args);
    EXPECT_EQ(app.m_strLastPath, "C:\\fw\\a.blk");
    EXPECT_EQ(app.m_strCommandFile, "D:\\other\\list.txt");
    // A bare argument names the command file without counting as given by switch, which is how it
    // differs from "/f list.txt".
    EXPECT_FALSE(app.m_bFileBySwitch);
}

// The log's lines without their time stamp.
std::vector<std::string> LogLines(const StartupPlatformFake& platform, const std::string& path) {
    std::vector<std::string> out;
    const auto it = platform.journal.files.find(path);
    if (it != platform.journal.files.end()) {
        for (const std::string& line : it->second) {
            // Each line loses as many characters as the sample stamp has. This relies on every
            // stamp the journal writes having that same width.
            out.push_back(line.substr(std::string("4242 2026-03-04 05:06:07.008 ").size()));
        }
    }
    return out;
}

TEST(Startup, RunLogFramesTheSessionAndLaterRunsAppendToIt) {
    StartupPlatformFake platform;
    bool keptDuringTheDialog = false;
    platform.dialog = [&keptDuringTheDialog](FirmwareDownloadApp& app) {
        // The journal is checked from inside the dialog: it must be kept open while the dialog
        // runs and closed by the time RunProgram returns.
        keptDuringTheDialog = app.Journal().IsKept();
    };
    platform.outcomes = {7};
    // The argument with a blank and the empty last argument are quoted in the logged command line,
    // as the expected session line shows.
    const std::vector<const char*> args = {"/NO_GUI", "/log", "run.log", "/f", "my list.txt", ""};
    // Both runs share one platform and so one journal fake. The second run must append to
    // "run.log" instead of truncating it.
    for (int run = 0; run < 2; ++run) {
        FirmwareDownloadApp app;
        EXPECT_EQ(RunProgram(app, platform, args), 7);
        EXPECT_TRUE(keptDuringTheDialog);
        EXPECT_FALSE(app.Journal().IsKept());  // the journal does not outlive the program
    }
    const std::vector<std::string> session = {
        "program: Kestrel 1.4", "command line: /NO_GUI /log run.log /f \"my list.txt\" \"\"",
        "exit: 7"};
    std::vector<std::string> twice = session;
    twice.insert(twice.end(), session.begin(), session.end());
    EXPECT_EQ(LogLines(platform, "run.log"), twice);
    EXPECT_EQ(platform.journal.opens, 2);
}

TEST(Startup, ALogThatCannotBeOpenedEndsTheProgramBeforeTheDialog) {
    struct Case {
        const char* name;
        const char* log;
        bool unattended;
    };
    // An empty log name fails the same way as a refused one, with exit code 113 and without the
    // dialog.
    const Case cases[] = {
        {"refused", "locked.log", false},
        {"refused, unattended", "locked.log", true},
        {"empty name", "", false},
    };
    for (const Case& c : cases) {
        StartupPlatformFake platform;
        platform.journal.refused.insert("locked.log");
        std::vector<const char*> args = {"/log", c.log, "/f", "list.txt"};
        if (c.unattended) {
            // "/NO_BAR" makes the run unattended, so no message box is shown.
            args.push_back("/NO_BAR");
        }
        FirmwareDownloadApp app;
        EXPECT_EQ(RunProgram(app, platform, args), 113) << c.name;
        std::vector<std::string> expected = {"ProductVersion", "ShowMessage", "VekComUnloadDrv(1)",
                                             "Sleep(10)", "VekExitInterface"};
        if (c.unattended) {
            // This removes "ShowMessage", the only step the unattended case skips. The library is
            // still shut down.
            expected.erase(expected.begin() + 1);
        } else {
            ASSERT_EQ(platform.messages.size(), 1u) << c.name;
            EXPECT_EQ(platform.messages[0].text, std::string("Cannot open the log file ") + c.log)
                << c.name;
            EXPECT_EQ(platform.messages[0].icon, MessageIcon::Error);
        }
        EXPECT_EQ(platform.events, expected) << c.name;
        // A refused log leaves no file behind.
        EXPECT_TRUE(platform.journal.files.empty()) << c.name;
    }
}

TEST(Startup, UsageIsShownOrLoggedInsteadOfTheDialog) {
    struct Case {
        const char* name;
        std::vector<const char*> args;
        bool box;
        bool logged;
    };
    // "/?" and "-?" both ask for usage. Attended runs show it in a box. Unattended runs only log
    // it, and without a log they show nothing at all.
    const Case cases[] = {
        {"attended", {"/?"}, true, false},
        {"attended with a log", {"/log", "u.log", "-?"}, true, true},
        {"unattended with a log",
         {"/NO_GUI", "/?", "/log", "u.log", "/f", "list.txt"},
         false,
         true},
        {"unattended without a log", {"/NO_BAR", "/?"}, false, false},
    };
    for (const Case& c : cases) {
        StartupPlatformFake platform;
        FirmwareDownloadApp app;
        // Asking for usage returns 0 and never runs the dialog.
        EXPECT_EQ(RunProgram(app, platform, c.args), 0) << c.name;
        EXPECT_EQ(std::count(platform.events.begin(), platform.events.end(), "RunMainDialog"), 0)
            << c.name;
        ASSERT_EQ(platform.messages.size(), c.box ? 1u : 0u) << c.name;
        if (c.box) {
            // `rfind(prefix, 0) == 0` checks that the text starts with the usage line.
            EXPECT_EQ(platform.messages[0].text.rfind("Kestrel.exe [/boot]", 0), 0u) << c.name;
            EXPECT_NE(platform.messages[0].text.find("/log LOGFILE"), std::string::npos);
            EXPECT_EQ(platform.messages[0].icon, MessageIcon::Information);
        }
        const std::vector<std::string> lines = LogLines(platform, "u.log");
        if (c.logged) {
            // The usage line is written before the program line. The third line is not checked,
            // and the exit line ends the session.
            ASSERT_EQ(lines.size(), 4u) << c.name;
            EXPECT_EQ(lines[0].rfind("usage: Kestrel.exe [/boot]", 0), 0u) << c.name;
            EXPECT_EQ(lines[1], "program: Kestrel 1.4") << c.name;
            EXPECT_EQ(lines[3], "exit: 0") << c.name;
        } else {
            EXPECT_TRUE(lines.empty()) << c.name;
        }
    }
}

}  // namespace
