// libFuzzer target: an input is a command line, its arguments separated by NUL bytes. The
// program runs it through start-up with the platform, the dialog and the run log faked; a
// broken promise of the parser, the options or the run log stops the run.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/CommandLineOptions.h"
#include "app/ExitCodes.h"
#include "app/FirmwareDownloadApp.h"
#include "app/RunJournal.h"
#include "startup/Startup.h"
#include "tests/fakes/JournalPlatformFake.h"
#include "tests/fakes/ProfileFake.h"
#include "tests/fakes/VekLibraryFake.h"

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

constexpr std::size_t kMaxArguments = 64;
constexpr int kDialogCode = 42;

class PlatformFake : public StartupPlatform {
public:
    std::string ProductVersion() override { return "1.4"; }
    MachineRegistry& Machine() override { return machine; }
    Profile& UserProfile() override { return profile; }
    VekLibrary& Library() override { return library; }
    int RunMainDialog(FirmwareDownloadApp& app) override {
        ++dialogs;
        // What a run would report.
        app.Journal().Message("Download of\nx\nSucceeded.");
        app.Journal().Outcome(kDialogCode);
        return kDialogCode;
    }
    void Sleep(uint32_t) override {}
    JournalPlatform& Journal() override { return journal; }
    void ShowMessage(const std::string&, MessageIcon) override { ++messages; }

    MachineRegistryFake machine;
    ProfileFake profile;
    VekLibraryFake library;
    JournalPlatformFake journal;
    int dialogs = 0;
    int messages = 0;
};

bool PointsInto(const char* p, const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (p >= a.c_str() && p <= a.c_str() + a.size()) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 0; i < size && args.size() < kMaxArguments; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (args.size() < kMaxArguments && (!current.empty() || size == 0)) {
        args.push_back(current);
    }
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }

    // The parser alone: every text it keeps points into the arguments.
    CommandLineOptions options;
    ParseCommandLine(options, argv);
    for (const char* p : {options.m_pszFile, options.m_pszChannelIni, options.m_pszChannelSection,
                          options.m_pszLog}) {
        Require(p == nullptr || PointsInto(p, args));
    }
    if (options.m_pszFile != nullptr && !options.m_bFileBySwitch) {
        Require(!argv.empty() && options.m_pszFile == argv.back());
    }

    // The whole start-up. A log name holding "|" cannot be opened.
    PlatformFake platform;
    if (options.m_pszLog != nullptr &&
        std::string(options.m_pszLog).find('|') != std::string::npos) {
        platform.journal.refused.insert(options.m_pszLog);
    }
    FirmwareDownloadApp app;
    const int code = RunProgram(app, platform, argv);

    Require(app.m_bNoGui == (options.m_bNoGui || options.m_bNoBar));
    Require(app.m_bCommandFile == (options.m_pszFile != nullptr));
    Require(app.m_pJournal == nullptr);
    // An empty log name cannot be opened either.
    const bool logRefused =
        options.m_pszLog != nullptr &&
        (app.m_strLogFile.empty() || platform.journal.refused.count(app.m_strLogFile) != 0);
    if (logRefused) {
        Require(code == exit_code::kLogUnopenable && platform.dialogs == 0);
        Require(platform.messages == (app.m_bNoGui ? 0 : 1));
    } else if (options.m_bUsage) {
        Require(code == 0 && platform.dialogs == 0);
        Require(platform.messages == (app.m_bNoGui ? 0 : 1));
    } else {
        Require(code == kDialogCode && platform.dialogs == 1 && platform.messages == 0);
    }
    // The library is shut down on every path.
    Require(platform.library.calls.size() == 2);

    // The log: one line per entry, whatever the arguments held, each with its run id and
    // time stamp.
    const std::string prefix = std::to_string(platform.journal.runId) + " 2026-03-04 05:06:07.008 ";
    for (const auto& file : platform.journal.files) {
        Require(!app.m_strLogFile.empty() && file.first == app.m_strLogFile);
        Require(!file.second.empty());
        for (const std::string& line : file.second) {
            Require(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos);
            Require(line.compare(0, prefix.size(), prefix) == 0);
        }
        Require(file.second.back() == prefix + "exit: " + std::to_string(code));
    }
    return 0;
}
