// kestrel: the firmware download as a native command-line program. It reads the same
// command and ini files as the Windows program, runs unattended, and returns the same exit
// codes.
#include <unistd.h>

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
#include "app/JournalPlatform.h"
#include "posix/SharedReadFileSystem.h"
#include "vekcom/VekCom.h"

namespace {

// Start-up failed unexpectedly (memory ran out), as in the Windows program.
constexpr int kStartupFailed = 112;

constexpr const char* kUsage =
    "Usage: kestrel [options] [-f COMMANDFILE] [-c INIFILE -is SECTION] [COMMANDFILE]\n"
    "\n"
    "Downloads the firmware block files listed in COMMANDFILE (one path per line, ';' starts\n"
    "a comment) into a VEK controller, unattended, and returns the outcome as the exit code.\n"
    "\n"
    "  -f FILE          the command file (or give it as the last argument)\n"
    "  -c FILE -is SEC  the channel settings: section SEC of ini file FILE (both or neither;\n"
    "                   without them, section GoOnline of vekcom.ini beside kestrel)\n"
    "  -boot            download every segment to the boot target\n"
    "  -fwflashcard     download firmware and boot segments to the FW-Flashcard\n"
    "  -multiflashcard  set the multiflashcard flag in the start and end commands\n"
    "  -NO_GUI          accepted for the Windows program's scripts (kestrel is always\n"
    "                   unattended)\n"
    "  -NO_BAR, --no-progress\n"
    "                   no progress line\n"
    "  -log FILE        append a log of the run to FILE (exit code 113 when it cannot be\n"
    "                   opened)\n"
    "  --json           one JSON object per event on stdout\n"
    "  --version        the version, then exit\n"
    "  --help, -?       this text, then exit\n"
    "\n"
    "Switches start with '-' or '/' as in the Windows program; an argument starting with '/'\n"
    "that is not one of the switches is a path. Ctrl-C, SIGTERM, SIGHUP or SIGQUIT cancels:\n"
    "before the start nothing is erased, the controller gets the abort, and the exit code is\n"
    "109 (105 during the erase); a second one ends the run at once. SIGUSR1/2 are ignored.\n";

int Run(int argc, char** argv) {
    const std::vector<const char*> args(argv + 1, argv + argc);
    KestrelCommandLine line;
    ParseKestrelCommandLine(line, args);
    if (line.help || line.options.m_bUsage) {
        std::cout << kUsage;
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
    ConsoleSettings settings;
    settings.json = line.json;
    settings.progressLine = !line.noProgress && ::isatty(STDERR_FILENO) == 1;
    ConsoleOutput output(std::cout, std::cerr, settings);
    return RunKestrel(
        line, VekComLibrary(), SharedReadFileSystem(), output,
        [] { return CancelSignalCount() > 0; }, PlatformJournal());
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("kestrel: out of memory (exit code 112)\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrel: %s (exit code 112)\n", e.what());
    }
    return kStartupFailed;
}
