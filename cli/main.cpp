// kestrel: the firmware download as a native command-line program. It reads the same
// command and ini files as the Windows program, runs unattended, and returns the same exit
// codes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <vector>

#include "cli/CancelSignal.h"
#include "cli/CommandLine.h"
#include "cli/ConsoleOutput.h"
#include "cli/KestrelRun.h"
#include "cli/RegularFiles.h"
#include "cli/SettingsSearch.h"
#include "app/ExitCodes.h"
#include "app/JournalPlatform.h"
#include "platform/posix/SharedReadFileSystem.h"
#include "vekcom/VekComLib.h"
#include "vekcommon/ErrorCodes.h"

namespace {

// kestrel passes our library's codes through as its exit code: none of them may read as one
// of the program's own outcomes.
constexpr int kLibraryCodes[] = {
    vekcom_error::kOk,
    vekcom_error::kBadArgument,
    vekcom_error::kLinkNotOpen,
    vekcom_error::kChannelNotSupported,
    vekcom_error::kPortOpenFailed,
    vekcom_error::kIniWriteFailed,
    vekcom_error::kIniValueInvalid,
    vekcom_error::kNoDialogs,
    vekcom_error::kTooManyLinks,
    vekcom_error::kIniReadFailed,
    vekcom_error::kIniSectionMissing,
    vekcom_error::kRefused,
    vekcom_error::kUnknownCommand,
    vekcom_error::kTimeout,
    vekcom_error::kBadPayload,
    vekcom_error::kChunkTooLong,
    vekcom_error::kNotReadyForData,
    vekcom_error::kFlashConflict,
    vekcom_error::kEraseFailed,
    vekcom_error::kEraseAbandoned,
    vekcom_error::kRateRefused,
    vekcom_error::kStopRefused,
    vekcom_error::kNoDownload,
    vekcom_error::kChunkRefused,
    vekcom_error::kAddressWrap,
    vekcom_error::kBadReply,
    vekcom_error::kRecordWriteFailed,
    vekcom_error::kSessionBusy,
    vekcom_error::kDigestNotSupported,
};
constexpr bool NoneIsAProgramCode() {
    for (const int code : kLibraryCodes) {
        if (exit_code::IsProgramCode(code)) {
            return false;
        }
    }
    return true;
}
static_assert(NoneIsAProgramCode(), "a library code overlaps the program's exit codes");

constexpr const char* kUsage =
    "Usage: kestrel [options] [-f COMMANDFILE] [-c INIFILE -is SECTION] [COMMANDFILE]\n"
    "\n"
    "Downloads the firmware block files listed in COMMANDFILE (one path per line, ';' starts\n"
    "a comment) into a VEK controller, unattended, and returns the outcome as the exit code.\n"
    "\n"
    "  -f FILE          the command file (or give it as the last argument)\n"
    "  -c FILE -is SEC  the channel settings: section SEC of ini file FILE (both or neither;\n"
    "                   without them, section GoOnline of the first of\n"
    "                   $XDG_CONFIG_HOME/kestrel/vekcom.ini (~/.config/kestrel/vekcom.ini)\n"
    "                   and /etc/kestrel/vekcom.ini that exists; with none, the serial line\n"
    "                   COM1, /dev/ttyS0, at 9600 baud. Only a section with Emulator=1\n"
    "                   downloads into the built-in emulated controller)\n"
    "  -boot            download every segment to the boot target\n"
    "  -fwflashcard     download firmware and boot segments to the FW-Flashcard\n"
    "  -multiflashcard  set the multiflashcard flag in the start and end commands\n"
    "  -NO_GUI          accepted for the Windows program's scripts (kestrel is always\n"
    "                   unattended)\n"
    "  -NO_BAR, --no-progress\n"
    "                   no progress line\n"
    "  -log FILE        append a log of the run to FILE (exit code 113 when it cannot be\n"
    "                   opened)\n"
    "  -VERIFY, --verify\n"
    "                   audit: compare the controller's flash with the listed files and\n"
    "                   write nothing (no stop, no erase); exit code 0 when every segment\n"
    "                   matches, 114 when one differs, 37 when the controller cannot\n"
    "                   report its flash\n"
    "  --json           one JSON object per event on stdout\n"
    "  --version        the version, then exit\n"
    "  --help, -?       this text, then exit\n"
    "\n"
    "Switches start with '-' or '/' as in the Windows program; an argument starting with '/'\n"
    "that is not one of the switches is a path, one starting with '-' that is not an option\n"
    "ends the run with exit code 110. A download checks every segment against the controller's\n"
    "flash before its end command (exit code 114 when one differs). Ctrl-C, SIGTERM, SIGHUP or "
    "SIGQUIT cancels: before the\n"
    "start nothing is erased, the controller gets the abort, and the exit code is 109 (105\n"
    "during the erase); a second one ends the run at once. SIGUSR1/2 are ignored.\n";

// Standard descriptors that the caller closed are opened on /dev/null, so that no file the
// run opens later (the log) takes descriptor 1 or 2 and receives JSON events or messages.
void OpenClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            // open() takes the lowest free descriptor, which is this one; anything else is
            // not ours to keep.
            if (opened >= 0 && opened != fd) {
                ::close(opened);
            }
        }
    }
}

int Run(int argc, char** argv) {
    const std::vector<const char*> args(argv + 1, argv + argc);
    KestrelCommandLine line;
    ParseKestrelCommandLine(line, args);
    const SettingsLocation settings = LocateSettings(line, ProcessSettingsEnvironment());
    if (!line.unknownOption.empty()) {
        // Follow the convention of Linux tools: nothing is contacted for a mistyped option
        // (kestrel --verfy would otherwise download without verifying).
        std::cerr << kUsage << "\n";
        ConsoleSettings quiet;
        quiet.json = line.json;
        ConsoleOutput output(std::cout, std::cerr, quiet);
        output.Message("Unknown option " + line.unknownOption, exit_code::kUnknownOption);
        output.Outcome(exit_code::kUnknownOption);
        return exit_code::kUnknownOption;
    }
    if (line.help || line.options.m_bUsage) {
        std::cout << kUsage << "\nSettings: " << DescribeSettings(settings) << "\n";
        return 0;
    }
    if (line.version) {
        std::cout << "kestrel " << KESTREL_VERSION << "\n";
        return 0;
    }

    // A reader that goes away (kestrel --json | head -1) must not end the process in the
    // middle of a download: output to it then fails quietly and the run goes on to its end.
    std::signal(SIGPIPE, SIG_IGN);
    WatchCancelSignals();
    ConsoleSettings console;
    console.json = line.json;
    console.progressLine = !line.noProgress && ::isatty(STDERR_FILENO) == 1;
    ConsoleOutput output(std::cout, std::cerr, console);
    // The library reads the file found, or, with none, a place where none is: the default
    // channel then serves.
    vekcom::VekComLib library(settings.file.empty() ? settings.candidates.back() : settings.file);
    RegularFilesOnly files(SharedReadFileSystem());
    return RunKestrel(
        line, library, files, output, [] { return CancelSignalCount() > 0; }, PlatformJournal(),
        settings);
}

}  // namespace

int main(int argc, char** argv) {
    OpenClosedStandardDescriptors();
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("kestrel: out of memory (exit code 112)\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrel: %s (exit code 112)\n", e.what());
    }
    return exit_code::kStartupFailed;
}
